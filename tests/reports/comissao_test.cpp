/*
 * Checks which sale items count towards a seller's commission, what they are worth after discount,
 * and the percentage taken from their sum. Sales are written straight to the tables, then the
 * report functions are called without a screen.
 */
#include "reports/comissao.h"
#include "reports_fixture.h"

using namespace mercalo;
using namespace mercalo::reports;
using namespace mercalo::test;

namespace {

class ComissaoTest : public ReportsFixture {};

TEST_F(ComissaoTest, DiscountPerUnitAndPercentage)
{
    // The discount is per unit: 2 x (10.00 - 0.50) = 19.00, and 5 % of that is 0.95. Taken once
    // per line it would give 19.50.
    const QString v = addSale({}, {{arroz, 2, 10.0, 0.5}});
    const auto itens = itensVendedor(*dm, 1, "ANA", clock.today().addDays(-30), clock.today());
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens[0].iten_pedido, v);
    EXPECT_EQ(itens[0].pro_nome, "ARROZ TIPO 1 5KG");
    EXPECT_DOUBLE_EQ(itens[0].ValorVenda, 19.0);
    EXPECT_DOUBLE_EQ(totalVendas(itens), 19.0);
    EXPECT_DOUBLE_EQ(comissao(totalVendas(itens), 5.0), 0.95);
}

TEST_F(ComissaoTest, ItemsCountForWhoEnteredThemInClosedSalesOfThePeriod)
{
    // Ana's sale in which Bruno entered the beans.
    addSale({{}, 0, ana}, {{arroz, 1, 25.0}, {feijao, 2, 8.5, 0, 0, bruno}});
    addSale({{}, 0, ana, "NÃO", "NÃO"}, {{arroz, 1, 25.0}});           // open
    addSale({{}, 0, bruno, "NÃO", "NÃO"}, {{feijao, 1, 8.5}});         // parked
    addSale({clock.today().addDays(-31), 0, ana}, {{arroz, 4, 25.0}}); // before the period
    addSale({{}, 0, outraLoja}, {{arroz, 1, 25.0}});                   // other company

    const QDate de = clock.today().addDays(-30), ate = clock.today();
    // Only the rice of the first sale is left for Ana, as its beans belong to Bruno: 2 x 8.50 =
    // 17.00.
    EXPECT_DOUBLE_EQ(totalVendas(itensVendedor(*dm, 1, "ANA", de, ate)), 25.0);
    const auto bruno_ = itensVendedor(*dm, 1, "BRUNO", de, ate);
    ASSERT_EQ(bruno_.size(), 1);
    EXPECT_DOUBLE_EQ(bruno_[0].ValorVenda, 17.0);
    // Name and company must both match.
    EXPECT_TRUE(itensVendedor(*dm, 1, "CARLA", de, ate).isEmpty());
    EXPECT_TRUE(itensVendedor(*dm, 2, "ANA", de, ate).isEmpty());
}

} // namespace
