/*
 * Pins the entry side of a sale down to the database rows it leaves. The first tests are plain
 * functions over values: the sale code made from a time, and the weighed label cut into a product
 * code and a value. The others run against a database holding one company, two operators and two
 * products. There iniciarVenda writes a header, adicionarItem and adicionarDiversos hang rows on
 * it through its code, and listar reads them back as totals. Many checks read the tables with SQL
 * of their own, so column names and the SIM/NÃO flags are part of what is fixed here.
 */
#include "data/migration.h"
#include "pdv/sale_entry.h"
#include "support/db_fixture.h"

#include <QSqlQuery>

namespace mercalo::pdv {
namespace {

using test::DbFixture;

// The code is year, month, day, hour, minute and second in two digits each, then the month once
// more: 24 05 01 15 33 08 and 05. Midnight in the second case shows that leading zeros are kept,
// so the length stays at 14. Its finest unit is the second, which is why two sales started
// together compute the same code.
TEST(CodigoVendaTest, YearMonthDayTimeAndMonthAgain)
{
    EXPECT_EQ(CodigoVenda(QDateTime(QDate(2024, 5, 1), QTime(15, 33, 8))), "24050115330805");
    EXPECT_EQ(CodigoVenda(QDateTime(QDate(2031, 12, 9), QTime(0, 0, 0))), "31120900000012");
}

// One shop name and barcode with the expected cut. The last two fields are compared only when
// split is true, so they carry no meaning in the rows that expect a refusal.
struct LabelCase {
    const char* empresa;
    const char* barcode;
    bool split;
    const char* code;
    const char* value;
};

TEST(WeighedLabelTest, ProfilesAndPrefixes)
{
    // In 2001234012345 the first seven digits are the code. The first three shops read all six
    // digits left as 012,345, while Orvant reads only five of them, 01,234, and ignores the last.
    // Caldera accepts labels starting with 201 as well as 200; Tremonte refuses 201.
    const LabelCase cases[] = {
        {"Tremonte", "2001234012345", true, "2001234", "012,345"},
        {"Tremonte II", "2001234012345", true, "2001234", "012,345"},
        {"Solvana", "2001234012345", true, "2001234", "012,345"},
        {"Tremonte", "2011234012345", false, "", ""},
        {"Caldera", "2011234012345", true, "2011234", "012,345"},
        {"Caldera", "2001234012345", true, "2001234", "012,345"},
        {"Orvant", "2001234012345", true, "2001234", "01,234"},
        {"tremonte", "2001234012345", false, "", ""}, // names compare case-sensitively
        {"Mercearia", "2001234012345", false, "", ""},
    };
    for (const LabelCase& c : cases) {
        const auto l =
            splitLabel(shopProfileFor(QString::fromUtf8(c.empresa)).etiquetaPesada, QString::fromLatin1(c.barcode));
        ASSERT_EQ(l.has_value(), c.split) << c.empresa << " " << c.barcode;
        if (l) {
            EXPECT_EQ(l->code, QString::fromLatin1(c.code)) << c.empresa;
            EXPECT_EQ(l->valueText, QString::fromLatin1(c.value)) << c.empresa;
        }
    }
}

// The quotient is rounded to four decimals, so 10 / 3 becomes 3.3333.
TEST(WeighedLabelTest, QuantityFromPriceToPay)
{
    // 12.345 to pay at 24.69 per kilo is half a kilo.
    EXPECT_DOUBLE_EQ(labelQuantity(LabelProfile::Prefix200, 12.345, 24.69), 0.5);
    EXPECT_DOUBLE_EQ(labelQuantity(LabelProfile::Prefix200, 10.0, 3.0), 3.3333);
    // Ties go to the even neighbour: 0.00125 x 10000 = 12.5 -> 12.
    EXPECT_DOUBLE_EQ(labelQuantity(LabelProfile::Prefix200, 0.125, 100.0), 0.0012);
    // This profile divides the other way round: 25 / 12.5 = 2, where Prefix200 would give 12.5 /
    // 25 = 0.5 for the same arguments.
    EXPECT_DOUBLE_EQ(labelQuantity(LabelProfile::Orvant, 12.5, 25.0), 2.0);
}

// The company, operators and products that the sale tests share. Tests refer to these rows by
// their fixed ids, so changing an id here breaks them.
class SaleEntryTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia')");
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
                 "(1, 'ANA', 'Ana', 1), (2, 'BIA', 'Bia', 1)");
        db->exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa) VALUES (1, 'CONSUMIDOR', 1)");
        // Price 20, term price 22, cost 15 and discount 1 all differ, so a value stored in the
        // wrong column shows up in the checks.
        db->exec("INSERT INTO produtos (pro_id, pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, "
                 "pro_desconto, pro_cod_empresa, pro_peso) VALUES "
                 "(10, 'ARROZ 5KG', '7891000000010', 20, 22, 15, 1, 1, 5),"
                 "(11, 'DIVERSOS', '1', 0, 0, 0, 0, 1, 0)");
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
    }
    // Reads the product again on each call, so a price updated between two calls reaches the
    // second one. It needs the barcode to match a row, since it takes the first hit without
    // looking at the size.
    Produto arroz() { return SaleEntry(*dm).buscaProduto("7891000000010", 1).at(0); }
    int count(const QString& sql, const QVariantMap& p = {}) { return db->scalar(sql, p).toInt(); }

    // Fixed, so that the code of a sale started now is known beforehand: 24050115330805, and
    // 24050115330905 one second later.
    QDateTime t0{QDate(2024, 5, 1), QTime(15, 33, 8)};
};

