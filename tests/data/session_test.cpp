#include "support/db_fixture.h"

#include "data/company.h"
#include "data/passwords.h"
#include "data/session.h"
#include "data/users.h"
#include "mercalo_version.h"

using namespace mercalo;

namespace {

class SessionTest : public test::DbFixture {
protected:
    int addUser(const QString& nome, const QString& senha, const QString& ativo = "SIM", int empresa = 1)
    {
        db->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_senha, user_cod_empresa, ativo) "
                 "VALUES (:n, :c, :s, :e, :a)",
                 {{"n", nome}, {"c", "Nome " + nome}, {"s", senha}, {"e", empresa}, {"a", ativo}});
        return db->scalar("SELECT LAST_INSERT_ID()").toInt();
    }
};

TEST(Passwords, HashIsSaltedSelfDescribingAndChecks)
{
    const QString a = GeraSenhaHash("SEGREDO");
    const QString b = GeraSenhaHash("SEGREDO");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("$argon2id$"));
    EXPECT_GT(a.size(), 20);
    EXPECT_TRUE(isSenhaHash(a));
    EXPECT_TRUE(confereSenhaHash(a, "SEGREDO"));
    EXPECT_FALSE(confereSenhaHash(a, "segredo"));
    EXPECT_FALSE(confereSenhaHash(a, ""));
    EXPECT_FALSE(isSenhaHash("$argon"));
    EXPECT_FALSE(isSenhaHash("1234"));
    EXPECT_TRUE(confereSenhaHash(GeraSenhaHash(""), ""));
}

TEST_F(SessionTest, StoredArgon2iHashIsTreatedAsAHash)
{
    // Made by libsodium's argon2i (older installations) for the password "Caixa#1".
    const QString argon2i = QStringLiteral(
        "$argon2i$v=19$m=32768,t=4,p=1$+KIlEM0oC6E4bT7/oDBoAA$6UD2i1n60aTva2RxWGyp/CoKsjOHMhEBxRyCfUL7Gxo");
    EXPECT_TRUE(isSenhaHash(argon2i));
    const int id = addUser("ANTIGO", argon2i);
    // Typing the stored text itself must not pass as a plain-text password.
    EXPECT_FALSE(VerificaSenha(*dm, "ANTIGO", argon2i));
    EXPECT_TRUE(VerificaSenha(*dm, "ANTIGO", "Caixa#1"));
    // Recognised as a hash, it is kept as it is.
    EXPECT_EQ(db->scalar("SELECT user_senha FROM usuarios WHERE user_id=:i", {{"i", id}}).toString(), argon2i);
}

TEST_F(SessionTest, VerificaSenhaRefusesWrongInactiveAndUnknown)
{
    addUser("CAIXA1", GeraSenhaHash("ABC"));
    addUser("VELHO", GeraSenhaHash("ABC"), "NÃO");
    EXPECT_TRUE(VerificaSenha(*dm, "CAIXA1", "ABC"));
    EXPECT_FALSE(VerificaSenha(*dm, "CAIXA1", "abc"));
    EXPECT_FALSE(VerificaSenha(*dm, "VELHO", "ABC"));
    EXPECT_FALSE(VerificaSenha(*dm, "NINGUEM", "ABC"));
    EXPECT_FALSE(VerificaSenha(*dm, "' OR '1'='1", "' OR '1'='1"));
}

TEST_F(SessionTest, PlainPasswordLogsInOnceAndIsHashedAfterwards)
{
    const int id = addUser("ANA", "1234");
    EXPECT_FALSE(VerificaSenha(*dm, "ANA", "12345"));
    EXPECT_EQ(db->scalar("SELECT user_senha FROM usuarios WHERE user_id = :i", {{"i", id}}).toString(), "1234");
    auto row = VerificaSenha(*dm, "ANA", "1234");
    ASSERT_TRUE(row);
    const QString stored = db->scalar("SELECT user_senha FROM usuarios WHERE user_id = :i", {{"i", id}}).toString();
    EXPECT_TRUE(isSenhaHash(stored));
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "1234"));
    EXPECT_FALSE(VerificaSenha(*dm, "ANA", stored)); // the hash text itself is not a password
}

