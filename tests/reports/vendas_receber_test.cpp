/*
 * Follows store credit from sale to settlement: customers' debts are searched, payments are taken
 * against them and the payment history is read back. A typical test records unpaid sales with
 * crediario(), pays with abater() and then compares the result code, the customer's stored figures
 * and the paid flag of the sales. What is owed comes from the open sales, while the amount already
 * paid is kept on the customer until the debt is settled. Later tests cover two connections paying
 * at once, figures that changed after a search, customers of another company and the upgrade of an
 * existing database.
 */
#include "reports/vendas_receber.h"
#include "reports_fixture.h"

#include "data/dm.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using namespace mercalo;
using namespace mercalo::reports;
using namespace mercalo::test;

namespace {

class ReceberTest : public ReportsFixture {
protected:
    // Records a sale that is unpaid by default and on store credit, form 2. The item price and the
    // credit amount both equal valor, so the sale's total and its debt agree. Passing "NÃO" or
    // another form produces sales that the debt search must ignore.
    QString crediario(int cli, double valor, const QString& fechado = QStringLiteral("SIM"), int forma = 2)
    {
        Venda v;
        v.cliente = cli;
        v.fechado = fechado;
        v.faturado = QStringLiteral("NÃO");
        v.forma = forma;
        v.crediario = valor;
        return addSale(v, {{arroz, 1, valor}});
    }
    QString faturado(const QString& codigo) const
    {
        return db->scalar("SELECT ped_faturado FROM pedidos WHERE ped_codigo = :c", {{"c", codigo}}).toString();
    }
    // The column name is put into the statement text because a bound parameter can stand for a
    // value but not for an identifier. Pass only fixed column names here; the customer id is bound
    // as usual.
    double coluna(const char* col, int cli) const
    {
        return db->scalar(QStringLiteral("SELECT %1 FROM clientes WHERE cli_id = :c").arg(col), {{"c", cli}})
            .toDouble();
    }
    // Pays as operator ana of company 1 at the clock's current time and leaves the form of payment
    // at its default. Tests that need another company, operator, connection or form call
    // abaterValor directly.
    Abatimento abater(int cli, double valor) { return abaterValor(*dm, 1, cli, valor, ana, clock.now()); }
};

// The customer's name is added to each message so that a failure tells which row was wrong.
void expectRow(const DevedorRow& r, double devedor, double pago, double saldo)
{
    EXPECT_DOUBLE_EQ(r.cli_valor_devedor, devedor) << r.cli_nome.toStdString();
    EXPECT_DOUBLE_EQ(r.cli_valor_pago, pago) << r.cli_nome.toStdString();
    EXPECT_DOUBLE_EQ(r.cli_saldo_devedor, saldo) << r.cli_nome.toStdString();
}

TEST_F(ReceberTest, PartialPaymentSurvivesTheRebuild)
{
    crediario(maria, 30.0);
    crediario(maria, 20.0);
    auto rows = pesquisarDevedores(*dm, 1, QString());
    ASSERT_EQ(rows.size(), 1);
    expectRow(rows[0], 50.0, 0.0, 50.0);
    EXPECT_DOUBLE_EQ(totalDevedor(rows), 50.0);

    // Paying 20.00 of 50.00 leaves the sales unpaid, so the next search still finds 50.00 owed.
    // The 20.00 must be kept apart from that sum, or the search would bring the balance back to
    // 50.00. totalDevedor adds up balances, not original debts, and so drops to 30.00.
    const Abatimento a = abater(maria, 20.0);
    EXPECT_EQ(a.resultado, AbaterResultado::Abatido);
    EXPECT_DOUBLE_EQ(a.saldo, 30.0);

    rows = pesquisarDevedores(*dm, 1, QString());
    ASSERT_EQ(rows.size(), 1);
    expectRow(rows[0], 50.0, 20.0, 30.0);
    EXPECT_DOUBLE_EQ(totalDevedor(rows), 30.0);
}

TEST_F(ReceberTest, PayingTheBalanceSettlesEveryOpenStoreCreditSale)
{
    const QString a = crediario(maria, 30.0);
    const QString b = crediario(maria, 20.0);
    const QString outro = crediario(jose, 15.0);
    pesquisarDevedores(*dm, 1, QString());
    ASSERT_EQ(abater(maria, 20.0).resultado, AbaterResultado::Abatido);
    // The earlier 20.00 leaves exactly 30.00, and an amount equal to the balance settles the
    // account instead of reducing it. Both of maria's sales become paid and her paid amount
    // returns to 0; if it stayed, it would be deducted again from her next debt. The sale of jose
    // must not be touched.
    const Abatimento r = abater(maria, 30.0);
    EXPECT_EQ(r.resultado, AbaterResultado::Quitado);
    EXPECT_EQ(faturado(a), "SIM");
    EXPECT_EQ(faturado(b), "SIM");
    EXPECT_EQ(faturado(outro), "NÃO");
    EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", maria), 0.0);
    const auto rows = pesquisarDevedores(*dm, 1, QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].cli_id, jose);
}

