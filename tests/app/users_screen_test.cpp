#include "app_fixture.h"

#include "app/ui/f_usuarios.h"
#include "data/access_control.h"
#include "data/session.h"

#include <QComboBox>
#include <QTableWidget>

using namespace mercalo;

namespace {

class UsersScreenTest : public test::AppFixture {
protected:
    TF_usuarios& openUsers()
    {
        registerCompany("Loja A", "ANA", "S1");
        createMain();
        login("ANA", "S1");
        dialogs.clear();
        main->btnUsuarios->click();
        auto* s = screens.instanceAs<TF_usuarios>("F_usuarios");
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(s->parentWidget(), main->panelCentral);
        return *s;
    }
    void typeNew(TF_usuarios& s, const QString& nome, const QString& login, const QString& senha)
    {
        QTest::mouseClick(s.btn_novo, Qt::LeftButton);
        s.txt_nomeCompleto->setText(nome);
        QTest::keyClicks(s.edt_usuario, login);
        s.DBEdit1->setText(senha);
        QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    }
    int rowOf(QTableWidget* g, int col, const QString& text) const
    {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, col)->text() == text)
                return r;
        return -1;
    }
};

TEST_F(UsersScreenTest, NewOperatorLoginNamesFollowTheActiveRule)
{
    registerCompany("Loja B", "JOAO", "J1"); // active in another company
    registerCompany("Loja C", "PEDRO", "P1");
    db->exec("UPDATE usuarios SET ativo='NÃO' WHERE user_nome='PEDRO'");
    TF_usuarios& s = openUsers();
    EXPECT_EQ(s.DBGrid1->rowCount(), 1); // only the company's own operators

    typeNew(s, "Outro João", "joao", "X1");
    EXPECT_EQ(dialogs.lastText(), "Nome de usuário inválido, escolha outro nome de usuário!");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios WHERE user_nome='JOAO'").toInt(), 1);

    typeNew(s, "Pedro D'Água", "pedro", "X2");
    EXPECT_EQ(dialogs.lastText(), "Usuário gravado com sucesso");
    EXPECT_EQ(s.ACAO, "");
    EXPECT_EQ(s.DBGrid1->rowCount(), 2);
    EXPECT_GE(rowOf(s.DBGrid1, 0, "Pedro D'Água"), 0);
    EXPECT_GE(rowOf(s.DBG_listarUsuario, 0, "PEDRO"), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios WHERE user_nome='PEDRO' AND ativo='SIM' "
                         "AND user_cod_empresa=:e",
                         {{"e", session.COD_EMPRESA}})
                  .toInt(),
              1);
    EXPECT_TRUE(VerificaSenha(*dm, "PEDRO", "X2"));

    typeNew(s, "Sem Senha", "semsenha", "");
    EXPECT_NE(dialogs.lastText(), "Usuário gravado com sucesso");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios WHERE user_nome='SEMSENHA'").toInt(), 0);
}

TEST_F(UsersScreenTest, EditingWithAnEmptyPasswordKeepsTheOldOne)
{
    TF_usuarios& s = openUsers();
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    EXPECT_EQ(s.ACAO, "A");
    EXPECT_EQ(s.txt_nomeCompleto->text(), "Ana Lima");
    EXPECT_EQ(s.DBEdit1->text(), "");
    s.txt_nomeCompleto->setText("Ana Lima Souza");
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Usuário alterado com sucesso");
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "S1"));
    EXPECT_EQ(db->scalar("SELECT user_nome_completo FROM usuarios WHERE user_nome='ANA'").toString(), "Ana Lima Souza");

    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    s.DBEdit1->setText("NOVA");
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_FALSE(VerificaSenha(*dm, "ANA", "S1"));
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "NOVA"));
}

