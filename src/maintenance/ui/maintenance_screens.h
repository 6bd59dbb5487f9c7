#pragma once
// The maintenance windows and the tools of the main window that use them:
// the backup launcher and the e-mail of the fiscal XML files.
#include <QString>

class QWidget;

namespace mercalo {

struct UiContext;
struct MailMessage;

/// Registers F_envia_bakup, F_cadastra_email_contabilidade (embedded, and a
/// modal variant under kEmailContabilidadeModal) and frmLimpaBanco.
void registerMaintenanceScreens(UiContext& ctx);

inline const char* const kEmailContabilidadeModal = "F_cadastra_email_contabilidade.modal";

/// The session company.
int empresaDaSessao(const UiContext& ctx);

/// Sends with the account of ConfEmail.ini; false with `error` set on failure.
bool enviaEmail(UiContext& ctx, const MailMessage& message, QString* error);

/// "Backup": starts mercalo-backup through the shell, then opens the backup e-mail window.
void IniciaBackup(UiContext& ctx);

/// "Enviar NFCe Email": archives the chosen folder and sends it to the accountant.
void EnviarNFCeEmail(UiContext& ctx);

} // namespace mercalo
