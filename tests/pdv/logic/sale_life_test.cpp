// The life of a sale across its moves: who may change it, the stock it takes
// exactly once, and totals that are the sums of their rounded lines.
#include "data/calculated_fields.h"
#include "data/money.h"
#include "pdv/parking.h"
#include "pdv/sale_changes.h"
#include "pdv/sale_entry.h"
#include "pdv/sale_life.h"
#include "sale_closing_fixture.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>
#include <random>

using namespace mercalo;
using namespace mercalo::pdv;

namespace {

// Identity of the second counter. A sale claimed under test::kCaixa is refused to calls that pass
// this one.
const QString kOutro = QStringLiteral("teste/2/outro-caixa");

// Adds a second counter to the closing fixture: `dm` and `other` work on the same tables, so a
// test can let one act on a sale the other holds. Both share the clock, and the tests use one
// session for both, which leaves the counter id to tell them apart.
class SaleLifeTest : public test::ClosingFixture {
protected:
    void SetUp() override
    {
        ClosingFixture::SetUp();
        other = std::make_unique<Dm>(otherDialogs, clock, db->settingsDir(), "_counter2");
    }
    void TearDown() override
    {
        // Released before the base tears down, because it was built on the fixture's clock and
        // settings directory.
        other.reset();
        ClosingFixture::TearDown();
    }

    // Builds the product from its current row. The term price is set equal to the cash price, and
    // the tests here add items with the term flag off.
    Produto produto(int id) const
    {
        QSqlQuery q = db->exec("SELECT pro_nome, pro_preco, pro_custo, pro_desconto FROM produtos WHERE pro_id = :p",
                               {{"p", id}});
        q.next();
        Produto p;
        p.id = id;
        p.nome = q.value(0).toString();
        p.preco = p.precoPrazo = q.value(1).toDouble();
        p.custo = q.value(2).toDouble();
        p.desconto = q.value(3).toDouble();
        return p;
    }

    // telaTotal is what the screen shows. Parking works out its own total from the lines, so most
    // tests leave it at 0.
    AguardarInput parkInput(const QString& codigo, const QString& counter, double telaTotal = 0) const
    {
        AguardarInput in;
        in.codigoVenda = codigo;
        in.cliente = cliente;
        in.clienteNome = "MARIA DA SILVA";
        in.formaNome = "DINHEIRO";
        in.total = telaTotal;
        in.counter = counter;
        return in;
    }

    // Pays exactly in cash: the same amount is passed as the total and as the cash part, so no
    // change arises. The receipt is switched off to keep printing out of the result.
    pdv::ClosingInput cashInput(const QString& codigo, double dinheiro) const
    {
        pdv::ClosingInput in = input(codigo, cliente, dinheiro, {dinheiro, 0, 0, 0, 0});
        in.recibo = ReceiptChoice::Nao;
        return in;
    }

    QString fechado(const QString& codigo) const
    {
        return db->scalar("SELECT ped_fechado FROM pedidos WHERE ped_codigo = :c", {{"c", codigo}}).toString();
    }

    // Declared before `other`, which is built on it, so it is destroyed after it.
    test::ScriptedDialogs otherDialogs;
    std::unique_ptr<Dm> other;
};

// The shelf starts with 40, so one closing of two units leaves 38, and 38 must remain after each
// later attempt. The rows remember what was already taken, and a repeated closing takes the
// difference alone, here nothing.
TEST_F(SaleLifeTest, AClosedSaleIsNeitherParkedNorQuotedAndItsStockIsTakenOnce)
{
    const QString codigo = openSale(cliente, {{arroz, 2, 25.0}});
    pdv::ClosingInput in = cashInput(codigo, 50);
    in.emitirNota = true;
    fiscal.succeed = false; // the fiscal document fails: the closed sale stays on the screen
    const pdv::ClosingOutcome out = close(in);
    ASSERT_TRUE(out.closed);
    EXPECT_FALSE(out.reset);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);

    // "Aguardar" and "Orçamento" must not reopen it.
    EXPECT_THROW(Aguardar(*dm, session, parkInput(codigo, test::kCaixa, 50)), SaleRefused);
    QuoteRequest q{codigo, cliente, {50, 0, 0, 0, 0}, 0, "DINHEIRO", "50,00", reportsDir, test::kCaixa};
    EXPECT_FALSE(Orcamento(*dm, session, q, output).previewed);
    EXPECT_TRUE(dialogs.lastText().contains("já está fechada")) << dialogs.lastText().toStdString();
    EXPECT_EQ(fechado(codigo), "SIM");