TEST_F(ReceberTest, RefusedAmountsChangeNothing)
{
    const QString a = crediario(maria, 30.0);
    pesquisarDevedores(*dm, 1, QString());
    // One cent above the balance is already too much, so the comparison may not round 30.01 down
    // to 30.00. Zero, a negative amount and a huge one must likewise leave the sales, the
    // customer's figures and the history unchanged.
    for (double v : {30.01, 0.0, -5.0, 1e12}) {
        const Abatimento r = abater(maria, v);
        EXPECT_NE(r.resultado, AbaterResultado::Abatido) << v;
        EXPECT_NE(r.resultado, AbaterResultado::Quitado) << v;
    }
    EXPECT_EQ(abater(maria, 30.01).resultado, AbaterResultado::Recusado);
    EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", maria), 0.0);
    EXPECT_DOUBLE_EQ(coluna("cli_saldo_devedor", maria), 30.0);
    EXPECT_EQ(faturado(a), "NÃO");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 0);
}

TEST_F(ReceberTest, OnlyActiveCustomersWithClosedStoreCreditSalesOfTheCompany)
{
    const int inativo = addCustomer("ANTONIO INATIVO", 1, "NÃO");
    const int estranho = addCustomer("MARIA DE OUTRA LOJA", 2);
    crediario(inativo, 10.0);
    crediario(estranho, 10.0);
    crediario(jose, 10.0, "NÃO");    // still open at the counter
    crediario(jose, 10.0, "SIM", 1); // paid in cash
    crediario(maria, 12.0);
    // Only maria meets all the conditions: the others fail on being inactive, on the company, on
    // the sale not being closed or on the form of payment. The name search finds "silva" in any
    // case and position, and treats a percent sign as an ordinary character.
    const auto rows = pesquisarDevedores(*dm, 1, QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].cli_id, maria);
    EXPECT_TRUE(pesquisarDevedores(*dm, 1, QStringLiteral("JOSE")).isEmpty());
    EXPECT_EQ(pesquisarDevedores(*dm, 1, QStringLiteral("silva")).size(), 1);
    EXPECT_TRUE(pesquisarDevedores(*dm, 1, QStringLiteral("%")).isEmpty());
}

TEST_F(ReceberTest, AtMostAHundredCustomers)
{
    for (int i = 0; i < 105; ++i)
        crediario(addCustomer(QStringLiteral("CLIENTE %1").arg(i, 3, 10, QChar('0'))), 1.0);
    const auto rows = pesquisarDevedores(*dm, 1, QStringLiteral("CLIENTE"));
    EXPECT_EQ(rows.size(), 100);
}

