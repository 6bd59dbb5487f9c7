#pragma once
// Every question, message and file/printer dialog goes through this interface,
// so each flow can run headless in tests with scripted answers.
#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mercalo {

enum class MessageKind { Information, Warning, Error };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Modal message box with an OK button.
    virtual void message(const QString& text, MessageKind kind = MessageKind::Information) = 0;
    /// Yes/no box; true when the answer is yes.
    virtual bool question(const QString& text, const QString& title = QString()) = 0;
    /// Input box; nullopt when cancelled. `password` hides the typed text.
    virtual std::optional<QString> input(const QString& title, const QString& prompt,
                                         const QString& initial = QString(), bool password = false) = 0;
    /// File to open; empty when cancelled.
    virtual QString openFile(const QString& title, const QString& dir, const QString& filter) = 0;
    /// Several files to open at once; empty when cancelled.
    virtual QStringList openFiles(const QString& title, const QString& dir, const QString& filter)
    {
        const QString one = openFile(title, dir, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    /// File to save; empty when cancelled.
    virtual QString saveFile(const QString& title, const QString& dir, const QString& filter) = 0;
    /// Folder; empty when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& dir) = 0;
    /// Printer name; empty when cancelled.
    virtual QString choosePrinter(const QString& current) = 0;
};

/// Shows one of our errors (a database failure, a broken template, a device
/// refusal...) as an error box, after `prefix` when one is given.
inline void showError(Dialogs& dialogs, const Error& e, const QString& prefix = QString())
{
    dialogs.message(prefix + e.text(), MessageKind::Error);
}

} // namespace mercalo