    // Closing it again (a second try at its document) takes nothing more.
    fiscal.succeed = true;
    ASSERT_TRUE(close(in).reset);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    // The failed attempt and the repeated one: closing again does run the fiscal document again,
    // though it leaves the stock alone.
    EXPECT_EQ(fiscal.runs.size(), 2u);
}

TEST_F(SaleLifeTest, ASaleIsHeldByOneCounterAndTheOtherCanNeitherChangeNorCancelIt)
{
    const QString codigo = openSale(cliente, {{arroz, 1, 25.0}});
    ASSERT_EQ(Aguardar(*dm, session, parkInput(codigo, test::kCaixa)).kind, AguardarOutcome::Parked);

    // Counter A takes the parked sale up; B cannot take it any more.
    EXPECT_FALSE(claimSale(*dm, codigo, test::kCaixa));
    EXPECT_THROW(claimSale(*other, codigo, kOutro), SaleRefused);

    // Each way of changing the sale checks the holder by itself, so adding, removing, discounting
    // and cancelling are tried one by one.
    SaleEntry b(*other, kOutro);
    const int item = db->scalar("SELECT iten_id FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt();
    EXPECT_THROW(b.adicionarItem(codigo, produto(feijao), 1, false, operador), SaleRefused);
    EXPECT_THROW(RemoverQuantidadeItem(*other, codigo, item, "1", kOutro), SaleRefused);
    EXPECT_THROW(DescontoRateio(*other, codigo, 10, kOutro), SaleRefused);
    EXPECT_THROW(CancelarVendaAtual(*other, codigo, kOutro), SaleRefused);

    // A closes and moves on; B, still showing the sale, cannot cancel the paid sale.
    ASSERT_TRUE(close(cashInput(codigo, 25)).closed);
    // With the hold gone, ownership can no longer be the reason for the refusal. What stops the
    // cancellation now is that the sale is closed and this counter has not claimed it.
    releaseSale(*dm, codigo, test::kCaixa);
    // Caught by hand to read the text. EXPECT_THROW would also pass on a refusal that names
    // another holder.
    try {
        CancelarVendaAtual(*other, codigo, kOutro);
        ADD_FAILURE() << "a closed sale held by nobody was cancelled";
    } catch (const SaleRefused& e) {
        EXPECT_TRUE(e.text().contains("já está fechada")) << e.text().toStdString();
    }
    EXPECT_EQ(fechado(codigo), "SIM");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt(), 1);
    EXPECT_DOUBLE_EQ(stock(arroz), 39);
}

