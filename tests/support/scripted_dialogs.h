#pragma once
// Dialogs for tests: records every message and question, answers from a queue.
#include "platform/dialogs.h"

#include <QStringList>
#include <QVariant>
#include <deque>

namespace mercalo::test {

class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString text;
        MessageKind kind;
    };

    /// Answers taken in order by question() (bool), input() (QString, or an
    /// invalid QVariant for Cancel) and the file/folder/printer choosers (QString).
    std::deque<QVariant> answers;
    std::vector<Message> messages;
    QStringList questions;
    QStringList inputs;
    /// The folder each file chooser opened at, in order.
    QStringList fileDirs;
    /// Answer given to a question when the queue is empty.
    bool defaultAnswer = false;

    void message(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool question(const QString& text, const QString& title = QString()) override;
    std::optional<QString> input(const QString& title, const QString& prompt, const QString& initial = QString(),
                                 bool password = false) override;
    QString openFile(const QString& title, const QString& dir, const QString& filter) override;
    /// Takes a QStringList answer (or one file name).
    QStringList openFiles(const QString& title, const QString& dir, const QString& filter) override;
    QString saveFile(const QString& title, const QString& dir, const QString& filter) override;
    QString chooseFolder(const QString& title, const QString& dir) override;
    QString choosePrinter(const QString& current) override;

    /// Texts of every message shown so far.
    QStringList texts() const;
    QString lastText() const { return messages.empty() ? QString() : messages.back().text; }
    void clear();

private:
    QVariant next();
};

} // namespace mercalo::test
