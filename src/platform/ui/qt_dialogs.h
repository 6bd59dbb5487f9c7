#pragma once
#include "platform/dialogs.h"

#include <memory>

class QInputDialog;
class QMessageBox;
class QWidget;

namespace mercalo {

/// Dialogs shown with Qt's standard boxes, parented to the active window.
/// Every box has the same look: the kind's icon, the title "Mercalo" unless the caller
/// gives one, and Portuguese button texts.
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

    /// The box `message` shows (one "OK" button), not yet shown.
    static std::unique_ptr<QMessageBox> messageBox(const QString& text, MessageKind kind, QWidget* parent = nullptr);
    /// The box `question` shows ("Sim"/"Não", "Não" the default), not yet shown.
    static std::unique_ptr<QMessageBox> questionBox(const QString& text, const QString& title,
                                                    QWidget* parent = nullptr);
    /// The box `input` shows ("OK"/"Cancelar"), not yet shown.
    static std::unique_ptr<QInputDialog> inputBox(const QString& title, const QString& prompt, const QString& initial,
                                                  bool password, QWidget* parent = nullptr);
};

} // namespace mercalo