TEST_F(UsersScreenTest, GrantingTwiceAddsNoRowAndBlockingRemovesTheGrant)
{
    TF_usuarios& s = openUsers();
    typeNew(s, "Caixa Dois", "caixa2", "C2");
    s.pages->setCurrentWidget(s.tab_controle);
    s.selecionaUsuarioAcesso(rowOf(s.DBG_listarUsuario, 0, "CAIXA2"));
    const int user = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='CAIXA2'").toInt();
    EXPECT_EQ(s.DBGrid3->rowCount(), 0);

    QTest::mouseClick(s.btn_liberar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Escolha uma tela para liberar");

    s.txt_listarTelas->setCurrentIndex(s.txt_listarTelas->findText("Clientes"));
    QTest::mouseClick(s.btn_liberar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Tela liberada com sucesso");
    QTest::mouseClick(s.btn_liberar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Esta tela ja foi liberada para este usuario");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM acesso WHERE ac_user=:u", {{"u", user}}).toInt(), 1);
    ASSERT_EQ(s.DBGrid3->rowCount(), 1);
    EXPECT_EQ(s.DBGrid3->item(0, 0)->text(), "Clientes");

    session.COD_USUARIO = user;
    EXPECT_TRUE(VerificaAcesso(*dm, session.COD_USUARIO, "F_clientes"));
    QTest::mouseClick(s.btn_remover, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Tela bloqueada com sucesso");
    EXPECT_EQ(s.DBGrid3->rowCount(), 0);
    EXPECT_FALSE(VerificaAcesso(*dm, session.COD_USUARIO, "F_clientes"));
}

TEST_F(UsersScreenTest, FirstOperatorPassesExactlyTheGrantedScreens)
{
    openUsers();
    QStringList granted;
    QSqlQuery q = db->exec("SELECT form_nome FROM forms ORDER BY form_id");
    dialogs.clear();
    while (q.next())
        if (VerificaAcesso(*dm, session.COD_USUARIO, q.value(0).toString()))
            granted << q.value(0).toString();
    EXPECT_EQ(granted.join(","), "F_produtos,F_clientes,F_fornecedores,F_vendasMovimentos,F_usuarios,F_caixa,"
                                 "F_contas_pagar,F_desconto,AlterarVenda,F_cod_alteracao,F_etiquetas,frmImportaXML,"
                                 "Backup,F_cadastra_email_contabilidade,F_painel");
}

TEST_F(UsersScreenTest, ExcluirMarksInactiveAfterConfirmation)
{
    TF_usuarios& s = openUsers();
    typeNew(s, "Temp", "temp", "T1");
    const int user = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='TEMP'").toInt();
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (:u, 2)", {{"u", user}});

    QTest::mouseClick(s.btn_novo, Qt::LeftButton);
    dialogs.clear();
    QTest::mouseClick(s.btn_apagar, Qt::LeftButton); // an unsaved new operator shown: nothing happens
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.questions.isEmpty());

    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "TEMP"));
    dialogs.answers.push_back(false);
    QTest::mouseClick(s.btn_apagar, Qt::LeftButton);
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios WHERE user_id=:u", {{"u", user}}).toString(), "SIM");
    dialogs.answers.push_back(true);
    QTest::mouseClick(s.btn_apagar, Qt::LeftButton);
    EXPECT_EQ(dialogs.questions.last(), "Tem certeza que deseja excluir esse usuário?");
    EXPECT_EQ(dialogs.lastText(), "Usuario excluído com sucesso.");
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios WHERE user_id=:u", {{"u", user}}).toString(), "NÃO");
    EXPECT_EQ(rowOf(s.DBGrid1, 1, "TEMP"), -1);
    EXPECT_EQ(rowOf(s.DBG_listarUsuario, 0, "TEMP"), -1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM acesso WHERE ac_user=:u", {{"u", user}}).toInt(), 1);
    EXPECT_FALSE(VerificaSenha(*dm, "TEMP", "T1"));
}

TEST_F(UsersScreenTest, AfterAnInsertTheFormEditsTheInsertedRow)
{
    TF_usuarios& s = openUsers();
    const int ana = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='ANA'").toInt();
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    typeNew(s, "Bruno Dias", "bruno", "B1");
    EXPECT_EQ(dialogs.lastText(), "Usuário gravado com sucesso");
    const int bruno = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='BRUNO'").toInt();
    EXPECT_EQ(s.USER_ID, bruno);
    EXPECT_EQ(s.DBGrid1->currentRow(), rowOf(s.DBGrid1, 1, "BRUNO"));

    s.txt_email->setText("bruno@x");
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Usuário alterado com sucesso");
    EXPECT_EQ(db->scalar("SELECT user_email FROM usuarios WHERE user_id=:u", {{"u", bruno}}).toString(), "bruno@x");
    EXPECT_EQ(
        db->scalar("SELECT CONCAT(user_nome, '|', user_nome_completo) FROM usuarios WHERE user_id=:u", {{"u", ana}})
            .toString(),
        "ANA|Ana Lima");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios WHERE user_nome='BRUNO'").toInt(), 1);
    EXPECT_TRUE(VerificaSenha(*dm, "ANA", "S1"));

    // "Excluir" acts on the operator shown: the one just inserted.
    dialogs.answers.push_back(true);
    QTest::mouseClick(s.btn_apagar, Qt::LeftButton);
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios WHERE user_id=:u", {{"u", bruno}}).toString(), "NÃO");
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios WHERE user_id=:u", {{"u", ana}}).toString(), "SIM");
}

