#include "app_fixture.h"

#include "data/passwords.h"

#include <QSignalSpy>

using namespace mercalo;

namespace {

class LoginScreenTest : public test::AppFixture {};

TEST_F(LoginScreenTest, RegisterACompanyFromTheLoginThenLogInAsItsOperator)
{
    db->exec("INSERT INTO versao (ver_versao) VALUES ('3.1.4')");
    TF_inicial& m = createMain();
    TF_login* l = m.loginWindow();
    ASSERT_TRUE(l && l->isVisible());
    EXPECT_FALSE(m.isVisible());

    QTest::mouseClick(l->SpeedButton1, Qt::LeftButton);
    Tf_empresa* e = l->empresaWindow();
    ASSERT_TRUE(e && e->isVisible());
    QTest::mouseClick(l->SpeedButton1, Qt::LeftButton); // once at a time
    EXPECT_EQ(l->findChildren<Tf_empresa*>().size(), 1);

    auto type = [&](const char* name, const QString& text) {
        auto* w = e->findChild<QLineEdit*>(name);
        ASSERT_NE(w, nullptr) << name;
        QTest::keyClicks(w, text);
    };
    type("edt_empresa", "Mercado D'Ávila");
    type("edt_endereco", "Rua das Flores, 12");
    type("edt_bairro", "Centro");
    type("edt_cidade", "Campinas");
    type("edt_uf", "SP");
    type("edt_cep", "13010-000");
    type("edt_cnpj", "12.345.678/0001-90");
    type("edt_telefone", "19 3232-0000");
    type("edt_nome", "Bia D'Ávila");
    type("edt_usuario", "caixa1");
    type("edt_senha", "senha123");
    // Confirmation missing: refused, focus on it.
    QTest::mouseClick(e->btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Confirme sua senha.");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM empresa").toInt(), 0);
    type("edt_confirmar_senha", "senha123");
    type("edt_email", "bia@example.com");
    QTest::mouseClick(e->btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Empresa cadastrada com sucesso! Digite seu usuário e senha para acessar o sistema.");
    settle();
    EXPECT_EQ(l->empresaWindow(), nullptr);
    EXPECT_EQ(db->scalar("SELECT user_nome FROM usuarios").toString(), "CAIXA1");
    EXPECT_EQ(db->scalar("SELECT emp_nome FROM empresa").toString(), "Mercado D'Ávila");

    // The password is kept exactly as typed; the login name in capitals.
    login("caixa1", "SENHA123");
    EXPECT_EQ(dialogs.lastText(), "Usuario ou senha errados");
    EXPECT_FALSE(m.isVisible());
    dialogs.clear();
    login("caixa1", "senha123");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(m.isVisible());
    const int user = db->scalar("SELECT user_id FROM usuarios").toInt();
    const int emp = db->scalar("SELECT emp_id FROM empresa").toInt();
    EXPECT_EQ(session.COD_USUARIO, user);
    EXPECT_EQ(session.COD_EMPRESA, emp);
    EXPECT_EQ(m.COD_EMPRESA, emp);
    EXPECT_EQ(session.EMPRESA, "Mercado D'Ávila");
    EXPECT_EQ(session.CIDADE, "Campinas");
    EXPECT_EQ(m.lbl_cod_usuario->text(), QString::number(user));
    EXPECT_EQ(m.panelText(3), "Bia D'Ávila");
    EXPECT_EQ(m.panelText(6), "Mercado D'Ávila");
    EXPECT_EQ(m.panelText(9), "3.1.4");
    EXPECT_EQ(m.panelText(2), "Operador:");
    EXPECT_EQ(m.panelText(0), "15/03/2024 09:05:07");
    // Shown: the alteration-code row exists and the options panel is in front.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM cod_alteracao WHERE id_empresa=:e", {{"e", emp}}).toInt(), 1);
    EXPECT_TRUE(m.panelOpcoes->isVisible());
    EXPECT_FALSE(m.panelCentral->isVisible());
    EXPECT_EQ(m.activeButton(), m.btnOpcoes);
    EXPECT_FALSE(m.btnOpcoes->isFlat());
    EXPECT_TRUE(m.btnConfiguracoes->isFlat());
    EXPECT_FALSE(m.closeItemGreyed());
}

// "Cadastrar Empresa" pressed on the login window; null when either window is missing.
Tf_empresa* openCompanyRegistration(TF_inicial& m)
{
    TF_login* l = m.loginWindow();
    if (!l)
        return nullptr;
    QTest::mouseClick(l->SpeedButton1, Qt::LeftButton);
    return l->empresaWindow();
}

// The company's CNPJ may carry letters: typed in any case, kept in capitals.
TEST_F(LoginScreenTest, CompanyCnpjTakesLettersInCapitals)
{
    Tf_empresa* e = openCompanyRegistration(createMain());
    ASSERT_NE(e, nullptr);
    const struct {
        const char* name;
        const char* text;
    } fields[] = {{"edt_empresa", "Loja Alfa"},
                  {"edt_endereco", "Rua A, 1"},
                  {"edt_bairro", "Centro"},
                  {"edt_cidade", "Campinas"},
                  {"edt_uf", "SP"},
                  {"edt_cep", "13010-000"},
                  {"edt_cnpj", "12.abc.345/01de-35"},
                  {"edt_telefone", "19 3232-0000"},
                  {"edt_nome", "Bia"},
                  {"edt_usuario", "bia"},
                  {"edt_senha", "s1"},
                  {"edt_confirmar_senha", "s1"},
                  {"edt_email", "bia@example.com"}};
    for (const auto& f : fields) {
        auto* w = e->findChild<QLineEdit*>(f.name);
        ASSERT_NE(w, nullptr) << f.name;
        QTest::keyClicks(w, QString::fromUtf8(f.text));
    }
    EXPECT_EQ(e->findChild<QLineEdit*>("edt_cnpj")->text(), "12.ABC.345/01DE-35");
    QTest::mouseClick(e->btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Empresa cadastrada com sucesso! Digite seu usuário e senha para acessar o sistema.");
    EXPECT_EQ(db->scalar("SELECT emp_cnpj FROM empresa").toString(), "12.ABC.345/01DE-35");
}

// Tab walks the page as it reads: the company's fiscal choices before the operator's data.
TEST_F(LoginScreenTest, TabReachesTheCompanysFiscalChoicesInReadingOrder)
{
    Tf_empresa* e = openCompanyRegistration(createMain());
    ASSERT_NE(e, nullptr);
    QStringList order;
    QWidget* w = e->findChild<QWidget*>("edt_telefone");
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 5; ++i) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    EXPECT_EQ(order, QStringList({"cb_doc_fiscal", "cb_crt", "edt_cst_ibscbs", "edt_cclasstrib", "edt_nome"}));
}

TEST_F(LoginScreenTest, WrongPasswordInactiveAndUnknownGetTheSameMessage)
{
    registerCompany("Loja A", "ANA", "S1");
    registerCompany("Loja B", "BETO", "S2");
    db->exec("UPDATE usuarios SET ativo='NÃO' WHERE user_nome='BETO'");
    TF_inicial& m = createMain();
    const struct {
        QString nome, senha;
    } cases[] = {{"ana", "s1"}, {"ANA", "S2"}, {"beto", "S2"}, {"ninguem", "S1"}, {"' OR 1=1 -- ", "x"}};
    for (const auto& c : cases) {
        dialogs.clear();
        login(c.nome, c.senha);
        EXPECT_EQ(dialogs.texts(), QStringList{"Usuario ou senha errados"}) << c.nome.toStdString();
        EXPECT_FALSE(m.isVisible());
        EXPECT_TRUE(m.loginWindow()->isVisible());
    }
    EXPECT_EQ(m.loginWindow()->txt_nome->text(), "' OR 1=1 -- "); // the fields keep their text
    EXPECT_EQ(session.COD_USUARIO, 0);
}

TEST_F(LoginScreenTest, PlainStoredPasswordLogsInOnceAndIsAHashAfterwards)
{
    registerCompany();
    db->exec("UPDATE usuarios SET user_senha='velha' WHERE user_nome='ANA'");
    createMain();
    login("ana", "velha");
    EXPECT_TRUE(main->isVisible());
    const QString stored = db->scalar("SELECT user_senha FROM usuarios WHERE user_nome='ANA'").toString();
    EXPECT_TRUE(isSenhaHash(stored));
    main.reset();
    createMain();
    login("ana", "velha");
    EXPECT_TRUE(main->isVisible());
}

TEST_F(LoginScreenTest, ClosingTheLoginNeedsValidCredentialsAndFecharAbandons)
{
    registerCompany();
    TF_inicial& m = createMain();
    QSignalSpy abandoned(&m, &TF_inicial::abandoned);
    TF_login* l = m.loginWindow();
    l->txt_nome->setText("ANA");
    l->txt_senha->setText("errada");
    l->close();
    EXPECT_EQ(dialogs.lastText(), "Usuário ou senha errados");
    EXPECT_TRUE(l->isVisible());
    QTest::keyClick(l, Qt::Key_Escape);
    EXPECT_TRUE(l->isVisible());

    QTest::mouseClick(l->btn_sair, Qt::LeftButton);
    settle();
    EXPECT_EQ(abandoned.count(), 1);
    EXPECT_EQ(m.lbl_fechar->text(), "1");
    EXPECT_TRUE(m.loginAbandoned());
    EXPECT_FALSE(m.isVisible());
    m.close(); // nothing to log without a session
    EXPECT_TRUE(logRows().isEmpty());
}

TEST_F(LoginScreenTest, EnterMovesFromNameToPasswordAndThenLogsIn)
{
    registerCompany();
    TF_inicial& m = createMain();
    EnterMovesFocus enter; // as installed by the program
    qApp->installEventFilter(&enter);
    TF_login* l = m.loginWindow();
    QApplication::setActiveWindow(l);
    l->txt_nome->setFocus();
    QTest::keyClicks(l->txt_nome, "ana");
    QTest::keyClick(l->txt_nome, Qt::Key_Return);
    EXPECT_EQ(l->focusWidget(), l->txt_senha) << l->focusWidget()->objectName().toStdString();
    QTest::keyClicks(l->txt_senha, "S1");
    QTest::keyClick(l->txt_senha, Qt::Key_Return);
    settle();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.panelText(3), "Ana Lima");
    qApp->removeEventFilter(&enter);
}

TEST_F(LoginScreenTest, OperatorWithoutCompanyRowGetsAnEmptyCompanyName)
{
    registerCompany();
    db->exec("UPDATE usuarios SET user_cod_empresa = 999");
    TF_inicial& m = createMain();
    login("ANA", "S1");
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.panelText(6), "");
    EXPECT_EQ(m.COD_EMPRESA, 999);
}

} // namespace
