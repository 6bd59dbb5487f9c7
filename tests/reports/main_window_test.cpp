/*
 * Opens the sales movements from the main window's button and checks that the screen sits in the
 * central panel, takes over the function keys while it is open and gives them back when closed.
 * Both tests register a company and create the main window before logging in, grant access to the
 * screen by a row in acesso, and call settle() after each click so that queued opening and closing
 * is done before the checks.
 */
#include "app/app_fixture.h"

#include "app/ui/f_inicial.h"
#include "reports/ui/f_vendas_movimentos.h"
#include "reports/ui/screens.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace mercalo;

namespace {

class ReportsMainWindowTest : public test::AppFixture {};

TEST_F(ReportsMainWindowTest, RelatoriosOpensTheMovementsEmbeddedAndItsCloseButtonHidesThePanel)
{
    const int user = registerCompany();
    TF_inicial& m = createMain();
    registerReportsScreens(*ctx);
    login("ANA", "S1");
    // The form's id is looked up by name, so this grants nothing if forms has no such row. IGNORE
    // keeps an existing grant from raising an error.
    db->exec("INSERT IGNORE INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms "
             "WHERE form_nome = 'F_vendasMovimentos'",
             {{"u", user}});
    dialogs.clear();
    m.btnRelatorios->click();
    settle();
    auto* w = screens.instanceAs<TF_vendasMovimentos>("F_vendasMovimentos");
    ASSERT_TRUE(w) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(w->parentWidget(), m.panelCentral);
    EXPECT_TRUE(m.panelCentral->isVisible());
    EXPECT_TRUE(w->isVisible());
    w->btnFechar->click();
    settle();
    EXPECT_FALSE(screens.instance("F_vendasMovimentos"));
    EXPECT_FALSE(m.panelCentral->isVisible());
}

TEST_F(ReportsMainWindowTest, TheMovementsKeysWinWhileTheScreenIsOpenAndTheWindowsComeBackAfter)
{
    const int user = registerCompany();
    TF_inicial& m = createMain();
    registerReportsScreens(*ctx);
    login("ANA", "S1");
    db->exec("INSERT IGNORE INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms "
             "WHERE form_nome = 'F_vendasMovimentos'",
             {{"u", user}});
    QApplication::setActiveWindow(&m);
    // Qt delivers shortcuts by active window and focus, so the key presses below mean nothing
    // until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    const QString indisponivel = "Esta tela não está disponível nesta versão.";

    m.btnRelatorios->click();
    settle();
    auto* w = screens.instanceAs<TF_vendasMovimentos>("F_vendasMovimentos");
    ASSERT_TRUE(w);
    w->txt_buscarProduto->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->txt_buscarProduto);
    // Removes the rows logged so far, so the check below sees only what F8 wrote.
    db->exec("DELETE FROM log");
    dialogs.clear();
    QTest::keyClick(w->txt_buscarProduto, Qt::Key_F8); // "Alterar Venda", not "Contas a Pagar (F8)"
    settle();
    EXPECT_EQ(logRows(), QStringList{"Alterar venda"});
    EXPECT_EQ(dialogs.texts(), QStringList{"Seu caixa não foi aberto na data de hoje, precisa iniciar o caixa."});
    // A key the screen does not use is still the window's.
    QStringList keys;
    for (QAction* a : m.PopupMenu1->actions())
        keys << a->shortcut().toString();
    // Nine menu actions: the first eight have lost their shortcut while the screen is open, which
    // leaves eight commas before F9.
    EXPECT_EQ(keys.join(","), ",,,,,,,,F9");

    w->btnFechar->click();
    settle();
    ASSERT_FALSE(screens.instance("F_vendasMovimentos"));
    keys.clear();
    for (QAction* a : m.PopupMenu1->actions())
        keys << a->shortcut().toString();
    EXPECT_EQ(keys.join(","), "F1,F2,F3,F4,F5,F6,F7,F8,F9");
    db->exec("DELETE FROM log");
    dialogs.clear();
    QTest::keyClick(&m, Qt::Key_F8); // "Contas a Pagar (F8)" again: granted, not registered in this test
    settle();
    // This message and the empty log show that F8 no longer reaches the closed screen.
    EXPECT_EQ(dialogs.texts(), QStringList{indisponivel});
    EXPECT_EQ(logRows(), QStringList{});
}

} // namespace
