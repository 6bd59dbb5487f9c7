#pragma once
// Screen grants (tables forms/acesso) and the company's alteration code.
#include <QString>

namespace mercalo {

class Dm;
struct Session;

/// What a typed alteration code allows (stored as "SIM", "NÃO" or empty where a text is kept).
enum class AlterationPermission {
    Refused,   // "NÃO": the code does not match
    Granted,   // "SIM"
    NoCodeSet, // "": the company's code is empty, nothing is protected
};

/// Screens kept for the shop's owner: the backup (the whole database, password
/// hashes included), the accountant's address, where the fiscal files are mailed,
/// and the dashboard (the shop's revenue, margins and debts).
inline const char* const kTelaBackup = "Backup";
inline const char* const kTelaEmailContador = "F_cadastra_email_contabilidade";
inline const char* const kTelaPainel = "F_painel";

/// Grants the owner's screens above to operator `userId`, skipping those it
/// already holds. Throws DbError.
void concedeTelasDoDono(Dm& dm, int userId);

/// Brings `forms` up to date at start-up; each step shows its own failure and the next runs.
void RegistraTelas(Dm& dm);

/// True when operator `operatorId` holds a grant for screen `form`;
/// otherwise shows "Acesso não permitido" and returns false. A database error is
/// not caught here: it reaches the caller as DbError.
bool VerificaAcesso(Dm& dm, int operatorId, const QString& form);

/// Makes sure the company has a cod_alteracao row (empty code). Failures are shown.
void CodigoAlteracoes(Dm& dm, int idEmpresa);
/// Reads the company's code into session.COD_ALTERACOES (empty when there is none).
void BuscaCodigoAlteracao(Dm& dm, Session& session, int idEmpresa);
/// Stores a new code for the company and says whether it was inserted or changed.
void GravaCodigoAlteracao(Dm& dm, int idEmpresa, const QString& codigo);
/// Compares a typed code with the company's. Throws DbError.
AlterationPermission permissaoAlteracao(Dm& dm, int idEmpresa, const QString& codigo);
/// The same, kept in session.PERMITE_ALTERACOES and returned. On a database error the
/// error is shown and the previous value stays (and is returned).
AlterationPermission VerificaPermissaoAlteracao(Dm& dm, Session& session, int idEmpresa, const QString& codigo);

} // namespace mercalo
