#include "platform/ui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

namespace mercalo {
namespace {
QWidget* parentWindow()
{
    return QApplication::activeWindow();
}
const QString kTitle = QStringLiteral("Mercalo");
} // namespace

std::unique_ptr<QMessageBox> QtDialogs::messageBox(const QString& text, MessageKind kind, QWidget* parent)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Information:
        icon = QMessageBox::Information;
        break;
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    }
    auto box = std::make_unique<QMessageBox>(icon, kTitle, text, QMessageBox::Ok, parent);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

std::unique_ptr<QMessageBox> QtDialogs::questionBox(const QString& text, const QString& title, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title.isEmpty() ? kTitle : title, text,
                                             QMessageBox::Yes | QMessageBox::No, parent);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

std::unique_ptr<QInputDialog> QtDialogs::inputBox(const QString& title, const QString& prompt, const QString& initial,
                                                  bool password, QWidget* parent)
{
    auto box = std::make_unique<QInputDialog>(parent);
    box->setInputMode(QInputDialog::TextInput);
    box->setWindowTitle(title.isEmpty() ? kTitle : title);
    box->setLabelText(prompt);
    box->setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    box->setTextValue(initial);
    box->setOkButtonText(QStringLiteral("OK"));
    box->setCancelButtonText(QStringLiteral("Cancelar"));
    return box;
}

void QtDialogs::message(const QString& text, MessageKind kind)
{
    QApplication::restoreOverrideCursor();
    messageBox(text, kind, parentWindow())->exec();
}

bool QtDialogs::question(const QString& text, const QString& title)
{
    QApplication::restoreOverrideCursor();
    return questionBox(text, title, parentWindow())->exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::input(const QString& title, const QString& prompt, const QString& initial,
                                        bool password)
{
    QApplication::restoreOverrideCursor();
    auto box = inputBox(title, prompt, initial, password, parentWindow());
    if (box->exec() != QDialog::Accepted)
        return std::nullopt;
    return box->textValue();
}

QString QtDialogs::openFile(const QString& title, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parentWindow(), title, dir, filter);
}

QStringList QtDialogs::openFiles(const QString& title, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parentWindow(), title, dir, filter);
}

QString QtDialogs::saveFile(const QString& title, const QString& dir, const QString& filter)
{
    return QFileDialog::getSaveFileName(parentWindow(), title, dir, filter);
}

QString QtDialogs::chooseFolder(const QString& title, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parentWindow(), title, dir);
}

QString QtDialogs::choosePrinter(const QString& current)
{
    QPrinter printer;
    if (!current.isEmpty())
        printer.setPrinterName(current);
    QPrintDialog dlg(&printer, parentWindow());
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return printer.printerName();
}

} // namespace mercalo