// Follows one product from 96 units: the sale takes 4 (92), one is added (91), two come back (93),
// and cancelling returns the last 3 (96). Each row keeps the quantity already taken, so a closing
// moves only the difference.
TEST_F(SaleLifeTest, AlteringAClosedSaleTakesWhatIsAddedAndGivesBackWhatIsRemoved)
{
    const int leite = addProduct("LEITE INTEGRAL 1L", 5.0, 96);
    const QString codigo = openSale(consumidor, {{leite, 4, 5.0}});
    ASSERT_TRUE(close(cashInput(codigo, 20)).closed);
    releaseSale(*dm, codigo, test::kCaixa);
    EXPECT_DOUBLE_EQ(stock(leite), 92);

    // "Alterar Venda": the counter claims the closed sale and adds a unit.
    EXPECT_TRUE(claimSale(*dm, codigo, test::kCaixa));
    SaleEntry a(*dm, test::kCaixa);
    a.adicionarItem(codigo, produto(leite), 1, false, operador);
    // The sale now holds 5 units, of which 4 were taken at the first closing, so this one takes 1.
    // Taking all 5 again would leave 87.
    ASSERT_TRUE(close(cashInput(codigo, 25)).closed);
    EXPECT_DOUBLE_EQ(stock(leite), 91);

    // Altered again: two units leave the sale, back in stock at once, and a re-close keeps it so.
    EXPECT_TRUE(claimSale(*dm, codigo, test::kCaixa));
    const int item = db->scalar("SELECT iten_id FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt();
    // Of the 5 units 3 remain, hence the 15,00 of the next closing. The removal lowers both the
    // quantity and the amount taken, so that closing finds nothing to move.
    ASSERT_EQ(RemoverQuantidadeItem(*dm, codigo, item, "2", test::kCaixa).kind, RemovalOutcome::Removed);
    EXPECT_DOUBLE_EQ(stock(leite), 93);
    ASSERT_TRUE(close(cashInput(codigo, 15)).closed);
    EXPECT_DOUBLE_EQ(stock(leite), 93);

    EXPECT_TRUE(claimSale(*dm, codigo, test::kCaixa));
    // Cancelling a closed sale is allowed to the counter that has claimed it, and it returns the 3
    // units still taken.
    ASSERT_TRUE(CancelarVendaAtual(*dm, codigo, test::kCaixa).cancelled);
    EXPECT_DOUBLE_EQ(stock(leite), 96);
}

TEST_F(SaleLifeTest, AnAuthorisedDiscountCoversOnlyTheUnitsItWasGivenOn)
{
    const QString codigo = openSale(consumidor, {});
    SaleEntry a(*dm, test::kCaixa);
    a.adicionarItem(codigo, produto(arroz), 1, false, operador);
    // Ten per cent of 25,00 is 2,50, so the line falls to 22,50.
    ASSERT_TRUE(DescontoRateio(*dm, codigo, 10, test::kCaixa));
    EXPECT_DOUBLE_EQ(saleTotal(*dm, codigo), 22.50);

    // The same product scanned again: a row of its own, at full price.
    a.adicionarItem(codigo, produto(arroz), 1, false, operador);
    // Merging would spread the 2,50 per unit over both units and give 45,00. With a separate row
    // the total is 22,50 + 25,00 = 47,50.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt(), 2);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT SUM(iten_qtd_float * iten_desconto) FROM itens").toDouble(), 2.50);
    EXPECT_DOUBLE_EQ(saleTotal(*dm, codigo), 47.50);

    // Without an authorised discount the scan still adds to the row.
    a.adicionarItem(codigo, produto(feijao), 1, false, operador);
    a.adicionarItem(codigo, produto(feijao), 2, false, operador);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt(), 3);
    // One row of 1 + 2 units: 3 x 8,50.
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT iten_valor_total FROM itens WHERE iten_produto = :p", {{"p", feijao}}).toDouble(), 25.50);
}

TEST_F(SaleLifeTest, AFailedReceiptLeavesTheSaleClosedOffersAReprintAndMovesOn)
{
    const QString codigo = openSale(consumidor, {{feijao, 2, 8.5}});
    // A directory without report templates makes the printing fail each time.
    QTemporaryDir semModelos;
    pdv::ClosingInput in = cashInput(codigo, 17);
    in.recibo = ReceiptChoice::Imprimir;
    in.reportsDir = semModelos.path();
    dialogs.answers = {true, false}; // print again once, then give up
    const pdv::ClosingOutcome out = close(in);
    EXPECT_TRUE(out.closed);
    // Unlike a failed fiscal document, which keeps the sale on the screen, a receipt given up on
    // lets the counter move to the next sale.
    EXPECT_TRUE(out.reset);
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(dialogs.questions.at(0).startsWith("A venda foi fechada, mas o recibo não foi impresso"))
        << dialogs.questions.at(0).toStdString();
    EXPECT_EQ(fechado(codigo), "SIM");
    EXPECT_DOUBLE_EQ(stock(feijao), 28);
}

TEST_F(SaleLifeTest, ParkingStoresTheTotalOfTheLinesAfterTheirDiscounts)
{
    const QString codigo = openSale(cliente, {{arroz, 2, 25.0, 2.5}});
    // The screen still shows the gross 50,00 of a sale just taken up.
    ASSERT_EQ(Aguardar(*dm, session, parkInput(codigo, test::kCaixa, 50)).kind, AguardarOutcome::Parked);
    // 2 x (25,00 - 2,50) = 45,00, not the 50,00 handed in from the screen.
    EXPECT_DOUBLE_EQ(header(codigo).value("ped_valor_total").toDouble(), 45.0);
    // Parking also gives up the hold, so that any counter can take the sale up later.
    EXPECT_TRUE(header(codigo).value("ped_em_uso").isNull());
}

