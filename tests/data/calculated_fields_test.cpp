#include "data/calculated_fields.h"
#include "support/db_fixture.h"

#include <gtest/gtest.h>

using namespace mercalo;

TEST(CalculatedFields, StockValueAndCashTotal)
{
    EXPECT_DOUBLE_EQ(proValorEstoque(3, 2.5), 7.5);
    EXPECT_DOUBLE_EQ(proValorEstoque(-2, 4), -8);
    // Only cheque payments: the register total is 0.
    EXPECT_DOUBLE_EQ(caixaTotal(0, 0, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(caixaTotal(10, 20, 30, 40, 50), 150);
}

TEST(CalculatedFields, SaleLine)
{
    SaleItemValues v;
    v.qtd = 2.5;
    v.preco = 10;
    v.precoPrazo = 12;
    v.custo = 6;
    v.desconto = 1;
    v.peso = 0.4;
    const SaleLineFields f = saleLineFields(v);
    EXPECT_DOUBLE_EQ(f.valor_iten_desconto, 9);
    EXPECT_DOUBLE_EQ(f.sub_total_desconto, 22.5);
    EXPECT_DOUBLE_EQ(f.subTotal, 25);
    EXPECT_DOUBLE_EQ(f.sub_total_recibo, 25 + 22.5);
    EXPECT_DOUBLE_EQ(f.iten_desconto_recibo, 2.5);
    EXPECT_DOUBLE_EQ(f.subTotalPrazo, 30);
    EXPECT_DOUBLE_EQ(f.peso_total, 1.0);
}

TEST(CalculatedFields, ReportLineProfitInFixedPoint)
{
    SaleItemValues v;
    v.qtd = 3;
    v.preco = 0.1 + 0.2; // 0.30000000000000004
    v.custo = 0.1;
    v.desconto = 0.05;
    const ReportLineFields f = reportLineFields(v);
    EXPECT_DOUBLE_EQ(f.iten_desconto_relatorio, 0.15000000000000002);
    // (0.2 rounded) x 3 = 0.6, minus 0.15 -> 0.45 exactly in four decimals
    EXPECT_DOUBLE_EQ(f.sub_total_liquido, 0.45);
    EXPECT_NEAR(f.subTotal, 0.75, 1e-12);

    SaleItemValues w;
    w.qtd = 1.333;
    w.preco = 9.99;
    w.custo = 5.555;
    // 4.435 x 1.333 = 5.911855 -> 5.9119
    EXPECT_DOUBLE_EQ(reportLineFields(w).sub_total_liquido, 5.9119);
}

class CalcModelTest : public test::DbFixture {};

TEST_F(CalcModelTest, ModelAddsSaleFieldsToEachRow)
{
    db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, iten_custo, "
             "iten_desconto) VALUES ('X', 1, 2, 5, 6, 3, 0.5)");
    CalcQueryModel model;
    model.addSaleLineFields();
    EXPECT_EQ(model.columnCount(), 0); // no query yet: no lone computed headers
    model.setQuery(dm->exec("SELECT * FROM itens"));
    ASSERT_EQ(model.rowCount(), 1);
    const QSqlRecord r = model.fullRecord(0);
    EXPECT_DOUBLE_EQ(r.value("sub_total_desconto").toDouble(), 9);
    EXPECT_DOUBLE_EQ(r.value("subTotal").toDouble(), 10);
    EXPECT_DOUBLE_EQ(model.data(model.index(0, model.fieldIndex("subTotalPrazo"))).toDouble(), 12);
    EXPECT_EQ(model.headerData(model.fieldIndex("peso_total"), Qt::Horizontal).toString(), "peso_total");
}
