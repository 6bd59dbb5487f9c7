#pragma once
// Operator login and the session it fixes; the usage log.
#include <QSqlRecord>
#include <QString>
#include <optional>

namespace mercalo {

class Dm;

/// The matching active operator row for a login name and a typed password, or
/// none. A row still holding its password in plain text is rewritten with the
/// hash once the password matched. Throws DbError.
std::optional<QSqlRecord> VerificaSenha(Dm& dm, const QString& nome, const QString& senha);

/// What the login hands to the main window (status-bar texts and its own fields).
struct LoginSession {
    int operatorId = 0;
    int companyId = 0;      // user_cod_empresa
    QString operatorName;   // user_nome_completo (status panel 3)
    QString companyName;    // emp_nome of the loaded row, empty when none (panel 6)
    QString version;        // newest ver_versao (panel 9)
};

/// "Acessar" of the login window: checks the password, loads the company into
/// the data module's session fields and reads the version. Shows its own
/// messages through dm.dialogs(); returns none when the window must stay open.
std::optional<LoginSession> Login(Dm& dm, const QString& nome, const QString& senha);

/// Reloads dm.SQL_empresa and the company fields from the company row `empresa`.
/// Returns false when there is no such row (fields unchanged). Throws DbError.
bool CarregaEmpresa(Dm& dm, int empresa);

/// Writes a usage-log row on `conexao` (or on `conexao_cloud` when `cloud`). Throws DbError.
void GravaLog(Dm& dm, const QString& ip, const QString& empresa, const QString& usuario, const QString& tela,
              bool cloud = false);

} // namespace mercalo
