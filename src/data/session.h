#pragma once
// Operator login and the session it fixes; the usage log.
#include "data/access_control.h"
#include "data/shop_profile.h"

#include <QSqlRecord>
#include <QString>
#include <optional>

namespace mercalo {

class Dm;

/// The operator session fixed by the login: who works, for which company.
/// Created once beside the data module and handed to screens through UiContext.
struct Session {
    int COD_USUARIO = 0;
    int COD_EMPRESA = 0;
    QString EMPRESA;    // emp_nome; set with setEmpresa so the profile follows it
    ShopProfile PERFIL; // what this shop does differently, resolved from EMPRESA
    QString CNPJ;
    QString TELEFONE;
    QString ENDERECO;
    QString BAIRRO;
    QString CIDADE;
    QString UF;
    QString CEP;
    QString USUARIO_NOME;   // user_nome_completo of the session operator
    QString VERSAO;         // newest ver_versao
    QSqlRecord SQL_empresa; // the session company row
    QString DIRETORIO;      // accounts-payable document folder (ContasDiretorio.ini), set by the main window

    // Alteration-code state.
    QString COD_ALTERACOES;
    AlterationPermission PERMITE_ALTERACOES = AlterationPermission::Refused;

    /// Sets the company name and resolves its shop profile.
    void setEmpresa(const QString& nome)
    {
        EMPRESA = nome;
        PERFIL = shopProfileFor(nome);
    }
};

/// The matching active operator row for a login name and a typed password, or
/// none. A row still holding its password in plain text is rewritten with the
/// hash once the password matched. Throws DbError.
std::optional<QSqlRecord> VerificaSenha(Dm& dm, const QString& nome, const QString& senha);

/// What the login hands to the main window (status-bar texts and its own fields).
struct LoginSession {
    int operatorId = 0;
    int companyId = 0;    // user_cod_empresa
    QString operatorName; // user_nome_completo (status panel 3)
    QString companyName;  // emp_nome of the loaded row, empty when none (panel 6)
    QString version;      // newest ver_versao (panel 9)
};

/// "Acessar" of the login window: checks the password, loads the company into
/// the session and reads the version. Shows its own
/// messages through dm.dialogs(); returns none when the window must stay open.
std::optional<LoginSession> Login(Dm& dm, Session& session, const QString& nome, const QString& senha);

/// Reloads session.SQL_empresa and the company fields from the company row `empresa`.
/// Returns false when there is no such row (fields unchanged). Throws DbError.
bool CarregaEmpresa(Dm& dm, Session& session, int empresa);

/// Writes a usage-log row on `conexao` (or on `conexao_cloud` when `cloud`). Throws DbError.
void GravaLog(Dm& dm, const QString& ip, const QString& empresa, const QString& usuario, const QString& tela,
              bool cloud = false);

} // namespace mercalo