// The sixth column is the code itself, checked by the WHERE clause finding the row.
TEST_F(SaleEntryTest, StartWritesTheSixColumnsOfAnOpenSale)
{
    SaleEntry e(*dm);
    const QString code = e.iniciarVenda(QString(), t0, 1, 1);
    EXPECT_EQ(code, "24050115330805");
    QSqlQuery q = db->exec("SELECT ped_cliente, ped_usuario, ped_faturado, ped_fechado, ped_forma_pag "
                           "FROM pedidos WHERE ped_codigo = :c",
                           {{"c", code}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), "NÃO");
    EXPECT_EQ(q.value(3).toString(), "NÃO");
    EXPECT_EQ(q.value(4).toInt(), 1);
}

TEST_F(SaleEntryTest, TwoCountersInTheSameSecondGetTwoSales)
{
    test::ScriptedDialogs otherDialogs;
    Dm other(otherDialogs, clock, db->settingsDir(), "_other");
    SaleEntry a(*dm);
    SaleEntry b(other);
    const QString ca = a.iniciarVenda(QString(), t0, 1, 1);
    const QString cb = b.iniciarVenda(QString(), t0, 1, 2);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(cb.size(), 14);
    // The code of 15:33:08 is already taken by the first counter, so the second sale moves on to
    // the code of the next second, 24050115330905, and keeps the usual form.
    EXPECT_EQ(cb, CodigoVenda(t0.addSecs(1)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), 2);

    // Different quantities, 1 and 3, tell the two sales apart: an item written to the wrong one
    // would change both results.
    a.adicionarItem(ca, arroz(), 1, false, 1);
    b.adicionarItem(cb, arroz(), 3, false, 2);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_pedido = :c", {{"c", ca}}).toDouble(), 1);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT iten_qtd_float FROM itens WHERE iten_pedido = :c", {{"c", cb}}).toDouble(), 3);
}

// The first argument is the code the screen already holds. When that row is open and belongs to
// the same operator, it is returned as it is and no second header is written.
TEST_F(SaleEntryTest, SameCounterRestartInTheSameSecondKeepsItsOwnSale)
{
    SaleEntry e(*dm);
    const QString first = e.iniciarVenda(QString(), t0, 1, 1);
    EXPECT_EQ(e.iniciarVenda(first, t0, 1, 1), first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), 1);
}

TEST_F(SaleEntryTest, RestartNeverJoinsAnotherCountersOrAClosedSale)
{
    SaleEntry e(*dm);
    const QString code = CodigoVenda(t0);
    // The screen believes it holds `code`, but the row is another operator's.
    db->exec("INSERT INTO pedidos (ped_codigo, ped_usuario, ped_fechado) VALUES (:c, 2, 'NÃO')", {{"c", code}});
    const QString mine = e.iniciarVenda(code, t0, 1, 1);
    EXPECT_NE(mine, code);
    // And a sale of this operator closed within the same second is not reopened.
    db->exec("UPDATE pedidos SET ped_fechado = 'SIM' WHERE ped_codigo = :c", {{"c", mine}});
    // Started one second later because the sale in `mine` took that second's code when the first
    // was occupied. The start therefore meets its own closed row and has to step past it.
    const QString next = e.iniciarVenda(mine, t0.addSecs(1), 1, 1);
    EXPECT_NE(next, mine);
    // The closed sale and the new one. The row of operator 2 is not counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_usuario = 1"), 2);
}

