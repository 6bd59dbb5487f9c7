/*
 * Exercises the sales movements queries against the fixture's database: the on-screen list, the
 * period totals, the report rows and the refresh of item costs, plus one date rule that needs no
 * database. A test records sales with addSale, narrows a filter built by filtro() and compares the
 * results with figures worked out by hand. The list and the totals receive the same filter, so
 * they must agree on which sales count even though the list stops at 100 rows. Sale dates and
 * filter dates both come from the fixture's clock, which keeps "today" the same on both sides.
 */
#include "reports/vendas_movimentos.h"
#include "reports_fixture.h"

#include <algorithm>

using namespace mercalo;
using namespace mercalo::reports;
using namespace mercalo::test;

namespace {

class MovimentosTest : public ReportsFixture {
protected:
    // An omitted or invalid date falls back to the clock's today, so filtro() covers one day and
    // filtro(x) runs from x to today. The preset is company 1 with closed and paid sales; tests
    // for other states overwrite those fields afterwards.
    MovimentosFiltro filtro(QDate de = {}, QDate ate = {}) const
    {
        MovimentosFiltro f;
        f.empresa = 1;
        f.de = de.isValid() ? de : clock.today();
        f.ate = ate.isValid() ? ate : clock.today();
        f.fechado = QStringLiteral("SIM");
        f.faturado = QStringLiteral("SIM");
        return f;
    }
};

TEST_F(MovimentosTest, ListsTheHundredHighestCodesWhileTotalsCoverEverySale)
{
    QStringList codigos;
    // The sales are spread over today and the two days before, 50 on each, so code order and date
    // order differ and the list has to follow the codes. Each sale brings 10.00 at a cost of 4.00:
    // 150 sales give 1500.00 in total and 900.00 in profit, while the 100 listed rows alone would
    // give 1000.00.
    for (int i = 0; i < 150; ++i)
        codigos << addSale({clock.today().addDays(-(i % 3))}, {{arroz, 1, 10.0, 0, 4.0}});
    std::sort(codigos.begin(), codigos.end(), std::greater<QString>());

    const auto rows = buscarVendas(*dm, filtro(clock.today().addDays(-2)));
    ASSERT_EQ(rows.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(rows[i].ped_codigo, codigos[i]) << i;

    const TotaisPeriodo t = totaisPeriodo(*dm, filtro(clock.today().addDays(-2)));
    EXPECT_DOUBLE_EQ(t.total, 1500.0);
    EXPECT_DOUBLE_EQ(t.lucro, 900.0);
}

TEST_F(MovimentosTest, DiscountPerUnitIsTakenFromEveryUnit)
{
    // The discount of 1.00 applies to each of the 3 units: 3 x (10.00 - 1.00) = 27.00, not 29.00.
    // Profit takes the unit cost off as well: 27.00 - 3 x 6.00 = 9.00.
    addSale({}, {{arroz, 3, 10.0, 1.0, 6.0}});
    const auto rows = buscarVendas(*dm, filtro());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].Total_Pedido, 27.0);
    EXPECT_EQ(rows[0].cliente, "CONSUMIDOR");
    EXPECT_EQ(rows[0].usuario, "ANA");
    const TotaisPeriodo t = totaisPeriodo(*dm, filtro());
    EXPECT_DOUBLE_EQ(t.total, 27.0);
    EXPECT_DOUBLE_EQ(t.lucro, 9.0);
}