TEST_F(UsersScreenTest, NovoLeavesTheSelectedOperatorOutOfReach)
{
    TF_usuarios& s = openUsers();
    const int ana = db->scalar("SELECT user_id FROM usuarios WHERE user_nome='ANA'").toInt();
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    QTest::mouseClick(s.btn_novo, Qt::LeftButton);
    dialogs.clear();
    dialogs.defaultAnswer = true;
    QTest::mouseClick(s.btn_apagar, Qt::LeftButton);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(db->scalar("SELECT ativo FROM usuarios WHERE user_id=:u", {{"u", ana}}).toString(), "SIM");

    // Cancelling the new operator shows the one selected before, and a save edits that one.
    QTest::mouseClick(s.btn_cancelar, Qt::LeftButton);
    EXPECT_EQ(s.USER_ID, ana);
    EXPECT_EQ(s.edt_usuario->text(), "ANA");
    s.txt_email->setText("ana@novo");
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(db->scalar("SELECT user_email FROM usuarios WHERE user_id=:u", {{"u", ana}}).toString(), "ana@novo");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios").toInt(), 1);
}

TEST_F(UsersScreenTest, EditingToALoginInUseIsRefused)
{
    TF_usuarios& s = openUsers();
    typeNew(s, "Caio", "caio", "C1");
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    s.edt_usuario->setText("CAIO");
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Nome de usuário inválido, escolha outro nome de usuário!");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios WHERE user_nome='CAIO'").toInt(), 1);
    // Keeping its own login is fine.
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Usuário alterado com sucesso");
}

TEST_F(UsersScreenTest, AnOperatorWithoutLoginOrFullNameIsRefused)
{
    TF_usuarios& s = openUsers();
    const struct {
        QString nome, login;
        QString message;
        QLineEdit* focus;
    } cases[] = {
        {"", "semnome", "Campo Nome completo é obrigatório.", s.txt_nomeCompleto},
        {"   ", "semnome", "Campo Nome completo é obrigatório.", s.txt_nomeCompleto},
        {"Sem Login", "", "Campo Login é obrigatório.", s.edt_usuario},
    };
    QApplication::setActiveWindow(main.get());
    for (const auto& c : cases) {
        typeNew(s, c.nome, c.login, "X1");
        EXPECT_EQ(dialogs.lastText(), c.message) << c.nome.toStdString() << "/" << c.login.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.focus) << c.message.toStdString();
        EXPECT_EQ(s.ACAO, "I");
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM usuarios").toInt(), 1);

    // An existing operator cannot lose them either.
    s.selecionaUsuario(rowOf(s.DBGrid1, 1, "ANA"));
    s.edt_usuario->clear();
    QTest::mouseClick(s.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Campo Login é obrigatório.");
    EXPECT_EQ(db->scalar("SELECT user_nome FROM usuarios").toString(), "ANA");
}

TEST_F(UsersScreenTest, EscClosesAndTheMainWindowHidesItsPanel)
{
    TF_usuarios& s = openUsers();
    EXPECT_EQ(main->activeButton(), main->btnUsuarios);
    QApplication::setActiveWindow(main.get());
    s.txt_email->setFocus();
    QTest::keyClick(s.txt_email, Qt::Key_Escape);
    settle();
    EXPECT_EQ(screens.instance("F_usuarios"), nullptr);
    EXPECT_FALSE(main->panelCentral->isVisible());
    EXPECT_TRUE(main->btnUsuarios->isFlat());
}

} // namespace