// One way of paying a sale of 10,00. The last two fields are compared only when the sale is
// expected to close.
struct OverpayCase {
    // Also becomes the end of the test's name, where googletest accepts letters, digits and
    // underscores, and no two cases may share one.
    const char* name;
    // In the order cash, debit, credit, store credit, pix.
    pdv::Payments pagamentos;
    bool fecha;
    double dinheiroGravado;
    double troco;
};
// googletest finds this by argument lookup and prints the name of the case; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const OverpayCase& c, std::ostream* os)
{
    *os << c.name;
}

class OverpayTest : public SaleLifeTest, public ::testing::WithParamInterface<OverpayCase> {};

TEST_P(OverpayTest, ChangeComesOnlyFromCash)
{
    const OverpayCase& c = GetParam();
    const QString codigo = openSale(cliente, {{feijao, 1, 8.5}, {arroz, 0.06, 25.0}}); // 8,50 + 1,50
    db->exec("UPDATE clientes SET cli_vencimento = '2030-01-01'");
    pdv::ClosingInput in = input(codigo, cliente, 10, c.pagamentos);
    in.recibo = ReceiptChoice::Nao;
    const pdv::ClosingOutcome out = close(in);
    EXPECT_EQ(out.closed, c.fecha);
    EXPECT_EQ(fechado(codigo), c.fecha ? "SIM" : "NÃO");
    if (c.fecha) {
        // The cash stored is what stays in the drawer. With 50 in cash and 5 by debit for a sale
        // of 10, the change is 45 and the stored cash 50 - 45 = 5, so the stored payments add up
        // to the total again.
        EXPECT_DOUBLE_EQ(header(codigo).value("ped_dinheiro").toDouble(), c.dinheiroGravado);
        EXPECT_DOUBLE_EQ(header(codigo).value("ped_troco").toDouble(), c.troco);
    } else {
        EXPECT_TRUE(dialogs.lastText().contains("troco só em dinheiro")) << dialogs.lastText().toStdString();
        // A refused payment must leave the stock as it was, so the check has to come before
        // anything is taken.
        EXPECT_DOUBLE_EQ(stock(feijao), 30);
    }
}

