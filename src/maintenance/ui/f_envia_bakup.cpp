/*
 * Mails a backup file chosen by the user to the address in the recipient field. That field starts
 * with the address remembered in the settings folder. enviar() asks for the file, reads the
 * company's e-mail data for the message and sends it through enviaEmail; a failure is shown and
 * leaves the dialog open for another try. Closing goes through done(), which stores the recipient.
 */
#include "maintenance/ui/f_envia_bakup.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "maintenance/email_tools.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_envia_bakup::TF_envia_bakup(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_envia_bakup"));
    setWindowTitle(QStringLiteral("Enviar Backup por E-mail"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("E-mail"), this));
    edt_email = new QLineEdit(this);
    edt_email->setObjectName(QStringLiteral("edt_email"));
    edt_email->setMaxLength(200);
    v->addWidget(edt_email);
    cxButton1 = new QPushButton(QStringLiteral("Enviar E-mail"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setAutoDefault(false);
    v->addWidget(cxButton1);
    resize(420, sizeHint().height());

    edt_email->setText(LeEmailBackup(ctx_.dm.settingsDir()));
    connect(cxButton1, &QPushButton::clicked, this, &TF_envia_bakup::enviar);
}

void TF_envia_bakup::enviar()
{
    // The dialog starts in "bk" under the current working directory, which need not be the
    // program's folder.
    const QString file =
        ctx_.dialogs.openFile(QStringLiteral("Selecione o Arquivo"), QDir::current().filePath(QStringLiteral("bk")),
                              QStringLiteral("Backup (*.sql.gz);;Todos os arquivos (*)"));
    if (file.isEmpty())
        return;
    EmpresaEmail empresa;
    try {
        empresa = LeEmpresaEmail(ctx_.dm, empresaDaSessao(ctx_));
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    QString error;
    if (!enviaEmail(ctx_, mensagemBackup(empresa, edt_email->text(), file), &error)) {
        ctx_.dialogs.message(error, MessageKind::Error);
        return;
    }
    // Closing first runs done(), so the recipient is already stored when the success message
    // appears.
    close();
    ctx_.dialogs.message(QStringLiteral("Arquivo enviado com sucesso!"));
}

void TF_envia_bakup::done(int result)
{
    // Sent or not, the recipient is remembered for the next time.
    if (!saved_) {
        saved_ = true;
        if (!GravaEmailBackup(ctx_.dm.settingsDir(), edt_email->text()))
            ctx_.dialogs.message(QStringLiteral("Não foi possível gravar Email_Backup.ini."), MessageKind::Warning);
    }
    QDialog::done(result);
}

} // namespace mercalo