TEST_F(SessionTest, NarrowPasswordColumnKeepsThePlainPasswordAndSaysWhy)
{
    dm->exec("SELECT 1"); // migrated; the column is narrowed afterwards, as on a server refusing ALTER
    db->exec("SET SESSION sql_mode = ''");
    db->exec("ALTER TABLE usuarios MODIFY user_senha VARCHAR(20) NOT NULL DEFAULT ''");
    const int id = addUser("ANA", "1234");
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "1234"));
    EXPECT_EQ(db->scalar("SELECT user_senha FROM usuarios WHERE user_id = :i", {{"i", id}}).toString(), "1234");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("user_senha tem 20 caracteres"));
    // It still logs in next time.
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "1234"));
}

TEST_F(SessionTest, EmptyPasswordMatchesOnlyAnEmptyStoredOne)
{
    addUser("VAZIO", "");
    addUser("CHEIO", "X");
    EXPECT_TRUE(VerificaSenha(*dm, "VAZIO", ""));
    EXPECT_TRUE(VerificaSenha(*dm, "VAZIO", "")); // and again once hashed
    EXPECT_FALSE(VerificaSenha(*dm, "CHEIO", ""));
}

TEST_F(SessionTest, LoginSetsTheSessionAndNewestVersion)
{
    db->exec("INSERT INTO empresa (emp_id, emp_nome, emp_cnpj, emp_fone, emp_endereco, emp_bairro, emp_cidade, "
             "emp_uf, emp_cep) VALUES (4, 'Loja X', '11', '22', 'Rua 1', 'Centro', 'Pavira', 'SP', '13000')");
    db->exec("INSERT INTO versao (ver_versao) VALUES ('2.5.1')");
    const int id = addUser("ZE", GeraSenhaHash("S"), "SIM", 4);
    auto s = Login(*dm, session, "ZE", "S");
    ASSERT_TRUE(s);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(s->operatorId, id);
    EXPECT_EQ(s->companyId, 4);
    EXPECT_EQ(s->companyName, "Loja X");
    EXPECT_EQ(s->operatorName, "Nome ZE");
    EXPECT_EQ(s->version, "2.5.1");
    EXPECT_EQ(session.COD_USUARIO, id);
    EXPECT_EQ(session.COD_EMPRESA, 4);
    EXPECT_EQ(session.EMPRESA, "Loja X");
    EXPECT_EQ(session.CIDADE, "Pavira");
    EXPECT_EQ(session.CEP, "13000");
    EXPECT_EQ(session.SQL_empresa.value("emp_uf").toString(), "SP");
}

TEST_F(SessionTest, LoadingACompanyResolvesItsShopProfile)
{
    db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (4, 'Tremonte***'), (5, 'Loja X')");
    ASSERT_TRUE(CarregaEmpresa(*dm, session, 4));
    EXPECT_TRUE(session.PERFIL.perfilSupervisor);
    ASSERT_TRUE(CarregaEmpresa(*dm, session, 5));
    EXPECT_EQ(session.PERFIL, ShopProfile{});
}

