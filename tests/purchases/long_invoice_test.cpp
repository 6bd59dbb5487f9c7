// Invoices whose items go to the database many at a time: more items than one
// statement carries, barcodes the server counts as one, and no items at all.
#include "purchases_fixture.h"

namespace mercalo::test {
namespace {

class LongInvoiceTest : public PurchasesFixture {
protected:
    void syncAll(double markup)
    {
        imp->PorcentagemGeral(markup);
        imp->VerificaGtin();
        ASSERT_EQ(imp->MENSSAGEM, "Sincronização realizada com sucesso!");
    }
    static QString barcode(int i) { return QStringLiteral("789%1").arg(i, 10, 10, QChar(u'0')); }
};

TEST_F(LongInvoiceTest, EveryItemReachesItsOwnProductHistoryAndFiscalRow)
{
    constexpr int kItens = 250;
    QList<NfeItemSpec> items;
    QStringList codigos;
    for (int i = 1; i <= kItens; ++i) {
        items << NfeItemSpec{barcode(i), double(i), 2, i % 2 ? "00" : "60"};
        codigos << QStringLiteral("C%1").arg(i);
    }
    // Two barcodes the shop already sells and one the shared table already knows.
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', :b, 10, 1)",
             {{"b", barcode(50)}});
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('B', :b, 10, 1)",
             {{"b", barcode(150)}});
    db->exec("INSERT INTO dados_fiscais (fisc_codbarras, fisc_descricao) VALUES (:b, 'VELHO')", {{"b", barcode(220)}});
    stage(nfeXml(chave(1), "1", items, {{"001", "2024-04-10", 100}, {"002", "2024-05-10", 200}}));

    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(codigo ORDER BY id) FROM entradaXmlItens").toString(), codigos.join(','));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens WHERE qtd = CAST(SUBSTRING(codigo, 2) AS UNSIGNED) "
                    "AND ean = CONCAT('789', LPAD(SUBSTRING(codigo, 2), 10, '0'))"),
              kItens);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlPag"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dados_fiscais"), kItens);
    EXPECT_EQ(db->scalar("SELECT fisc_descricao FROM dados_fiscais WHERE fisc_codbarras=:b", {{"b", barcode(220)}})
                  .toString(),
              "PRODUTO 220");

    syncAll(50);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos"), kItens);
    // Each product holds its item's quantity (plus the 10 the two old ones had).
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_estoque = "
                    "CAST(SUBSTRING(pro_barra, 4) AS UNSIGNED) + IF(pro_id <= 2, 10, 0)"),
              kItens);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_csosn = IF(CAST(SUBSTRING(pro_barra, 4) AS UNSIGNED) % 2, "
                    "102, 500)"),
              kItens);
    // One history row per item, pointing at the product of that item's barcode.
    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico h JOIN produtos p ON p.pro_id = h.cod_produto "
                    "WHERE h.qtd = CAST(SUBSTRING(p.pro_barra, 4) AS UNSIGNED)"),
              kItens);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT cod_produto) FROM prod_historico"), kItens);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 0);
}

TEST_F(LongInvoiceTest, BarcodesTheServerCountsAsOneMakeOneProduct)
{
    struct Case {
        const char* name;
        QString first, second;
    } cases[] = {
        {"the same text", "7891000000011", "7891000000011"},
        {"letters in another case", "ABC000123", "abc000123"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t :
             {"produtos", "prod_historico", "dados_fiscais", "fornecedores", "contas_pagar", "contas_pagar_detalhe"})
            db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        ++n;
        stage(nfeXml(chave(n), QString::number(n),
                     {{c.first, 3, 2, "00", "UN"}, {"7891000000028", 1, 4}, {c.second, 2, 3, "60", "CX"}}));
        syncAll(50);
        QSqlQuery p =
            db->exec("SELECT pro_id, pro_barra, pro_estoque, pro_nome, pro_ref, pro_custo, pro_csosn FROM produtos "
                     "WHERE pro_barra = :b",
                     {{"b", c.first}});
        ASSERT_TRUE(p.next());
        const QVariant produto = p.value(0);
        EXPECT_EQ(p.value(1).toString(), c.first); // created by the first, updated by the second
        EXPECT_DOUBLE_EQ(p.value(2).toDouble(), 5);
        EXPECT_EQ(p.value(3).toString(), "PRODUTO 3");
        EXPECT_EQ(p.value(4).toString(), "CX");
        EXPECT_DOUBLE_EQ(p.value(5).toDouble(), 3);
        EXPECT_EQ(p.value(6).toInt(), 500);
        EXPECT_FALSE(p.next());
        EXPECT_EQ(count("SELECT COUNT(*) FROM produtos"), 2);
        EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(qtd + 0 ORDER BY cod) FROM prod_historico WHERE cod_produto = :p",
                             {{"p", produto}})
                      .toString(),
                  "3.000,2.000");
        QSqlQuery f = db->exec("SELECT fisc_codbarras, fisc_descricao, fisc_uni_medida, fisc_csosn FROM dados_fiscais "
                               "WHERE fisc_codbarras = :b",
                               {{"b", c.first}});
        ASSERT_TRUE(f.next());
        EXPECT_EQ(f.value(0).toString(), c.first);
        EXPECT_EQ(f.value(1).toString(), "PRODUTO 3");
        EXPECT_EQ(f.value(2).toString(), "CX");
        EXPECT_EQ(f.value(3).toString(), "500");
        EXPECT_FALSE(f.next());
    }
}

TEST_F(LongInvoiceTest, AnInvoiceWithoutItemsIsCarriedWithTheOthers)
{
    stage(nfeXml(chave(1), "1", {}, {{"001", "2024-04-10", 80}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXml"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 0);
    imp->VerificaGtin();
    EXPECT_EQ(imp->MENSSAGEM, "Não existem itens a serem sincornizados.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 0);

    stage(nfeXml(chave(2), "2", {{"7891000000011", 1, 2}}, {{"001", "2024-04-10", 2}}, "98765432000155"));
    syncAll(30);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM prod_historico"), 1);
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(nfe ORDER BY nfe) FROM contas_pagar").toString(), "1,2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM fornecedores"), 2);
    EXPECT_EQ(staged(), 0);
}

} // namespace
} // namespace mercalo::test