TEST_F(SaleEntryTest, SameProductTwiceIsOneRowKeepingItsFirstPrice)
{
    SaleEntry e(*dm);
    const QString code = e.iniciarVenda(QString(), t0, 1, 1);
    e.adicionarItem(code, arroz(), 1, false, 1);
    db->exec("UPDATE produtos SET pro_preco = 30 WHERE pro_id = 10");
    e.adicionarItem(code, arroz(), 1, false, 1);
    QSqlQuery q = db->exec("SELECT iten_qtd_float, iten_preco, iten_valor_total, iten_seq, iten_preco_prazo, "
                           "iten_custo, iten_desconto, iten_usuario FROM itens WHERE iten_pedido = :c",
                           {{"c", code}});
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 2);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 20);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 38); // the line as it now stands: 2 x (20 - 1)
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 22);
    EXPECT_DOUBLE_EQ(q.value(5).toDouble(), 15);
    EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 1);
    EXPECT_EQ(q.value(7).toInt(), 1);
    EXPECT_FALSE(q.next());
}

TEST_F(SaleEntryTest, TermPriceAndSequence)
{
    SaleEntry e(*dm);
    const QString code = e.iniciarVenda(QString(), t0, 1, 1);
    const auto diversos = e.produtoDiversos(1);
    ASSERT_TRUE(diversos);
    e.adicionarDiversos(code, *diversos, 5, 1, 1);
    // The fourth argument selects the term price, 22 instead of 20. The unit discount is taken off
    // it all the same.
    e.adicionarItem(code, arroz(), 2, true, 1);
    QSqlQuery q = db->exec("SELECT iten_seq, iten_preco, iten_valor_total FROM itens WHERE iten_pedido = :c "
                           "ORDER BY iten_id",
                           {{"c", code}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 22);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 42); // the line's net value: 2 x (22 - 1)
}

TEST_F(SaleEntryTest, MiscellaneousRowsCarryTheirOwnValue)
{
    test::ScriptedDialogs otherDialogs;
    Dm other(otherDialogs, clock, db->settingsDir(), "_other");
    SaleEntry a(*dm);
    SaleEntry b(other);
    const QString ca = a.iniciarVenda(QString(), t0, 1, 1);
    const QString cb = b.iniciarVenda(QString(), t0, 1, 2);
    // Both counters read the product row before either wrote its value.
    const Produto da = *a.produtoDiversos(1);
    const Produto dbp = *b.produtoDiversos(1);
    a.adicionarDiversos(ca, da, 10.5, 1, 1);
    b.adicionarDiversos(cb, dbp, 20, 1, 2);
    a.adicionarDiversos(ca, da, 3, 2, 1);
    // 10.5 x 1 + 3 x 2. Miscellaneous entries of one sale are not merged, although they share a
    // product, because each has its own value.
    EXPECT_DOUBLE_EQ(a.listar(ca).totalDesconto, 16.5);
    EXPECT_DOUBLE_EQ(b.listar(cb).totalDesconto, 20);
    EXPECT_EQ(a.listar(ca).rows.size(), 2u);
    QSqlQuery p =
        db->exec("SELECT pro_preco, pro_preco_prazo, pro_custo, pro_desconto FROM produtos WHERE pro_id = 11");
    ASSERT_TRUE(p.next());
    // The shared product row keeps just the last value written, 3, after 10.5 and 20.
    EXPECT_DOUBLE_EQ(p.value(0).toDouble(), 3);
    EXPECT_DOUBLE_EQ(p.value(1).toDouble(), 3);
}

// For 1.5 units the net total is 1.5 x (20 - 1) = 28.5, while the gross 1.5 x 20 = 30 and the term
// total 1.5 x 22 = 33 leave the discount in.
TEST_F(SaleEntryTest, SaleViewTotals)
{
    SaleEntry e(*dm);
    const QString code = e.iniciarVenda(QString(), t0, 1, 1);
    EXPECT_TRUE(e.listar(code).rows.empty());
    e.adicionarItem(code, arroz(), 1.5, false, 1);
    const SaleView v = e.listar(code);
    ASSERT_EQ(v.rows.size(), 1u);
    EXPECT_EQ(v.rows[0].proNome, "ARROZ 5KG");
    EXPECT_DOUBLE_EQ(v.rows[0].f.valor_iten_desconto, 19);
    EXPECT_DOUBLE_EQ(v.totalDesconto, 28.5); // net of the 1.00 unit discount
    EXPECT_DOUBLE_EQ(v.totalBruto, 30);
    EXPECT_DOUBLE_EQ(v.totalPrazo, 33);
}

