#include "platform/ui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace mercalo {
namespace {
QWidget* parentWindow() { return QApplication::activeWindow(); }
const QString kTitle = QStringLiteral("Mercalo");
} // namespace

void QtDialogs::message(const QString& text, MessageKind kind)
{
    QApplication::restoreOverrideCursor();
    switch (kind) {
    case MessageKind::Information: QMessageBox::information(parentWindow(), kTitle, text); break;
    case MessageKind::Warning: QMessageBox::warning(parentWindow(), kTitle, text); break;
    case MessageKind::Error: QMessageBox::critical(parentWindow(), kTitle, text); break;
    }
}

bool QtDialogs::question(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? kTitle : title, text,
                    QMessageBox::Yes | QMessageBox::No, parentWindow());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::input(const QString& title, const QString& prompt, const QString& initial,
                                        bool password)
{
    bool ok = false;
    const QString v = QInputDialog::getText(parentWindow(), title, prompt,
                                            password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return v;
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
