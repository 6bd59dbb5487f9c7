// A new cash price queues a shelf label on the workstation that wrote it.
#include "../purchases/purchases_fixture.h"
#include "labels/label_queue.h"

namespace mercalo::test {
namespace {

// Adds products and reads back the label rows on top of the purchase fixture, whose importer, imp,
// also changes prices.
class PriceChangeTest : public PurchasesFixture {
protected:
    int produto(const QString& barra, double preco, int empresa = 1, const QString& ativo = "SIM")
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_preco, pro_cod_empresa, pro_ativo) "
                   "VALUES ('P', :b, :p, :e, :a)",
                   {{"b", barra}, {"p", preco}, {"e", empresa}, {"a", ativo}})
            .lastInsertId()
            .toInt();
    }
    // Lists the labels in the order they were written, each as product|company|workstation|mark.
    QStringList labels()
    {
        QStringList out;
        QSqlQuery q = db->exec("SELECT CONCAT_WS('|', eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) "
                               "FROM etiquetas ORDER BY eti_id");
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

TEST_F(PriceChangeTest, OnlyAPriceDifferentInCentsQueuesOneLabel)
{
    // Prices are compared in whole cents: 3 and 3.001 are both 300 and queue nothing, while 0 to
    // 0.01 is a change of one cent. A lower price counts like a higher one.
    const struct {
        double antes, depois;
        bool etiqueta;
    } cases[] = {{3, 3.5, true}, {3, 3.001, false}, {3, 2.99, true}, {3, 3, false}, {0, 0.01, true}};
    for (const auto& c : cases) {
        db->exec("DELETE FROM etiquetas");
        const int id = produto("111", c.antes);
        // The product still holds the old price and the new one is passed in, so the call belongs
        // before the product itself is updated.
        dm->transaction([&] { etiquetaSeMudouPreco(*dm, 1, "CAIXA1", id, c.depois); });
        EXPECT_EQ(labels(), c.etiqueta ? QStringList({QString("%1|1|CAIXA1|SIM").arg(id)}) : QStringList())
            << c.antes << " -> " << c.depois;
    }
    // Another company's product id is never queued under this company.
    db->exec("DELETE FROM etiquetas");
    const int outra = produto("222", 3, 2);
    etiquetaSeMudouPreco(*dm, 1, "CAIXA1", outra, 9);
    EXPECT_EQ(labels(), QStringList());
}

TEST_F(PriceChangeTest, SynchronisationQueuesTheProductsWhosePriceChanged)
{
    // The items below cost 2, and a 30 percent margin makes the new price 2.6. This product moves
    // from 2.0 to 2.6 and is the only one to get a label; the next already costs 2.6.
    const int mudou = produto("7891000315507", 2.0);
    produto("7896005800010", 2.6);
    // Shares the barcode but is inactive, so it must not get a label.
    produto("7891000315507", 2.0, 1, "NÃO");
    produto("7891000315507", 2.0, 2); // the same barcode in another company
    imp->estacaoEtiquetas = "CAIXA2";
    // The third item has a barcode that no product here carries, and it gets no label either.
    stage(nfeXml(chave(1), "1", {{"7891000315507", 1, 2}, {"7896005800010", 1, 2}, {"7898357410015", 1, 2}}));
    imp->PorcentagemGeral(30);
    imp->VerificaGtin();
    ASSERT_EQ(imp->MENSSAGEM, "Sincronização realizada com sucesso!");
    ASSERT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos WHERE pro_id = :i", {{"i", mudou}}).toDouble(), 2.6);
    EXPECT_EQ(labels(), QStringList({QString("%1|1|CAIXA2|SIM").arg(mudou)}));
}

TEST_F(PriceChangeTest, AFailedSynchronisationLeavesNoLabel)
{
    produto("7891000315507", 2.0);
    stage(nfeXml(chave(1), "1", {{"7891000315507", 1, 2}}));
    imp->PorcentagemGeral(30);
    // Stopped after the products were written: the whole run is undone, labels too.
    imp->passHook = [&](const QString& pass) {
        if (pass == "contas")
            imp->cancela();
    };
    imp->VerificaGtin();
    ASSERT_EQ(imp->MENSSAGEM, "Sincronização cancelada. Nada foi alterado.");
    // Labels are written inside the same transaction as the prices, so undoing the run removes
    // them too.
    EXPECT_EQ(labels(), QStringList());
}

} // namespace
} // namespace mercalo::test
