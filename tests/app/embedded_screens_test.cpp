#include "app_fixture.h"

#include "cash/ui/screens.h"
#include "catalogue/ui/screens.h"
#include "finance/ui/contas_pagar_screens.h"
#include "parties/ui/screens.h"
#include "platform/ui/screen_header.h"
#include "reports/ui/screens.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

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

TEST_F(EmbeddedScreensTest, AScreenOpenedFromTheCounterGivesWayToTheNextOneAndTheWindowKeepsItsSize)
{
    registerCompany();
    TF_inicial& m = createMain(QSize(1024, 768)); // shown at 1280x768
    registerCashScreens(*ctx);
    registerPartiesScreens(*ctx);
    login("ANA", "S1");
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    settle();
    ASSERT_EQ(m.size(), QSize(1280, 768));
    dialogs.clear();

    // "Cad. Cliente" of the counter opens the customer screen through the registry.
    QWidget* clientes = screens.open("F_clientes");
    settle();
    ASSERT_TRUE(clientes);
    EXPECT_TRUE(m.panelCentral->isVisible());
    EXPECT_FALSE(m.Image1->isVisible());
    EXPECT_TRUE(clientes->isVisible());

    QTest::keyClick(&m, Qt::Key_F7);
    settle();
    QWidget* caixa = screens.instance("F_caixa");
    ASSERT_TRUE(caixa) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(caixa->isVisible());
    EXPECT_FALSE(clientes->isVisible()) << "one screen fills the panel at a time";
    EXPECT_EQ(m.size(), QSize(1280, 768));

    // Closing the screen in front empties the panel; the waiting one stays out of sight.
    caixa->close();
    settle();
    EXPECT_FALSE(m.panelCentral->isVisible());
    EXPECT_TRUE(m.Image1->isVisible());
    EXPECT_EQ(m.size(), QSize(1280, 768));
}

} // namespace
