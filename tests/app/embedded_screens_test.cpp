#include "app_fixture.h"

#include "cash/ui/screens.h"
#include "catalogue/ui/screens.h"
#include "finance/ui/contas_pagar_screens.h"
#include "parties/ui/screens.h"
#include "platform/ui/screen_header.h"
#include "reports/ui/screens.h"

#include <QLabel>
#include <QPushButton>

using namespace mercalo;

namespace {

class EmbeddedScreensTest : public test::AppFixture {};

TEST_F(EmbeddedScreensTest, EveryEmbeddedScreenOpensUnderTheOneHeaderThatClosesIt)
{
    registerCompany();
    TF_inicial& m = createMain();
    registerCashScreens(*ctx);
    registerCatalogueScreens(*ctx);
    registerContasPagarScreens(*ctx);
    registerPartiesScreens(*ctx);
    registerReportsScreens(*ctx);
    login("ANA", "S1");
    dialogs.clear();

    struct Case {
        const char* screen;
        QString title;
    };
    const Case cases[] = {
        {"F_produtos", "Produtos"},
        {"F_clientes", "Clientes"},
        {"F_fornecedores", "Fornecedores"},
        {"F_usuarios", "Usuários"},
        {"F_cod_alteracao", "Código Alterações"},
        {"F_caixa", "Caixa"},
        {"F_contas_pagar", "Contas a Pagar"},
        {"F_vendasMovimentos", "Relatórios - Movimentação de Vendas"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.screen);
        ASSERT_EQ(screens.mode(name), ScreenMode::Embedded) << c.screen;
        QWidget* w = screens.open(name);
        settle();
        ASSERT_TRUE(w) << c.screen;
        EXPECT_EQ(w->parentWidget(), m.panelCentral) << c.screen;
        const auto headers = w->findChildren<ScreenHeader*>();
        ASSERT_EQ(headers.size(), 1) << c.screen;
        ScreenHeader* h = headers.front();
        EXPECT_EQ(h->parentWidget(), w) << c.screen;
        EXPECT_EQ(h->titleLabel()->text(), c.title) << c.screen;
        // The band sits on top of the screen, above every other visible part of it.
        EXPECT_TRUE(h->isVisible()) << c.screen;
        EXPECT_LE(h->geometry().top(), 12) << c.screen;
        EXPECT_EQ(w->findChild<QPushButton*>("btnFechar"), h->closeButton()) << c.screen;
        h->closeButton()->click();
        settle();
        EXPECT_FALSE(screens.instance(name)) << c.screen;
    }
}

} // namespace
