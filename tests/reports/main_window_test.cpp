#include "app/app_fixture.h"

#include "app/ui/f_inicial.h"
#include "reports/ui/f_vendas_movimentos.h"
#include "reports/ui/screens.h"

#include <QPushButton>

using namespace mercalo;

namespace {

class ReportsMainWindowTest : public test::AppFixture {};

TEST_F(ReportsMainWindowTest, RelatoriosOpensTheMovementsEmbeddedAndItsCloseButtonHidesThePanel)
{
    const int user = registerCompany();
    TF_inicial& m = createMain();
    registerReportsScreens(*ctx);
    login("ANA", "S1");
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

} // namespace
