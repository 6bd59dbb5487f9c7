/*
 * Keeps the operators of a company and the screens each may open, as rows of usuarios and acesso.
 * Inserting and editing both pass through verificaUsuario first and throw UserRefused with its
 * message, so a form can call the same check beforehand to find the field to focus. Passwords are
 * hashed here before they are bound. Whether a login is already taken is not part of that check:
 * loginEmUso answers it separately.
 */
#include "data/users.h"

#include "data/dm.h"
#include "data/passwords.h"

namespace mercalo {
namespace {

// A null QString would be bound as NULL; this makes it an empty text, which can be compared and
// stored as ''.
QString text(const QString& s)
{
    return s.isNull() ? QString("") : s;
}

} // namespace

std::vector<UsuarioLinha> listaUsuariosAtivos(Dm& dm, int empresa)
{
    QSqlQuery q = dm.exec("select * from usuarios where user_cod_empresa = :emp AND ativo = 'SIM' order by user_id",
                          {{"emp", empresa}});
    std::vector<UsuarioLinha> out;
    while (q.next())
        out.push_back({q.value("user_id").toInt(), q.value("user_nome_completo").toString(),
                       q.value("user_nome").toString(), q.value("user_email").toString()});
    return out;
}

// `exceto` is a user id: an operator being edited must not collide with their own row. Companies
// are not told apart, because VerificaSenha looks a login name up without one. Inactive rows do
// not hold their name, so it can be given out again.
bool loginEmUso(Dm& dm, const QString& usuario, int exceto)
{
    return dm
        .exec("select * from usuarios where user_nome = :usuario AND ativo = 'SIM' AND user_id <> :exceto",
              {{"usuario", text(usuario)}, {"exceto", exceto}})
        .next();
}

// Tests in the order name, login, password and reports only the first gap. Name and login made of
// blanks count as empty, whereas a password is not trimmed, so blanks in it are significant.
std::optional<CampoFaltando> verificaUsuario(const DadosUsuario& d, bool novo)
{
    if (d.nomeCompleto.trimmed().isEmpty())
        return CampoFaltando{QStringLiteral("Campo Nome completo é obrigatório."), QStringLiteral("txt_nomeCompleto")};
    if (d.usuario.trimmed().isEmpty())
        return CampoFaltando{QStringLiteral("Campo Login é obrigatório."), QStringLiteral("edt_usuario")};
    if (novo && d.senha.isEmpty())
        return CampoFaltando{QStringLiteral("Campo Senha é obrigatório."), QStringLiteral("DBEdit1")};
    return std::nullopt;
}

// Trimming serves the check only; the fields are stored as typed.
int insereUsuario(Dm& dm, int empresa, const DadosUsuario& d)
{
    if (const auto falta = verificaUsuario(d, true))
        throw UserRefused(falta->mensagem);
    QSqlQuery q = dm.exec("insert into usuarios (user_nome, user_nome_completo, user_senha, user_email, "
                          "user_cod_empresa) values (:usuario, :nome, :senha, :email, :emp)",
                          {{"usuario", text(d.usuario)},
                           {"nome", text(d.nomeCompleto)},
                           {"senha", GeraSenhaHash(d.senha)},
                           {"email", text(d.email)},
                           {"emp", empresa}});
    return q.lastInsertId().toInt();
}

void alteraUsuario(Dm& dm, int userId, const DadosUsuario& d)
{
    if (const auto falta = verificaUsuario(d, false))
        throw UserRefused(falta->mensagem);
    QVariantMap p{
        {"usuario", text(d.usuario)}, {"nome", text(d.nomeCompleto)}, {"email", text(d.email)}, {"id", userId}};
    QString sql = QStringLiteral("update usuarios set user_nome = :usuario, user_nome_completo = :nome, "
                                 "user_email = :email");
    // The password column enters the statement only when one was typed. Binding it regardless
    // would replace the stored hash with the hash of an empty text.
    if (!d.senha.isEmpty()) {
        sql += QStringLiteral(", user_senha = :senha");
        p.insert("senha", GeraSenhaHash(d.senha));
    }
    dm.exec(sql + QStringLiteral(" where user_id = :id"), p);
}

// The row stays, so its id can still be looked up; the queries here and in VerificaSenha accept
// 'SIM' alone.
void desativaUsuario(Dm& dm, int userId)
{
    dm.exec("UPDATE usuarios SET ativo = 'NÃO' WHERE user_id=:USER_ID", {{"USER_ID", userId}});
}

namespace {
// The id column is a parameter because a grant names its screen in ac_tela while the screen list
// has it in form_id.
std::vector<Tela> telas(QSqlQuery q, const char* idColumn)
{
    std::vector<Tela> out;
    while (q.next())
        out.push_back({q.value(idColumn).toInt(), q.value("form_desc").toString()});
    return out;
}
} // namespace

// The inner join leaves out a grant whose screen is no longer in forms.
std::vector<Tela> listaAcessos(Dm& dm, int userId)
{
    return telas(dm.exec("SELECT * FROM acesso, forms WHERE form_id = ac_tela AND ac_user = :user order by ac_id",
                         {{"user", userId}}),
                 "ac_tela");
}

std::vector<Tela> listaTelas(Dm& dm)
{
    return telas(dm.exec("select * from forms order by form_desc"), "form_id");
}

// Looks for the grant first, so repeating one returns false without reaching the insert.
bool liberaTela(Dm& dm, int userId, int tela)
{
    if (dm.exec("select * from acesso where ac_user = :user and ac_tela = :tela", {{"user", userId}, {"tela", tela}})
            .next())
        return false;
    dm.exec("insert into acesso (ac_user, ac_tela) values (:user, :tela)", {{"user", userId}, {"tela", tela}});
    return true;
}

// Removing a grant that does not exist deletes no row and is not an error.
void bloqueiaTela(Dm& dm, int userId, int tela)
{
    dm.exec("delete from acesso where ac_user = :user and ac_tela = :tela", {{"user", userId}, {"tela", tela}});
}

} // namespace mercalo
