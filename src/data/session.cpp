/*
 * Checks an operator's password, loads the company the operator belongs to and fills the shared
 * Session from both. Login drives the sequence: VerificaSenha finds the user row, CarregaEmpresa
 * copies the company row into the session, then the version is read and the operator fields are
 * set. VerificaSenha and CarregaEmpresa let DbError through, and Login turns it into a message.
 * GravaLog stands apart and writes one usage row on either connection.
 */
#include "data/session.h"

#include "data/dm.h"
#include "data/passwords.h"
#include "mercalo_version.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace mercalo {

std::optional<QSqlRecord> VerificaSenha(Dm& dm, const QString& nome, const QString& senha)
{
    // Several active rows may share a login name; they are tried by ascending user_id and the
    // first whose password matches wins. A null name becomes an empty text because Qt binds a null
    // QString as NULL, which "=" never matches.
    QSqlQuery q = dm.exec("select * from usuarios where user_nome = :nome and ativo = 'SIM' order by user_id",
                          {{"nome", nome.isNull() ? QString("") : nome}});
    while (q.next()) {
        QSqlRecord row = q.record();
        const QString stored = row.value("user_senha").toString();
        // A hashed row is decided by the hash check alone and never reaches the plain comparison
        // below, so typing the stored hash itself does not match.
        if (isSenhaHash(stored)) {
            if (confereSenhaHash(stored, senha))
                return row;
            continue;
        }
        if (stored != senha)
            continue;
        // A row from before passwords were hashed: store the hash now, but only
        // where it fits; a cut hash would lock the operator out for good.
        const QString hash = GeraSenhaHash(senha);
        // The real column width is asked of the database; if the lookup yields no row,
        // value(0).toInt() gives 0 and the hash counts as not fitting.
        const int width = dm.first("select CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS "
                                   "where TABLE_SCHEMA = DATABASE() and TABLE_NAME = 'usuarios' "
                                   "and COLUMN_NAME = 'user_senha'")
                              .value(0)
                              .toInt();
        if (width < hash.size()) {
            dm.dialogs().message(
                QStringLiteral("A senha não pôde ser gravada protegida: a coluna usuarios.user_senha tem %1 "
                               "caracteres e precisa de %2. Peça ao responsável pelo banco de dados para "
                               "ampliá-la (VARCHAR(255)).")
                    .arg(width)
                    .arg(hash.size()),
                MessageKind::Warning);
            // The password did match, so the login goes on with the plain text still stored; the
            // warning returns at each login until the column is widened.
            return row;
        }
        dm.exec("update usuarios set user_senha = :senha where user_id = :id",
                {{"senha", hash}, {"id", row.value("user_id")}});
        // Keeps the returned copy equal to what was just stored.
        row.setValue("user_senha", hash);
        return row;
    }
    return std::nullopt;
}

bool CarregaEmpresa(Dm& dm, Session& session, int empresa)
{
    const QSqlRecord row = dm.first("select * from empresa where emp_id = :empresa", {{"empresa", empresa}});
    if (row.isEmpty())
        return false;
    // Reached only once the row is known to exist, so a missing company leaves the previous one
    // whole. The name goes through setEmpresa because assigning EMPRESA directly would leave
    // PERFIL on the former shop.
    session.SQL_empresa = row;
    session.COD_EMPRESA = row.value("emp_id").toInt();
    session.setEmpresa(row.value("emp_nome").toString());
    session.CNPJ = row.value("emp_cnpj").toString();
    session.TELEFONE = row.value("emp_fone").toString();
    session.ENDERECO = row.value("emp_endereco").toString();
    session.BAIRRO = row.value("emp_bairro").toString();
    session.CIDADE = row.value("emp_cidade").toString();
    session.UF = row.value("emp_uf").toString();
    session.CEP = row.value("emp_cep").toString();
    return true;
}

// A wrong password, a failed user lookup or a failed version read returns none, each after its
// message. A company that is missing or cannot be read does not stop the login: companyName is
// then empty and the session keeps the company fields it had.
std::optional<LoginSession> Login(Dm& dm, Session& session, const QString& nome, const QString& senha)
{
    const QString userError = QStringLiteral("Erro ao buscar daddos do usuário: ");
    std::optional<QSqlRecord> user;
    try {
        user = VerificaSenha(dm, nome, senha);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, userError);
        return std::nullopt;
    }
    if (!user) {
        dm.dialogs().message(QStringLiteral("Usuario ou senha errados"), MessageKind::Warning);
        return std::nullopt;
    }

    LoginSession s;
    s.operatorId = user->value("user_id").toInt();
    s.companyId = user->value("user_cod_empresa").toInt();
    s.operatorName = user->value("user_nome_completo").toString();
    bool found = false;
    try {
        found = CarregaEmpresa(dm, session, s.companyId);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao buscar daddos da empresa: "));
    }
    s.companyName = found ? session.SQL_empresa.value("emp_nome").toString() : QString();

    try {
        QSqlQuery v = dm.exec("select ver_versao from versao order by ver_id desc limit 1");
        // A database without a version row shows the program's own.
        s.version = v.next() ? v.value(0).toString() : QString::fromLatin1(kVersion);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, userError);
        return std::nullopt;
    }

    // Set last, so a failed version read leaves the operator fields as they were, although the
    // company fields may already be replaced.
    session.COD_USUARIO = s.operatorId;
    session.USUARIO_NOME = s.operatorName;
    session.VERSAO = s.version;
    return s;
}

void GravaLog(Dm& dm, const QString& ip, const QString& empresa, const QString& usuario, const QString& tela,
              bool cloud)
{
    // The clock is read once so that date and time belong to the same instant; two reads around
    // midnight could pair 23:59 with the next day's date.
    const QDateTime now = dm.clock().now();
    const QString sql =
        QStringLiteral("insert into log (log_ip, log_empresa, log_usuario, log_data, log_hora, log_tela) "
                       "values ( :ip, :empresa, :usuario, :data, :hora, :tela)");
    // Turns a null QString into an empty one, which is stored as '' instead of NULL.
    auto text = [](const QString& s) { return s.isNull() ? QString("") : s; };
    const QVariantMap p{{"ip", text(ip)},     {"empresa", text(empresa)}, {"usuario", text(usuario)},
                        {"data", now.date()}, {"hora", now.time()},       {"tela", text(tela)}};
    if (cloud)
        dm.execCloud(sql, p);
    else
        dm.exec(sql, p);
}

} // namespace mercalo