TEST_F(ReceberTest, PaymentIsRecordedWithOperatorAndTime)
{
    crediario(maria, 30.0);
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(16, 45, 12)));
    // No search comes first: the payment works out the balance itself, 30.00 - 12.50 = 17.50, and
    // stores it with the history entry. The time is set to the second so that any loss of
    // precision would show.
    const Abatimento a = abater(maria, 12.5);
    const auto hist = historicoPagamentos(*dm, 1, maria);
    ASSERT_EQ(hist.size(), 1);
    EXPECT_EQ(hist[0].id, a.pagamentoId);
    EXPECT_DOUBLE_EQ(hist[0].valor, 12.5);
    EXPECT_DOUBLE_EQ(hist[0].saldo, 17.5);
    EXPECT_EQ(hist[0].operador, "ANA");
    EXPECT_EQ(hist[0].data, QDate(2024, 3, 15));
    EXPECT_EQ(hist[0].hora, QTime(16, 45, 12));
    EXPECT_TRUE(historicoPagamentos(*dm, 2, maria).isEmpty());
}

// A second workstation pays for the same customer while our payment is not yet
// committed: it must wait and then build on our figure, not on what it read before.
TEST_F(ReceberTest, ConcurrentPaymentsAreBothKept)
{
    crediario(maria, 50.0);
    pesquisarDevedores(*dm, 1, QString());

    // -1 means the other payment has not finished and -2 that it ended in a database error; other
    // values are an AbaterResultado. The two flags make the order certain: connected first, then
    // released once our payment has been made but not committed.
    std::atomic<int> otherResult{-1};
    std::atomic<bool> ready{false}, go{false};
    // The other workstation is connected (and its start-up done) before our payment begins.
    std::thread otherWorkstation([&] {
        ScriptedDialogs otherDialogs;
        // A Qt SQL connection belongs to the thread that opens it, so this Dm is created,
        // connected and used inside the thread, under a name of its own.
        Dm other(otherDialogs, clock, db->settingsDir(), QStringLiteral("other"));
        other.conexao();
        ready = true;
        ready.notify_all();
        go.wait(false);
        try {
            otherResult = static_cast<int>(abaterValor(other, 1, maria, 15.0, bruno, clock.now()).resultado);
        } catch (const DbError&) {
            // An exception leaving the thread function would end the whole test program, so a
            // database error is turned into a value that the check after the join can report.
            otherResult = -2;
        }
    });
    ready.wait(false);
    bool otherWaited = false;
    dm->transaction([&] {
        ASSERT_EQ(abater(maria, 10.0).resultado, AbaterResultado::Abatido);
        go = true;
        go.notify_all();
        // Hold our transaction open until the other one waits on a lock (or has finished).
        for (int i = 0; i < 200 && otherResult == -1 && !otherWaited; ++i) {
            otherWaited =
                db->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                           "WHERE COMMAND IN ('Query', 'Execute') AND ID <> CONNECTION_ID() AND DB = DATABASE()")
                    .toInt()
                > 0;
            // The server tells of a waiting statement only when asked: a short pause between questions.
            if (!otherWaited)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(otherWaited);
    // The join has to come after the transaction has ended: the other payment waits for a lock
    // held by ours and could not finish while we were waiting for it inside.
    otherWorkstation.join();
    EXPECT_EQ(otherResult, static_cast<int>(AbaterResultado::Abatido));
    // 10.00 + 15.00 = 25.00 paid, leaving 25.00 of the 50.00. Had the second payment started from
    // the figure it could see before our commit, one of the two amounts would be lost.
    EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", maria), 25.0);
    EXPECT_DOUBLE_EQ(coluna("cli_saldo_devedor", maria), 25.0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 2);
}

// The balance is judged on the sales as committed, not on the figure of the last search.
TEST_F(ReceberTest, SettlementReadsTheCommittedFigures)
{
    const QString a = crediario(maria, 30.0);
    pesquisarDevedores(*dm, 1, QString());    // 30 owed
    const QString b = crediario(maria, 20.0); // closed at the counter after the search
    // 30.00 equals the balance of the last search, but 50.00 is owed by now. Judged on the old
    // figure this would settle the account and mark the second sale paid as well; judged on the
    // sales it is a partial payment that leaves 20.00.
    const Abatimento r = abater(maria, 30.0);
    EXPECT_EQ(r.resultado, AbaterResultado::Abatido);
    EXPECT_DOUBLE_EQ(r.saldo, 20.0);
    EXPECT_EQ(faturado(a), "NÃO");
    EXPECT_EQ(faturado(b), "NÃO");
    EXPECT_DOUBLE_EQ(coluna("cli_valor_devedor", maria), 50.0);
    EXPECT_DOUBLE_EQ(coluna("cli_saldo_devedor", maria), 20.0);
}

// A payment names the customer by id: one of another company is out of reach,
// whatever the amount, and its sales and figures stay as they were.
TEST_F(ReceberTest, AnotherCompanysCustomerIsNotPaidFor)
{
    const int alheio = addCustomer("CLIENTE DA OUTRA LOJA", 2);
    const QString venda = crediario(alheio, 40.0);
    // The amounts cover a partial payment, the exact balance and zero, so that no route,
    // settlement included, gets past the company check. A pagamentoId of 0 means that no payment
    // was recorded.
    for (double valor : {10.0, 40.0, 0.0}) {
        const Abatimento a = abater(alheio, valor);
        EXPECT_EQ(a.resultado, AbaterResultado::Invalido) << valor;
        EXPECT_EQ(a.pagamentoId, 0) << valor;
    }
    EXPECT_EQ(faturado(venda), "NÃO");
    EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", alheio), 0.0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 0);
    // Its own company takes the payment.
    EXPECT_EQ(abaterValor(*dm, 2, alheio, 10.0, ana, clock.now()).resultado, AbaterResultado::Abatido);
    EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", alheio), 10.0);
}

TEST_F(ReceberTest, PaymentKeepsItsFormOfPayment)
{
    crediario(maria, 30.0);
    // Form 2 is store credit itself, and a debt cannot be paid with more store credit, so the call
    // is refused before anything is recorded.
    EXPECT_EQ(abaterValor(*dm, 1, maria, 5.0, ana, clock.now(), 2).resultado, AbaterResultado::Invalido);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 0);
    const Abatimento a = abaterValor(*dm, 1, maria, 5.0, ana, clock.now(), 7);
    ASSERT_EQ(a.resultado, AbaterResultado::Abatido);
    ASSERT_EQ(abater(maria, 2.0).resultado, AbaterResultado::Abatido);
    const auto hist = historicoPagamentos(*dm, 1, maria);
    ASSERT_EQ(hist.size(), 2);
    EXPECT_EQ(db->scalar("SELECT forma FROM crediario_pagamentos WHERE id = :i", {{"i", a.pagamentoId}}).toInt(), 7);
    EXPECT_EQ(db->scalar("SELECT SUM(forma) FROM crediario_pagamentos").toInt(), 8); // the other one in cash (1)
}

// A payment made before one of the sales left the store credit (cancelled or
// paid again another way) leaves a balance of 0 or less: the remaining open
// sales are settled, whatever amount is typed, and no new payment is taken.
TEST_F(ReceberTest, BalanceAlreadyCoveredSettlesTheOpenSales)
{
    // In each case 30.00 and 20.00 are sold and a payment is made, then the 30.00 sale drops out
    // of the debt. With 20.00 paid the balance is 20.00 - 20.00 = 0; with 25.00 paid it is 20.00 -
    // 25.00 = -5.00.
    struct Caso {
        const char* nome;
        const char* mudanca; // what happens to the 30.00 sale after the payment
        double pagamento;
        double valor; // typed afterwards
    };
    const Caso casos[] = {
        {"cancelled, balance zero", "UPDATE pedidos SET ped_fechado = 'NÃO' WHERE ped_codigo = :c", 20.0, 0.0},
        {"cancelled, balance zero, amount typed", "UPDATE pedidos SET ped_fechado = 'NÃO' WHERE ped_codigo = :c", 20.0,
         5.0},
        {"re-paid in cash, balance negative",
         "UPDATE pedidos SET ped_forma_pag = 1, ped_crediario = 0 WHERE ped_codigo = :c", 25.0, 0.0},
        {"re-paid in cash, balance negative, amount typed",
         "UPDATE pedidos SET ped_forma_pag = 1, ped_crediario = 0 WHERE ped_codigo = :c", 25.0, 1.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db->exec("DELETE FROM crediario_pagamentos");
        db->exec("UPDATE clientes SET cli_valor_pago = 0, cli_valor_devedor = 0, cli_saldo_devedor = 0");
        // Sales of earlier rounds stay in the table, so they are marked paid before the new ones
        // are added; otherwise their amounts would join this round's debt.
        db->exec("UPDATE pedidos SET ped_faturado = 'SIM'");
        const QString sai = crediario(maria, 30.0);
        const QString fica = crediario(maria, 20.0);
        ASSERT_EQ(abater(maria, c.pagamento).resultado, AbaterResultado::Abatido);
        db->exec(QString::fromUtf8(c.mudanca), {{"c", sai}});
        const auto rows = pesquisarDevedores(*dm, 1, QString());
        // The customer stays in the list with nothing left to pay, because a sale is still open
        // and has to be settled from there.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_LE(rows[0].cli_saldo_devedor, 0.0);

        const Abatimento r = abater(maria, c.valor);
        EXPECT_EQ(r.resultado, AbaterResultado::Quitado);
        EXPECT_EQ(r.pagamentoId, 0);
        EXPECT_EQ(faturado(fica), "SIM");
        EXPECT_DOUBLE_EQ(coluna("cli_valor_pago", maria), 0.0);
        // The one row is the payment made at the start of the round; the settlement adds none.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM crediario_pagamentos").toInt(), 1);
        EXPECT_TRUE(pesquisarDevedores(*dm, 1, QString()).isEmpty());
    }
}

} // namespace

namespace {

// An existing database gets the payment history and the movements' indexes on its next connection.
TEST_F(ReceberTest, MigrationAddsPaymentHistoryAndIndexes)
{
    // The schema version is cleared so that the next connection runs the migration again. The
    // table and the indexes are dropped to imitate a database from before they existed, and a new
    // Dm is needed because the fixture's own is already connected.
    db->forgetSchemaVersion();
    db->exec("DROP TABLE crediario_pagamentos");
    db->exec("ALTER TABLE pedidos DROP KEY idx_pedidos_data_status");
    db->exec("ALTER TABLE itens DROP KEY idx_itens_pedido_valores");
    ScriptedDialogs d;
    Dm fresh(d, clock, db->settingsDir(), QStringLiteral("fresh"));
    fresh.conexao();
    EXPECT_TRUE(d.messages.empty());
    // STATISTICS holds one row per column of an index, so the expected 2, 6 and 5 are column
    // counts. An index rebuilt with a column missing fails here, and one that does not exist gives
    // 0.
    const auto indexCount = [&](const char* table, const char* index) {
        return db
            ->scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                     "AND TABLE_NAME = :t AND INDEX_NAME = :i",
                     {{"t", table}, {"i", index}})
            .toInt();
    };
    EXPECT_EQ(indexCount("crediario_pagamentos", "idx_crediario_pagamentos_cliente"), 2);
    EXPECT_EQ(indexCount("pedidos", "idx_pedidos_data_status"), 6);
    EXPECT_EQ(indexCount("itens", "idx_itens_pedido_valores"), 5);
    crediario(maria, 10.0);
    // The payment goes through the newly migrated connection, which shows that the recreated
    // history table can be written to and not merely that it exists.
    EXPECT_EQ(abaterValor(fresh, 1, maria, 4.0, ana, clock.now()).resultado, AbaterResultado::Abatido);
}

} // namespace