TEST_F(MovimentosTest, OpenFilterListsOpenAndParkedUnpaidSales)
{
    const QString aberta = addSale({{}, 0, 0, "NÃO", "NÃO"}, {{arroz, 1, 10.0}});
    const QString estacionada = addSale({{}, maria, 0, "NÃO", "NÃO"}, {{feijao, 2, 8.5}});
    addSale({}, {{arroz, 1, 10.0}});                                              // closed and paid
    addSale({clock.today().addDays(-1), 0, 0, "NÃO", "NÃO"}, {{arroz, 1, 10.0}}); // outside the period
    // The name CONSUMIDOR also appears on company 1's sales, so a match on the customer's name
    // alone could not keep this sale out.
    const int estranho = addCustomer("CONSUMIDOR", 2);
    addSale({{}, estranho, outraLoja, "NÃO", "NÃO"}, {{arroz, 1, 10.0}}); // another company

    MovimentosFiltro f = filtro();
    f.fechado = f.faturado = QStringLiteral("NÃO");
    const auto rows = buscarVendas(*dm, f);
    QStringList codes;
    for (const auto& r : rows)
        codes << r.ped_codigo;
    // Higher codes come first, so the sale added later leads. The total is 10.00 + 2 x 8.50 =
    // 27.00, which shows that the totals leave out the same three sales as the list.
    EXPECT_EQ(codes, QStringList({estacionada, aberta}));
    EXPECT_DOUBLE_EQ(totaisPeriodo(*dm, f).total, 27.0);
}

TEST_F(MovimentosTest, FiltersByCustomerOperatorAndFiscalNote)
{
    addSale({{}, maria, ana, "SIM", "SIM", "SIM", 1, 20.0}, {{arroz, 2, 10.0}});
    addSale({{}, maria, bruno, "SIM", "SIM", "NÃO", 3, 0, 8.5}, {{feijao, 1, 8.5}});
    addSale({{}, jose, ana, "SIM", "SIM", "SIM", 7, 0, 0, 0, 5.0}, {{arroz, 1, 5.0}});

    // An empty text or an id of 0 means no restriction on that field. Customer and operator are
    // each given as a name together with the matching id, and restrictions combine: MARIA with
    // BRUNO leaves just the 8.50 sale.
    struct Case {
        const char* name;
        QString cliente;
        int clienteId;
        QString operador;
        int operadorId;
        QString nf;
        int rows;
        double total, dinheiro, credito, pix;
    } cases[] = {
        {"all", "", 0, "", 0, "", 3, 33.5, 20.0, 8.5, 5.0},
        {"customer", "MARIA DA SILVA", maria, "", 0, "", 2, 28.5, 20.0, 8.5, 0},
        {"operator", "", 0, "ANA", ana, "", 2, 25.0, 20.0, 0, 5.0},
        {"note", "", 0, "", 0, "NÃO", 1, 8.5, 0, 8.5, 0},
        {"customer and operator", "MARIA DA SILVA", maria, "BRUNO", bruno, "", 1, 8.5, 0, 8.5, 0},
    };
    for (const Case& c : cases) {
        MovimentosFiltro f = filtro();
        f.clienteNome = c.cliente;
        f.clienteId = c.clienteId;
        f.operadorNome = c.operador;
        f.operadorId = c.operadorId;
        f.nf = c.nf;
        EXPECT_EQ(buscarVendas(*dm, f).size(), c.rows) << c.name;
        const TotaisPeriodo t = totaisPeriodo(*dm, f);
        EXPECT_DOUBLE_EQ(t.total, c.total) << c.name;
        EXPECT_DOUBLE_EQ(t.dinheiro, c.dinheiro) << c.name;
        EXPECT_DOUBLE_EQ(t.credito, c.credito) << c.name;
        EXPECT_DOUBLE_EQ(t.pix, c.pix) << c.name;
    }
}

TEST_F(MovimentosTest, PaymentTotalsCountEachSaleOnceWhateverItsItems)
{
    // The payment is stored on the sale but the amounts on its items, so adding payments over
    // joined item rows would count 53.50 three times and give 160.50. Rice appears on two lines to
    // show that a repeated product is still summed line by line.
    addSale({{}, 0, 0, "SIM", "SIM", "", 1, 53.5}, {{arroz, 1, 25.0}, {feijao, 1, 8.5}, {arroz, 1, 20.0}});
    const TotaisPeriodo t = totaisPeriodo(*dm, filtro());
    EXPECT_DOUBLE_EQ(t.dinheiro, 53.5);
    EXPECT_DOUBLE_EQ(t.total, 53.5);
    EXPECT_DOUBLE_EQ(t.crediario, 0.0);
}