TEST_F(SessionTest, LoginWithoutCompanyRowSucceedsWithEmptyName)
{
    addUser("SEMEMP", GeraSenhaHash("S"), "SIM", 77);
    auto s = Login(*dm, session, "SEMEMP", "S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->companyName, "");
    EXPECT_EQ(session.COD_EMPRESA, 0);
    EXPECT_EQ(s->companyId, 77);
}

TEST_F(SessionTest, LoginFailuresShowTheirMessages)
{
    EXPECT_FALSE(Login(*dm, session, "X", "Y"));
    EXPECT_EQ(dialogs.lastText(), "Usuario ou senha errados");
    db->exec("DROP TABLE usuarios");
    EXPECT_FALSE(Login(*dm, session, "X", "Y"));
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao buscar daddos do usuário: "))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(session.COD_USUARIO, 0);
}

TEST_F(SessionTest, UsageLogRowCarriesTheLabelAndTheClock)
{
    clock.set(QDateTime(QDate(2024, 5, 2), QTime(14, 30, 5)));
    GravaLog(*dm, "", "Loja 'A'", "Ana", "Caixa");
    GravaLog(*dm, "", "Loja 'A'", "Ana", "Utilizou o sistema - versão: 1.0.0", true);
    QSqlQuery q = db->exec("SELECT log_empresa, log_usuario, log_data, log_hora, log_tela FROM log ORDER BY log_id");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "Loja 'A'");
    EXPECT_EQ(q.value(2).toDate(), QDate(2024, 5, 2));
    EXPECT_EQ(q.value(3).toTime(), QTime(14, 30, 5));
    EXPECT_EQ(q.value(4).toString(), "Caixa");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(4).toString(), "Utilizou o sistema - versão: 1.0.0");
}

// ---- company registration ----

class CompanyTest : public test::DbFixture {
protected:
    NovaEmpresa full() const
    {
        NovaEmpresa e;
        e.empresa = "Mercado O'Neil";
        e.endereco = "Rua A, 10";
        e.bairro = "Centro";
        e.cidade = "Campinas";
        e.uf = "SP";
        e.cep = "13000-000";
        e.cnpj = "12.345.678/0001-90";
        e.telefone = "1999999999";
        e.nome = "Maria Souza";
        e.usuario = "MARIA";
        e.senha = "SENHA1";
        e.confirmarSenha = "SENHA1";
        e.email = "maria@example.com";
        return e;
    }
};

