// The shop generator: what load tests and benchmarks build on must be a shop
// the program itself would accept.
#include "generator.h"
#include "platform/ean.h"
#include "support/db_fixture.h"

#include <QSqlQuery>

using namespace mercalo;

namespace {

class GeneratorTest : public test::DbFixture {};

TEST_F(GeneratorTest, BuildsAConsistentShop)
{
    bench::ShopSize size;
    size.companies = 2;
    size.products = 300;
    size.customers = 20;
    size.operators = 2;
    size.saleItems = 3000;
    size.payables = 10;
    size.days = 30;
    const auto shop = bench::generateShop(db->db(), size);
    ASSERT_EQ(shop.companies.size(), 2u);
    EXPECT_EQ(shop.saleItems, 3000);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens").toLongLong(), 3000);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos").toLongLong(), shop.sales);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'NÃO'").toLongLong(), shop.parkedSales);
    EXPECT_GT(shop.parkedSales, 0);
    EXPECT_GT(shop.creditSales, 0);
    // Cancelled sales left only their record; some lines were sold at a discount;
    // customers owing on store credit paid part of it, each payment recorded.
    EXPECT_GT(shop.cancelledSales, 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vendas_canceladas").toLongLong(), shop.cancelledSales);
    EXPECT_EQ(
        db->scalar("SELECT COUNT(*) FROM vendas_canceladas c JOIN pedidos p ON p.ped_codigo = c.canc_pedido").toInt(),
        0);
    EXPECT_GT(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_desconto > 0").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE ABS(iten_valor_total - "
                         "ROUND(iten_qtd_float * (iten_preco - iten_desconto), 2)) > 0.005")
                  .toInt(),
              0);
    EXPECT_GT(shop.creditPayments, 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toLongLong(), shop.creditPayments);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes WHERE ABS(cli_valor_devedor - cli_valor_pago - "
                         "cli_saldo_devedor) > 0.005")
                  .toInt(),
              0);
    EXPECT_GT(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_forma_pag = 2 AND ped_faturado = 'NÃO'").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 600);

    // Every barcode carries the check digit the program computes.
    QSqlQuery q = db->exec("SELECT pro_barra FROM produtos");
    while (q.next()) {
        const QString b = q.value(0).toString();
        ASSERT_EQ(b.size(), 13);
        EXPECT_EQ(b.right(1).toInt(), eanCheckDigit(b.left(12))) << b.toStdString();
    }
    // Each company's products are where the generator says, numbered like the barcodes.
    for (const auto& co : shop.companies)
        EXPECT_EQ(db->scalar("SELECT pro_barra FROM produtos WHERE pro_id = :id AND pro_cod_empresa = :e",
                             {{"id", co.firstProductId + 7}, {"e", co.id}})
                      .toString(),
                  bench::generatedBarcode(7));

    // A sale's total is the sum of its items; its items belong to its company.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos p WHERE ABS(p.ped_valor_total - (SELECT SUM(iten_valor_total) "
                         "FROM itens WHERE iten_pedido = p.ped_codigo)) > 0.005")
                  .toInt(),
              0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens JOIN pedidos ON ped_codigo = iten_pedido JOIN usuarios ON "
                         "user_id = ped_usuario JOIN produtos ON pro_id = iten_produto "
                         "WHERE pro_cod_empresa <> user_cod_empresa")
                  .toInt(),
              0);
    // Store-credit instalments add up to the sale; closed cash sales kept the total, the rest was change.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos p WHERE ped_forma_pag = 2 AND ABS(ped_valor_total - "
                         "(SELECT SUM(parc_valor) FROM parcelas WHERE parc_cod_carne = p.ped_codigo)) > 0.005")
                  .toInt(),
              0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'SIM' AND ped_forma_pag <> 2 AND "
                         "ABS(ped_dinheiro + ped_debito + ped_credito + ped_pix - ped_valor_total) > 0.005")
                  .toInt(),
              0);
    // Payables: the instalment count the header gives.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM contas_pagar c WHERE conta_qtd_parcelas <> (SELECT COUNT(*) FROM "
                         "contas_pagar_detalhe WHERE detalhe_conta_id = c.conta_id)")
                  .toInt(),
              0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM contas_pagar").toInt(), 20);
}

TEST_F(GeneratorTest, CheckDigitsOfKnownBarcodes)
{
    const struct {
        const char* twelve;
        int digit;
    } cases[] = {{"789100003110", 0}, {"400638133393", 1}, {"590123412345", 7}, {"000000000000", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(bench::ean13CheckDigit(QString::fromLatin1(c.twelve)), c.digit) << c.twelve;
}

} // namespace