// The limit is exact: debit for the full 10 closes, while credit for 10,01 is one cent too much.
// Only the case with cash may go above the total.
INSTANTIATE_TEST_SUITE_P(Cases, OverpayTest,
                         ::testing::Values(OverpayCase{"DebitAboveTheTotal", {0, 50, 0, 0, 0}, false, 0, 0},
                                           OverpayCase{"CreditOneCentAbove", {0, 0, 10.01, 0, 0}, false, 0, 0},
                                           OverpayCase{"PixAbove", {0, 0, 0, 0, 11}, false, 0, 0},
                                           OverpayCase{"StoreCreditAbove", {0, 0, 0, 20, 0}, false, 0, 0},
                                           OverpayCase{"DebitExactly", {0, 10, 0, 0, 0}, true, 0, 0},
                                           OverpayCase{"CardPartAndCashWithChange", {50, 5, 0, 0, 0}, true, 5, 45}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaleLifeTest, EveryTotalIsTheSumOfItsLinesRoundedOnce)
{
    const int mussarela = addProduct("MUSSARELA KG", 24.69, 10);
    const QString codigo = openSale(consumidor, {{mussarela, 0.5, 24.69}, {mussarela, 0.5, 24.69}});
    // 0,5 x 24,69 = 12,345: each line is 12,34 and the sale is their sum.
    const print::ReportData view = saleView(*dm, codigo);
    ASSERT_EQ(view.rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_DOUBLE_EQ(view.value(r, "sub_total_desconto").toDouble(), 12.34);
    // Adding first and rounding afterwards would give 24,69, one cent more than the lines shown to
    // the customer. View, stored header and stored rows must all agree on 24,68.
    EXPECT_DOUBLE_EQ(saleTotal(*dm, codigo), 24.68);
    ASSERT_TRUE(close(cashInput(codigo, 24.68)).closed);
    EXPECT_DOUBLE_EQ(header(codigo).value("ped_valor_total").toDouble(), 24.68);
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT SUM(iten_valor_total) FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toDouble(),
        24.68);
}

// Random moves of two counters over a few products: after every step the
// stock equals the initial stock minus what closed sales hold, and every
// closed sale's total is the sum of its rounded lines and of its payments.
TEST_F(SaleLifeTest, RandomMovesOfTwoCountersKeepStockAndTotalsRight)
{
    // Four products; the pick(4) below depends on that number.
    const std::vector<int> produtos{arroz, feijao, queijo, addProduct("AZEITE 500ML", 32.9, 20)};
    std::map<int, double> inicial;
    for (int p : produtos)
        inicial[p] = stock(p);
    // A counter as the walk sees it. An empty `venda` means there is no sale on its screen, and it
    // must be cleared whenever the counter lets a sale go.
    struct Counter {
        Dm* dm;
        QString id;
        std::unique_ptr<SaleEntry> entry;
        QString venda;
    };
    Counter counters[2] = {{dm.get(), test::kCaixa, std::make_unique<SaleEntry>(*dm, test::kCaixa), {}},
                           {other.get(), kOutro, std::make_unique<SaleEntry>(*other, kOutro), {}}};
    // The fractions bring in lines that do not come out in whole cents. The pick(5) calls depend
    // on the length of this array.
    const double qtds[] = {1, 2, 0.5, 0.333, 1.25};
    // The seed is fixed so that a failing step can be reached again.
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // The condition is pasted into the statement as SQL. The order by id keeps the list stable,
    // without which the same random number could choose another sale.
    auto codes = [&](const char* where) {
        QStringList out;
        QSqlQuery q = db->exec(QString("SELECT ped_codigo FROM pedidos WHERE %1 ORDER BY ped_id").arg(where));
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    int closes = 0, refusals = 0;

    for (int step = 0; step < 400; ++step) {
        Counter& c = counters[pick(2)];
        Counter& o = &c == &counters[0] ? counters[1] : counters[0];
        // Sale codes have a resolution of one second, so each step gets a second of its own.
        clock.set(clock.now().addSecs(1));
        // Weights the moves: 0 to 2 add an item, 3 to 8 are one move each, and 9 and 10 act on the
        // other counter's sale.
        const int move = pick(11);
        SCOPED_TRACE(
            QString("step %1 move %2 counter %3 sale %4").arg(step).arg(move).arg(c.id, c.venda).toStdString());
        // A refusal is a normal result of a random move. The checks after the catch still run, so
        // a refused move that left half its work behind is found.
        try {
            // The moves 0 to 8 need a sale, so a counter without one opens it instead. Moves 9 and
            // 10 go on, since they need only the other counter's sale.
            if (c.venda.isEmpty() && move < 9) {
                c.venda = c.entry->iniciarVenda(QString(), clock.now(), cliente, operador);
                continue;
            }
            switch (move) {
            case 0:
            case 1:
            case 2:
                c.entry->adicionarItem(c.venda, produto(produtos[pick(4)]), qtds[pick(5)], false, operador);
                break;
            case 3: {
                const SaleView v = c.entry->listar(c.venda);
                // The quantity is passed as text, as typed on the screen. Three decimals are
                // needed to carry 0.333 unchanged.
                if (!v.rows.empty())
                    RemoverQuantidadeItem(*c.dm, c.venda, v.rows[pick(int(v.rows.size()))].itenId,
                                          money::formatNumber(qtds[pick(5)], 3), c.id);
                break;
            }
            case 4:
                DescontoRateio(*c.dm, c.venda, 5, c.id);
                break;
            case 5:
                if (Aguardar(*c.dm, session, parkInput(c.venda, c.id)).kind == AguardarOutcome::Parked)
                    c.venda.clear();
                break;
            case 6: {
                const double total = saleTotal(*c.dm, c.venda);
                pdv::ClosingInput in = cashInput(c.venda, total);
                // cashInput takes no counter, so it is set here; otherwise the closing would not
                // run under the id of the counter that holds the sale.
                in.counter = c.id;
                const pdv::ClosingOutcome out = pdv::fecharVenda(*c.dm, session, in, fiscal, output);
                if (out.closed) {
                    ++closes;
                    // Releasing puts the sale among the closed ones nobody holds, which the checks
                    // at the end of the step go through.
                    releaseSale(*c.dm, c.venda, c.id);
                    c.venda.clear();
                }
                break;
            }
            case 7:
                if (CancelarVendaAtual(*c.dm, c.venda, c.id).cancelled)
                    c.venda.clear();
                break;
            case 8: {
                // Take up a parked sale, or alter a closed one.
                const QStringList candidatos =
                    codes(pick(2) ? "ped_fechado = 'NÃO' AND ped_em_uso IS NULL" : "ped_fechado = 'SIM'");
                if (candidatos.isEmpty())
                    break;
                const QString alvo = candidatos.at(pick(int(candidatos.size())));
                // The target can be the closed sale this counter is already altering. That one is
                // kept and simply claimed again.
                if (alvo != c.venda) {
                    releaseSale(*c.dm, c.venda, c.id);
                    c.venda.clear();
                }
                claimSale(*c.dm, alvo, c.id);
                // Set only once the claim has returned. If it throws, the counter is left without
                // a sale and opens a new one later.
                c.venda = alvo;
                break;
            }
            default: {
                // A side road: this counter acts on the sale the other one holds.
                if (o.venda.isEmpty())
                    break;
                // The first three attempts must throw and so jump to the catch. One that returns
                // normally falls out of this switch into the failure below it.
                switch (pick(4)) {
                case 0:
                    c.entry->adicionarItem(o.venda, produto(produtos[0]), 1, false, operador);
                    break;
                case 1:
                    CancelarVendaAtual(*c.dm, o.venda, c.id);
                    break;
                case 2:
                    Aguardar(*c.dm, session, parkInput(o.venda, c.id));
                    break;
                default: {
                    // The closing shows its refusal instead of throwing it.
                    pdv::ClosingInput in = cashInput(o.venda, saleTotal(*c.dm, o.venda));
                    in.counter = c.id;
                    if (!pdv::fecharVenda(*c.dm, session, in, fiscal, output).closed) {
                        ++refusals;
                        // Goes to the next step of the walk, past the ADD_FAILURE and also past
                        // the checks of this step.
                        continue;
                    }
                }
                }
                ADD_FAILURE() << "a counter changed a sale another counter holds";
            }
            }
        } catch (const SaleRefused&) {
            ++refusals;
        }

        // Stock follows the ledger, and only closed sales hold stock.
        for (int p : produtos) {
            // The amount the rows say was taken, over all sales. COALESCE is needed because SUM
            // over no rows is NULL.
            const double baixada =
                db->scalar("SELECT COALESCE(SUM(iten_qtd_baixada), 0) FROM itens WHERE iten_produto = :p", {{"p", p}})
                    .toDouble();
            // Compared with a tolerance because sums of fractions such as 0.333 are not exact in
            // binary. ASSERT ends the walk at the first mismatch, as later steps would only carry
            // it on.
            ASSERT_NEAR(stock(p), inicial[p] - baixada, 1e-9) << "product " << p;
        }
        ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM itens JOIN pedidos ON ped_codigo = iten_pedido "
                             "WHERE ped_fechado = 'NÃO' AND iten_qtd_baixada <> 0")
                      .toInt(),
                  0);
        // A closed sale nobody is altering: stock taken for exactly its quantities, its
        // total the sum of its rounded lines, paid in full.
        for (const QString& v : codes("ped_fechado = 'SIM' AND ped_em_uso IS NULL")) {
            ASSERT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :v "
                                 "AND ABS(iten_qtd_baixada - iten_qtd_float) > 1e-9",
                                 {{"v", v}})
                          .toInt(),
                      0)
                << v.toStdString();
            const QVariantMap h = header(v);
            const double total = saleTotal(*dm, v);
            ASSERT_DOUBLE_EQ(h.value("ped_valor_total").toDouble(), total) << v.toStdString();
            const double pago = h.value("ped_dinheiro").toDouble() + h.value("ped_debito").toDouble()
                                + h.value("ped_credito").toDouble() + h.value("ped_crediario").toDouble()
                                + h.value("ped_pix").toDouble();
            // The stored cash is already without the change, so the five payments add up to the
            // total. The tolerance absorbs the error of the addition and stays well below one
            // cent.
            ASSERT_NEAR(pago, total, 0.001) << v.toStdString();
        }
    }
    // The walk covered the roads it is meant to.
    EXPECT_GT(closes, 10);
    EXPECT_GT(refusals, 10);
}

} // namespace
