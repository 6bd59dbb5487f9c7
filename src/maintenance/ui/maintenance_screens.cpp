/*
 * Registers the maintenance windows by name and holds the two main window tools built on them.
 * IniciaBackup starts the backup program and opens the window that mails a backup. EnviarNFCeEmail
 * checks the company's settings, asks for the accountant's address if there is none, and leaves
 * the rest to enviaXml, which zips a folder, sends it and records the time. The backup window and
 * enviaXml both send through enviaEmail.
 */
#include "maintenance/ui/maintenance_screens.h"

#include "data/access_control.h"
#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "maintenance/email_tools.h"
#include "maintenance/ui/f_cadastra_email_contabilidade.h"
#include "maintenance/ui/f_envia_bakup.h"
#include "maintenance/ui/frm_limpa_banco.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/mailer.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "platform/zip_writer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace mercalo {

// The factories keep a reference to ctx and run later, whenever a screen is opened, so ctx must
// outlive the registered screens.
void registerMaintenanceScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_envia_bakup"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_envia_bakup(ctx, p); });
    ctx.screens.add(QStringLiteral("F_cadastra_email_contabilidade"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_cadastra_email_contabilidade(ctx, p); });
    // The same form under a second name, so that it can also open as a modal window; the
    // Qt::Window flag makes it top-level even with a parent. The separate name lets
    // EnviarNFCeEmail tell this window from the embedded one.
    ctx.screens.add(QString::fromLatin1(kEmailContabilidadeModal), ScreenMode::Modal, [&ctx](QWidget* p) {
        auto* w = new TF_cadastra_email_contabilidade(ctx, p);
        w->setWindowFlag(Qt::Window);
        return w;
    });
    ctx.screens.add(QStringLiteral("frmLimpaBanco"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmLimpaBanco(ctx, p); });
}

int empresaDaSessao(const UiContext& ctx)
{
    return ctx.session.COD_EMPRESA;
}

bool enviaEmail(UiContext& ctx, const MailMessage& message, QString* error)
{
    // The account is loaded for each message, so a changed ConfEmail.ini counts from the next
    // sending without a restart.
    SmtpMailer mailer(MailAccount::load(ctx.dm.settingsDir()));
    // Cursors exist only under a QApplication; the cast lets this function also run under a plain
    // QCoreApplication. Override cursors are stacked, so each set needs its restore.
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = mailer.send(message, error);
    if (gui)
        QApplication::restoreOverrideCursor();
    return ok;
}

void IniciaBackup(UiContext& ctx)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mercalo-backup"));
    // The backup runs on its own; the e-mail window opens meanwhile.
    if (!ctx.shell.startProgram(program, {}))
        ctx.dialogs.message(QStringLiteral("Não foi possível iniciar o programa de backup ") + program,
                            MessageKind::Error);
    // Also reached when the program did not start, so an earlier backup can still be mailed.
    ctx.screens.open(QStringLiteral("F_envia_bakup"));
}

namespace {

// Handles its errors itself, because it may run from a queued signal, where no caller could catch
// an exception. nfce only chooses the folder offered first.
void enviaXml(UiContext& ctx, bool nfce)
{
    // The authorised NFC-e are kept by month under the user's data; CF-e under "Vendas".
    const QString pasta =
        nfce ? dataPath(QStringLiteral("NFCe/Autorizadas")) : QDir::current().filePath(QStringLiteral("Vendas"));
    const QStringList files = ctx.dialogs.openFiles(QStringLiteral("Selecione o Arquivo"), pasta,
                                                    QStringLiteral("Arquivos XML (*.xml);;Todos os arquivos (*)"));
    if (files.isEmpty())
        return;
    const QString zip = QDir::current().absoluteFilePath(arquivoXmlZip());
    QString error;
    // Archives the folder of the first chosen file; picking 2 of its 40 files does not narrow the
    // archive to those 2.
    if (!zipFolder(QFileInfo(files.first()).absolutePath(), zip, &error)) {
        ctx.dialogs.message(error, MessageKind::Error);
        return;
    }
    const int empresa = empresaDaSessao(ctx);
    try {
        // Read again: the accountant's address may have just been typed.
        const EmpresaEmail e = LeEmpresaEmail(ctx.dm, empresa);
        if (!enviaEmail(ctx, mensagemXml(e, zip), &error)) {
            ctx.dialogs.message(error, MessageKind::Error);
            return;
        }
        // Written only after a successful sending, because EnviarNFCeEmail shows this date as the
        // last one sent.
        GravaDataEmailXml(ctx.dm, empresa, ctx.clock.now());
    } catch (const DbError& e) {
        ctx.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    ctx.dialogs.message(QStringLiteral("Arquivo enviado com sucesso!"));
}

} // namespace

void EnviarNFCeEmail(UiContext& ctx)
{
    EmpresaEmail e;
    try {
        e = LeEmpresaEmail(ctx.dm, empresaDaSessao(ctx));
    } catch (const DbError& err) {
        ctx.dialogs.message(err.text(), MessageKind::Error);
        return;
    }
    // Either flag is enough to go on. When both are set, emiteNfce decides and the NFC-e folder is
    // offered.
    if (!e.satAtivo && !e.emiteNfce) {
        ctx.dialogs.message(QStringLiteral("Você não possui equipamento SAT configurado para envio de NFCe."));
        return;
    }
    // For information only: an invalid date means none is recorded, and the sending goes on either
    // way.
    if (e.emailData.isValid())
        ctx.dialogs.message(QStringLiteral("Último arquivo enviado dia ")
                            + QLocale().toString(e.emailData, QLocale::ShortFormat));
    if (e.emailContador.isEmpty()) {
        ctx.dialogs.message(QStringLiteral("Cadastre o e-mail da contabilidade"));
        const QString name = QString::fromLatin1(kEmailContabilidadeModal);
        // Without this check a second click would connect a second callback, and enviaXml would
        // run twice when the window closes.
        if (ctx.screens.instance(name))
            return; // already waiting for the address
        // The address is the owner's to set; without the grant the sending goes on and fails.
        bool permitido = false;
        try {
            permitido = VerificaAcesso(ctx.dm, ctx.session.COD_USUARIO, QString::fromLatin1(kTelaEmailContador));
        } catch (const DbError& err) {
            ctx.dialogs.message(err.text(), MessageKind::Error);
            return;
        }
        if (!permitido) {
            enviaXml(ctx, e.emiteNfce);
            return;
        }
        // A null result means there is no window to wait for, and control falls through to the
        // direct sending at the end.
        if (QWidget* w = ctx.screens.open(name)) {
            // The rest follows once the address window is closed.
            QObject::connect(
                w, &QObject::destroyed, &ctx.screens, [&ctx, nfce = e.emiteNfce] { enviaXml(ctx, nfce); },
                Qt::QueuedConnection);
            return;
        }
    }
    enviaXml(ctx, e.emiteNfce);
}

} // namespace mercalo