TEST_F(CompanyTest, EachMissingFieldGivesItsMessageInOrder)
{
    struct Case {
        QString NovaEmpresa::*field;
        QString message;
        QString focus;
    };
    const Case cases[] = {
        {&NovaEmpresa::empresa, "Digite o nome da empresa.", "edt_empresa"},
        {&NovaEmpresa::endereco, "Digite o endereço da empresa.", "edt_endereco"},
        {&NovaEmpresa::bairro, "Digite o bairro.", "edt_bairro"},
        {&NovaEmpresa::cidade, "Digite a cidade.", "edt_cidade"},
        {&NovaEmpresa::uf, "Digite a unidade federativa.", "edt_uf"},
        {&NovaEmpresa::cep, "Digite o CEP.", "edt_cep"},
        {&NovaEmpresa::cnpj, "Digite o CNPJ.", "edt_cnpj"},
        {&NovaEmpresa::telefone, "Digite o telefone.", "edt_telefone"},
        {&NovaEmpresa::nome, "Digite seu nome completo.", "edt_nome"},
        {&NovaEmpresa::usuario, "Digite um nome de usuário.", "edt_usuario"},
        {&NovaEmpresa::senha, "Digite uma senha.", "edt_senha"},
        {&NovaEmpresa::confirmarSenha, "Confirme sua senha.", "edt_confirmar_senha"},
        {&NovaEmpresa::email, "Digite seu e-mail.", "edt_email"},
    };
    for (const Case& c : cases) {
        NovaEmpresa e = full();
        e.*c.field = QString();
        const auto r = CadastraEmpresa(*dm, e);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
    NovaEmpresa e = full();
    e.confirmarSenha = "OUTRA";
    EXPECT_EQ(CadastraEmpresa(*dm, e).focus, "edt_confirmar_senha");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM empresa").toInt(), 0);
}

TEST_F(CompanyTest, RegistrationWritesEveryRowOfTheNewCompany)
{
    clock.set(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
    const auto r = CadastraEmpresa(*dm, full());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, "Empresa cadastrada com sucesso! Digite seu usuário e senha para acessar o sistema.");
    const int emp = r.companyId;
    EXPECT_EQ(db->scalar("SELECT emp_nome FROM empresa WHERE emp_id=:e", {{"e", emp}}).toString(), "Mercado O'Neil");
    EXPECT_EQ(db->scalar("SELECT emp_data_cadastro FROM empresa WHERE emp_id=:e", {{"e", emp}}).toDate(),
              QDate(2024, 6, 1));

    const QString stored = db->scalar("SELECT user_senha FROM usuarios WHERE user_nome='MARIA'").toString();
    EXPECT_TRUE(isSenhaHash(stored));
    const int user = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='MARIA'").toInt();
    EXPECT_EQ(db->scalar("SELECT user_cod_empresa FROM usuarios WHERE user_id=:u", {{"u", user}}).toInt(), emp);
    QStringList grants;
    QSqlQuery g = db->exec("SELECT ac_tela FROM acesso WHERE ac_user=:u ORDER BY ac_id", {{"u", user}});
    while (g.next())
        grants << g.value(0).toString();
    // The fixed first-operator set, then the owner's backup, accountant address and dashboard.
    EXPECT_EQ(grants.join(","), "1,2,3,4,5,6,7,8,9,10,16,20,21,22,23");

    QSqlQuery c = db->exec("SELECT cli_nome, cli_cpf, cli_profissao, cli_data_nasc, cli_vencimento FROM clientes "
                           "WHERE cli_cod_empresa=:e",
                           {{"e", emp}});
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.value(0).toString(), "CONSUMIDOR");
    EXPECT_EQ(c.value(1).toString(), "-");
    EXPECT_EQ(c.value(2).toString(), "-");
    EXPECT_EQ(c.value(3).toDate(), QDate(2024, 6, 1));
    EXPECT_EQ(c.value(4).toDate(), QDate(2050, 12, 31));
    EXPECT_FALSE(c.next());

    QSqlQuery p = db->exec("SELECT pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, pro_estoque, "
                           "pro_validade, pro_porcentagem, pro_porcentagem_prazo, pro_estoque_critico, pro_csosn, "
                           "pro_ncm, pro_cfop, pro_peso, pro_anp, pro_aliquota, pro_cad_ncm FROM produtos "
                           "WHERE pro_cod_empresa=:e ORDER BY pro_id",
                           {{"e", emp}});
    for (const auto& [nome, barra] : {std::pair{"DIVERSOS", "1905241227522"}, std::pair{"DESCONTO", "1505241227522"}}) {
        ASSERT_TRUE(p.next());
        EXPECT_EQ(p.value(0).toString(), nome);
        EXPECT_EQ(p.value(1).toString(), barra);
        EXPECT_EQ(p.value(2).toString(), "UN");
        EXPECT_DOUBLE_EQ(p.value(3).toDouble(), 8.0);
        EXPECT_DOUBLE_EQ(p.value(4).toDouble(), 10.0);
        EXPECT_DOUBLE_EQ(p.value(5).toDouble(), 10.0);
        EXPECT_DOUBLE_EQ(p.value(6).toDouble(), 10.0);
        EXPECT_EQ(p.value(7).toDate(), QDate(2050, 12, 31));
        EXPECT_DOUBLE_EQ(p.value(8).toDouble(), 10.0);
        EXPECT_DOUBLE_EQ(p.value(9).toDouble(), 10.0);
        EXPECT_EQ(p.value(10).toInt(), 1);
        EXPECT_EQ(p.value(11).toInt(), 102);
        EXPECT_EQ(p.value(12).toString(), "00000000");
        EXPECT_EQ(p.value(13).toInt(), 5102);
        EXPECT_EQ(p.value(14).toDouble() + p.value(15).toDouble() + p.value(16).toDouble(), 0.0);
        EXPECT_EQ(p.value(17).toInt(), 0);
    }
    EXPECT_FALSE(p.next());
}

TEST_F(CompanyTest, DuplicateCompanyOrLoginIsRefused)
{
    ASSERT_TRUE(CadastraEmpresa(*dm, full()).ok);
    auto r = CadastraEmpresa(*dm, full());
    EXPECT_EQ(r.message, "Nome da empresa inválido, já existe uma empresa cadastrada com este nome!");
    EXPECT_EQ(r.focus, "edt_empresa");

    NovaEmpresa e = full();
    e.empresa = " Mercado O'Neil"; // differs by a leading space: a new company
    r = CadastraEmpresa(*dm, e);
    EXPECT_EQ(r.message, "Nome de usuário inválido, escolha outro nome de usuário!");
    EXPECT_EQ(r.focus, "edt_nome");
    e.usuario = "OUTRO";
    EXPECT_TRUE(CadastraEmpresa(*dm, e).ok);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM empresa").toInt(), 2);
}

