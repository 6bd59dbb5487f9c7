/*
 * Edits the drawer's driver and printer name, loading them from the settings directory when built
 * and writing them back as the dialog closes. Saving sits in done() rather than in a button
 * handler, and saved_ limits it to one attempt per dialog object.
 */
#include "cash/ui/f_conf_gaveta.h"

#include "cash/conf_gaveta.h"
#include "platform/dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_confGaveta::TF_confGaveta(Dialogs& dialogs, QString settingsDir, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), dir_(std::move(settingsDir))
{
    setObjectName(QStringLiteral("F_confGaveta"));
    setWindowTitle(QStringLiteral("Configurar Gaveta"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbxDriver_ = new QComboBox(this);
    cbxDriver_->setObjectName(QStringLiteral("cbxDriver"));
    // Together with NoInsert this lets a model missing from the list be typed without adding it to
    // the list.
    cbxDriver_->setEditable(true);
    cbxDriver_->setInsertPolicy(QComboBox::NoInsert);
    cbxDriver_->addItems(gavetaModelos());
    form->addRow(QStringLiteral("Driver:"), cbxDriver_);
    edtImpressora_ = new QLineEdit(this);
    edtImpressora_->setObjectName(QStringLiteral("edtImpressora"));
    form->addRow(QStringLiteral("Impressora nome:"), edtImpressora_);
    lay->addLayout(form);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setAutoDefault(false);
    lay->addWidget(ok, 0, Qt::AlignRight);
    // close() on the visible dialog goes through reject() and so reaches done().
    connect(ok, &QPushButton::clicked, this, &QDialog::close);

    const ConfGaveta c = ConfGaveta::read(dir_);
    cbxDriver_->setCurrentText(c.drive);
    edtImpressora_->setText(c.impressora);
    resize(360, sizeHint().height());
}

void TF_confGaveta::done(int result)
{
    // OK, Esc and the window's close box all end here.
    if (!saved_) {
        // Set before the write, so another call to done() neither writes again nor repeats the
        // error message. A failed write is reported and the dialog still closes.
        saved_ = true;
        ConfGaveta c;
        c.drive = cbxDriver_->currentText();
        c.impressora = edtImpressora_->text();
        QString error;
        if (!c.write(dir_, &error))
            dialogs_.message(QStringLiteral("Não foi possível gravar %1: %2").arg(ConfGaveta::fileName(), error),
                             MessageKind::Error);
    }
    QDialog::done(result);
}

} // namespace mercalo