TEST_F(SaleEntryTest, TheListGivesTheNumberAfterTheLastItem)
{
    SaleEntry e(*dm);
    const QString code = e.iniciarVenda(QString(), t0, 1, 1);
    EXPECT_EQ(e.listar(code).proximoSeq, 1);
    e.adicionarItem(code, arroz(), 1, false, 1);
    EXPECT_EQ(e.listar(code).proximoSeq, 2);
    // The last item entered counts, not the highest number.
    db->exec("UPDATE itens SET iten_seq = 7 WHERE iten_pedido = :c", {{"c", code}});
    e.adicionarDiversos(code, *e.produtoDiversos(1), 5, 1, 1);
    db->exec("UPDATE itens SET iten_seq = 3 WHERE iten_pedido = :c AND iten_produto = 11", {{"c", code}});
    // The last row entered now has 3, so the next is 4. Going by the highest number, 7, would give
    // 8.
    EXPECT_EQ(e.listar(code).proximoSeq, 4);
}

// The call on a sale with items does nothing and raises no error, so a caller need not count the
// rows first.
TEST_F(SaleEntryTest, OnlyAnEmptyHeaderIsDeleted)
{
    SaleEntry e(*dm);
    const QString empty = e.iniciarVenda(QString(), t0, 1, 1);
    const QString full = e.iniciarVenda(QString(), t0.addSecs(5), 1, 1);
    e.adicionarItem(full, arroz(), 1, false, 1);
    e.excluirCabecalhoVazio(empty);
    e.excluirCabecalhoVazio(full);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :c", {{"c", empty}}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :c", {{"c", full}}), 1);
}

// Customer 6 exists but belongs to company 2. The typed text has to be an id as a whole: "5 OR
// 1=1" finds nobody even though customer 5 is there.
TEST_F(SaleEntryTest, CustomerLookupAndOpenSales)
{
    db->exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa) VALUES (5, 'JOANA', 1), (6, 'OUTRA', 2)");
    SaleEntry e(*dm);
    EXPECT_TRUE(e.cliente("5", 1));
    EXPECT_FALSE(e.cliente("6", 1));
    EXPECT_FALSE(e.cliente("5 OR 1=1", 1));
    EXPECT_FALSE(e.cliente("", 1));
    EXPECT_EQ(e.consumidor(1).value("cli_id").toInt(), 1);
    EXPECT_TRUE(e.consumidor(2).isEmpty());
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_fechado) VALUES ('A', 5, 'NÃO'), ('B', 5, 'SIM'), "
             "('C', 5, 'NÃO')");
    EXPECT_EQ(e.vendasAbertas(5), (QStringList{"A", "C"}));
}

// The same barcode in another company does not count as a second hit, and a code one digit short
// finds nothing. Two active products sharing a barcode are both returned, which leaves the choice
// to the caller.
TEST_F(SaleEntryTest, ProductLookupIsExactActiveAndOfTheCompany)
{
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_cod_empresa, pro_ativo) VALUES "
             "('INATIVO', '555', 1, 'NÃO'), ('OUTRA LOJA', '7891000000010', 2, 'SIM'), "
             "('DUPLO A', '777', 1, 'SIM'), ('DUPLO B', '777', 1, 'SIM')");
    SaleEntry e(*dm);
    EXPECT_EQ(e.buscaProduto("7891000000010", 1).size(), 1u);
    EXPECT_TRUE(e.buscaProduto("555", 1).empty());
    EXPECT_TRUE(e.buscaProduto("789100000001", 1).empty());
    EXPECT_EQ(e.buscaProduto("777", 1).size(), 2u);
}

class SaleCodeKeyTest : public DbFixture {};

// Two headers with the same code make a unique key impossible. The migration then has to finish
// without the key and without a message.
TEST_F(SaleCodeKeyTest, MigrationAddsTheUniqueKeyWhereTheDataAllows)
{
    auto hasKey = [this] {
        return db->scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                          "AND TABLE_NAME = 'pedidos' AND INDEX_NAME = 'uq_pedidos_codigo'")
                   .toInt()
               > 0;
    };
    EXPECT_TRUE(hasKey());
    db->forgetSchemaVersion();
    db->exec("ALTER TABLE pedidos DROP INDEX uq_pedidos_codigo");
    db->exec("INSERT INTO pedidos (ped_codigo) VALUES ('X'), ('X')");
    runMigration(db->db(), dialogs);
    EXPECT_FALSE(hasKey());
    EXPECT_TRUE(dialogs.messages.empty());
    db->exec("DELETE FROM pedidos");
    // The schema version is not forgotten again before this run: once the duplicates are gone, an
    // ordinary later run adds the key.
    runMigration(db->db(), dialogs);
    EXPECT_TRUE(hasKey());
}

} // namespace
} // namespace mercalo::pdv