TEST_F(CompanyTest, AFailureInTheMiddleLeavesNothingBehindAndCanBeRetried)
{
    db->exec("ALTER TABLE clientes ADD COLUMN obrigatoria INT NOT NULL");
    auto r = CadastraEmpresa(*dm, full());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("obrigatoria")) << r.message.toStdString();
    for (const char* t : {"empresa", "usuarios", "acesso", "clientes", "produtos"})
        EXPECT_EQ(db->scalar(QString("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t;
    db->exec("ALTER TABLE clientes DROP COLUMN obrigatoria");
    EXPECT_TRUE(CadastraEmpresa(*dm, full()).ok);
}

// ---- users and grants ----

class UsersTest : public SessionTest {};

TEST_F(UsersTest, LoginNameInUseOnlyByActiveOperators)
{
    addUser("JOAO", "x", "SIM", 2);
    addUser("PEDRO", "x", "NÃO", 2);
    EXPECT_TRUE(loginEmUso(*dm, "JOAO"));
    EXPECT_FALSE(loginEmUso(*dm, "PEDRO"));
    const int id = insereUsuario(*dm, 1, {"Pedro Novo", "PEDRO", "P1", ""});
    EXPECT_TRUE(VerificaSenha(*dm, "PEDRO", "P1"));
    EXPECT_EQ(VerificaSenha(*dm, "PEDRO", "P1")->value("user_id").toInt(), id);
    EXPECT_THROW(insereUsuario(*dm, 1, {"Sem Senha", "SEM", "", ""}), UserRefused);
}

TEST_F(UsersTest, EditWithEmptyPasswordKeepsTheOldOne)
{
    const int id = insereUsuario(*dm, 1, {"Ana", "ANA", "A1", "a@x"});
    alteraUsuario(*dm, id, {"Ana Maria", "ANA", "", "b@x"});
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "A1"));
    EXPECT_EQ(db->scalar("SELECT user_nome_completo FROM usuarios WHERE user_id=:i", {{"i", id}}).toString(),
              "Ana Maria");
    alteraUsuario(*dm, id, {"Ana Maria", "ANA", "A2", "b@x"});
    EXPECT_FALSE(VerificaSenha(*dm, "ANA", "A1"));
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "A2"));
    EXPECT_TRUE(isSenhaHash(db->scalar("SELECT user_senha FROM usuarios WHERE user_id=:i", {{"i", id}}).toString()));
}

TEST_F(UsersTest, DeactivatedOperatorKeepsGrantsButCannotLogIn)
{
    const int id = insereUsuario(*dm, 1, {"Ana", "ANA", "A1", ""});
    EXPECT_TRUE(liberaTela(*dm, id, 2));
    EXPECT_FALSE(liberaTela(*dm, id, 2));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM acesso WHERE ac_user=:i", {{"i", id}}).toInt(), 1);
    desativaUsuario(*dm, id);
    EXPECT_FALSE(VerificaSenha(*dm, "ANA", "A1"));
    EXPECT_TRUE(listaUsuariosAtivos(*dm, 1).empty());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM acesso WHERE ac_user=:i", {{"i", id}}).toInt(), 1);
    bloqueiaTela(*dm, id, 2);
    EXPECT_TRUE(listaAcessos(*dm, id).empty());
}

TEST_F(SessionTest, WithoutAVersionRowTheProgramsOwnVersionIsShown)
{
    db->exec("DELETE FROM versao");
    addUser("NOVO", GeraSenhaHash("S"));
    auto s = Login(*dm, session, "NOVO", "S");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->version, QString(kVersion));
    EXPECT_FALSE(s->version.isEmpty());
}

} // namespace
