#pragma once
#include "platform/dialogs.h"

namespace mercalo {

/// Dialogs shown with Qt's standard boxes, parented to the active window.
class QtDialogs final : public Dialogs {
public:
    void message(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool question(const QString& text, const QString& title = QString()) override;
    std::optional<QString> input(const QString& title, const QString& prompt, const QString& initial = QString(),
                                 bool password = false) override;
    QString openFile(const QString& title, const QString& dir, const QString& filter) override;
    QStringList openFiles(const QString& title, const QString& dir, const QString& filter) override;
    QString saveFile(const QString& title, const QString& dir, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& dir) override;
    QString choosePrinter(const QString& current) override;
};

} // namespace mercalo