TEST_F(MovimentosTest, TypedTextReachesTheStatementsAsValues)
{
    addSale({{}, maria}, {{arroz, 1, 10.0}});
    MovimentosFiltro f = filtro();
    // The quotes have to arrive as part of the name being looked for. Pasted into the statement
    // text, the condition would become true for any row and the sale would be listed.
    f.clienteNome = QStringLiteral("x' OR '1'='1");
    EXPECT_TRUE(buscarVendas(*dm, f).isEmpty());
    f.clienteNome.clear();
    // A percent sign is matched as a literal character, which the product's name does not contain.
    // Taken as a wildcard it would match the rice line and return one row.
    f.produto = QStringLiteral("%");
    EXPECT_EQ(relatorioVendas(*dm, f, false).rowCount(), 0);
}

TEST_F(MovimentosTest, ReportRowsCarryTheLineFieldsAndFollowTheProductText)
{
    const QString v1 = addSale({}, {{arroz, 2, 25.0, 1.0, 10.0}, {feijao, 1, 8.5, 0, 4.0}});
    const QString v2 = addSale({}, {{feijao, 3, 8.5, 0, 4.0}});

    MovimentosFiltro f = filtro();
    const print::ReportData vendas = relatorioVendas(*dm, f, false);
    ASSERT_EQ(vendas.rowCount(), 3);
    // The report runs in ascending code order, the reverse of the on-screen list, with one row per
    // item. Row 0 is the rice line: 2 x (25.00 - 1.00) = 48.00, and less the cost of 2 x 10.00
    // that leaves 28.00.
    EXPECT_EQ(vendas.value(0, "ped_codigo").toString(), v1);
    EXPECT_EQ(vendas.value(2, "ped_codigo").toString(), v2);
    EXPECT_DOUBLE_EQ(vendas.value(0, "subTotal").toDouble(), 48.0);
    EXPECT_DOUBLE_EQ(vendas.value(0, "sub_total_liquido").toDouble(), 28.0);
    EXPECT_EQ(vendas.value(0, "forma_nome").toString(), "DINHEIRO");

    // The product text ignores case and selects lines, not whole sales: the first sale keeps its
    // bean line and loses its rice line, so two rows remain out of three.
    f.produto = QStringLiteral("feijao");
    const print::ReportData produtos = relatorioVendas(*dm, f, true);
    ASSERT_EQ(produtos.rowCount(), 2);
    EXPECT_EQ(produtos.value(0, "pro_nome").toString(), "FEIJAO CARIOCA 1KG");
    EXPECT_EQ(produtos.value(1, "pro_nome").toString(), "FEIJAO CARIOCA 1KG");
}

TEST_F(MovimentosTest, AtualizaValoresTakesEachProductsCurrentCost)
{
    // Both lines are sold with a cost of 1.00, which differs from either product's current cost,
    // so a line that was skipped would still show 1.00.
    addSale({}, {{arroz, 1, 25.0, 0, 1.0}, {feijao, 2, 8.5, 0, 1.0}});
    db->exec("UPDATE produtos SET pro_custo = 12.5 WHERE pro_id = :p", {{"p", arroz}});
    EXPECT_EQ(atualizaValores(*dm), 2);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_custo FROM itens WHERE iten_produto = :p", {{"p", arroz}}).toDouble(),
                     12.5);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_custo FROM itens WHERE iten_produto = :p", {{"p", feijao}}).toDouble(),
                     4.0);
}

// The rule takes both dates as arguments and reads neither clock nor database, hence a plain TEST
// without the fixture. Yesterday, tomorrow and a null date are all refused; only equality with
// today passes.
TEST(AlterarVendaRule, OnlyTodaysSales)
{
    const QDate hoje(2024, 3, 15);
    EXPECT_TRUE(alteravelHoje(hoje, hoje));
    EXPECT_FALSE(alteravelHoje(hoje.addDays(-1), hoje));
    EXPECT_FALSE(alteravelHoje(hoje.addDays(1), hoje));
    EXPECT_FALSE(alteravelHoje(QDate(), hoje));
}

} // namespace
