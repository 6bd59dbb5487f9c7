/*
 * Covers parking a sale, that is, leaving it open under a named customer to be taken up later.
 * Aguardar rewrites the header in pedidos and reports Parked, Refused or NotFound; aguardarVenda
 * wraps it for the screen, adding the messages and, for some shops, the report preview. Sales
 * start under the walk-in customer, held by the counter test::kCaixa, and parking moves them to
 * the customer and releases them. primeiraVendaAberta then finds them again by customer. The tests
 * read the header back from the database instead of relying on the returned outcome alone.
 */
#include "data/dm.h"
#include "pdv/parking.h"
#include "pdv/sale_changes.h"
#include "pdv/sale_life.h"
#include "sale_changes_fixture.h"
#include "sale_closing_fixture.h"

#include <QDir>
#include <QSqlRecord>
#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::pdv;
using mercalo::test::SaleFixture;

namespace {

const QString kVenda = QStringLiteral("24031509050703");
const QString kSegunda = QStringLiteral("24031509070003");

class AguardarTest : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        maria = addCliente("MARIA");
        // A fixed time, so that the date and the update stamp written by parking can be compared
        // exactly.
        clock.set(QDateTime(QDate(2024, 3, 18), QTime(16, 40, 5)));
    }

    // A consistent cash sale: 50.00 handed over less a total of 41.50 leaves 8.50 change. Tests
    // override single fields for the case they need.
    AguardarInput input(const QString& venda, const QString& forma) const
    {
        AguardarInput in;
        in.codigoVenda = venda;
        in.cliente = maria;
        in.clienteNome = "MARIA";
        in.formaNome = forma;
        in.dinheiro = 50.0;
        in.troco = 8.5;
        in.total = 41.5;
        in.counter = test::kCaixa;
        return in;
    }

    QSqlRecord header(const QString& venda) const
    {
        // Reads the row afresh on each call, so a record fetched before a change does not follow
        // it.
        QSqlQuery q = db->exec("SELECT * FROM pedidos WHERE ped_codigo = :v", {{"v", venda}});
        q.next();
        return q.record();
    }

    int maria = 0;
};

TEST_F(AguardarTest, TheWalkInCustomerCannotLeaveASaleOpen)
{
    abrirVenda(kVenda, consumidor, 7);
    AguardarInput in = input(kVenda, "DINHEIRO");
    in.cliente = consumidor;
    in.clienteNome = "CONSUMIDOR";
    const AguardarOutcome out = Aguardar(*dm, session, in);
    EXPECT_EQ(out.kind, AguardarOutcome::Refused);
    EXPECT_EQ(out.message, "Selecione um cliente epecifico para deixar vendas em aberto!");
    // The refusal must leave the header untouched: the form is still 7 and not the 1 that DINHEIRO
    // would write, and the amounts are still null.
    const QSqlRecord h = header(kVenda);
    EXPECT_EQ(h.value("ped_forma_pag").toInt(), 7);
    EXPECT_TRUE(h.value("ped_dinheiro").isNull());
    EXPECT_TRUE(h.value("ped_valor_total").isNull());
}

TEST_F(AguardarTest, WritesTheHeaderForTheCustomerAndLeavesItemsAndStock)
{
    // Starts with form 3, so the 1 expected later can only come from parking.
    abrirVenda(kVenda, consumidor, 3);
    const int prod = addProduto("A", 20.75, 9);
    addItem(kVenda, prod, 2);
    session.COD_USUARIO = operador;
    const AguardarOutcome out = Aguardar(*dm, session, input(kVenda, "DINHEIRO"));
    EXPECT_EQ(out.kind, AguardarOutcome::Parked);
    EXPECT_TRUE(out.message.isEmpty());
    const QSqlRecord h = header(kVenda);
    EXPECT_EQ(h.value("ped_data").toDate(), QDate(2024, 3, 18));
    EXPECT_EQ(h.value("ped_cliente").toInt(), maria);
    EXPECT_EQ(h.value("ped_usuario").toInt(), operador);
    EXPECT_EQ(h.value("ped_fechado").toString(), QString("NÃO"));
    EXPECT_EQ(h.value("ped_faturado").toString(), QString("NÃO"));
    EXPECT_EQ(h.value("ped_forma_pag").toInt(), 1);
    EXPECT_DOUBLE_EQ(h.value("ped_dinheiro").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(h.value("ped_troco").toDouble(), 8.5);
    EXPECT_DOUBLE_EQ(h.value("ped_valor_total").toDouble(), 41.5);
    EXPECT_EQ(h.value("ped_data_ult_atualizacao").toDateTime(), QDateTime(QDate(2024, 3, 18), QTime(16, 40, 5)));
    EXPECT_EQ(itensDa(kVenda), 1);
    // The item keeps its quantity of 2 and the stock stays at 9: parking writes the header only.
    EXPECT_DOUBLE_EQ(qtd(db->scalar("SELECT iten_id FROM itens").toInt()), 2.0);
    EXPECT_DOUBLE_EQ(estoque(prod), 9.0);
}

TEST_F(AguardarTest, PaymentFormCodeByName)
{
    const std::vector<std::pair<const char*, int>> cases{{"DINHEIRO", 1},      {"CREDIARIO", 2}, {"CARTAO CREDITO", 3},
                                                         {"CARTAO DEBITO", 4}, {"CHEQUE", 5},    {"PIX", 6},
                                                         {"DIVERSAS", 6},      {"", 6}};
    int n = 0;
    for (const auto& [forma, esperado] : cases) {
        // The counter is padded to four digits, so the first code is 24031509050001 and each case
        // has a sale of its own.
        const QString venda = QString("2403150905%1").arg(++n, 4, 10, QChar('0'));
        abrirVenda(venda, consumidor, 6); // written before parking: 6
        ASSERT_EQ(Aguardar(*dm, session, input(venda, forma)).kind, AguardarOutcome::Parked);
        const QSqlRecord h = header(venda);
        EXPECT_EQ(h.value("ped_forma_pag").toInt(), esperado) << forma;
        // Cash and change only for a cash sale.
        EXPECT_EQ(h.value("ped_dinheiro").isNull(), QString(forma) != "DINHEIRO") << forma;
    }
}

TEST_F(AguardarTest, PixAndDiversasKeepTheFormTheSaleHad)
{
    // Starting forms other than 6 separate keeping the old form from writing a fixed 6, which the
    // table above cannot tell apart.
    for (const auto& [forma, antes] :
         std::vector<std::pair<const char*, int>>{{"PIX", 7}, {"DIVERSAS", 6}, {"PIX", 2}}) {
        // The same sale code is used in every round, so the previous header has to go first.
        db->exec("DELETE FROM pedidos");
        abrirVenda(kVenda, consumidor, antes);
        ASSERT_EQ(Aguardar(*dm, session, input(kVenda, forma)).kind, AguardarOutcome::Parked);
        EXPECT_EQ(header(kVenda).value("ped_forma_pag").toInt(), antes) << forma;
    }
}

TEST_F(AguardarTest, ASaleWhoseHeaderIsGoneIsNotWritten)
{
    // No sale was opened, so there is no header to update; parking must not create one either.
    EXPECT_EQ(Aguardar(*dm, session, input(kVenda, "DINHEIRO")).kind, AguardarOutcome::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pedidos"), 0);
}

TEST_F(AguardarTest, ACustomerWithTwoParkedSalesResumesOneAndTheOtherStaysParked)
{
    const int a = addProduto("A", 10.0, 5);
    abrirVenda(kVenda, consumidor);
    addItem(kVenda, a, 1);
    ASSERT_EQ(Aguardar(*dm, session, input(kVenda, "DINHEIRO")).kind, AguardarOutcome::Parked);
    // Both sales open under the walk-in customer and become Maria's only when they are parked.
    abrirVenda(kSegunda, consumidor);
    addItem(kSegunda, a, 4);
    ASSERT_EQ(Aguardar(*dm, session, input(kSegunda, "CHEQUE")).kind, AguardarOutcome::Parked);

    // Entering the customer's code takes up the first one...
    ASSERT_EQ(primeiraVendaAberta(*dm, maria), kVenda);
    // ...which is then cancelled on the screen; the other is still parked with its items.
    ASSERT_FALSE(claimSale(*dm, kVenda, test::kCaixa));
    // Parking released the sale, so the counter claims it again above before cancelling it. The
    // false result asserted there is the one that lets the cancellation go on.
    ASSERT_TRUE(CancelarVendaAtual(*dm, kVenda, test::kCaixa).cancelled);
    EXPECT_EQ(header(kSegunda).value("ped_fechado").toString(), QString("NÃO"));
    EXPECT_EQ(itensDa(kSegunda), 1);
    // With the first sale cancelled, the search moves on to the second.
    EXPECT_EQ(primeiraVendaAberta(*dm, maria), kSegunda);

    // A closed sale is no longer taken up.
    db->exec("UPDATE pedidos SET ped_fechado = 'SIM' WHERE ped_codigo = :v", {{"v", kSegunda}});
    EXPECT_TRUE(primeiraVendaAberta(*dm, maria).isEmpty());
}

// The profile name has to match exactly: another case or a trailing space is enough to lose the
// preview.
TEST(AguardarRelatorio, OnlyThreeShopProfilesPreviewTheReport)
{
    for (const char* n : {"Bercana", "Dulmaro", "Fenlora"})
        EXPECT_TRUE(shopProfileFor(n).imprimeRelatorioAguardar) << n;
    for (const char* n : {"bercana", "Bercana ", "Tremonte", "Loja Teste", ""})
        EXPECT_FALSE(shopProfileFor(n).imprimeRelatorioAguardar) << n;
}

// "Aguardar" as the screen runs it: the park, then the report for the shops that preview it.
TEST_F(AguardarTest, ParkThenPreviewTheReportOnlyWhereTheShopAsksForIt)
{
    const QString shipped = QDir(MERCALO_TEST_SOURCE_DIR).filePath("resources/Relatorios");
    // An empty folder makes the report fail for want of its template, after the sale has already
    // been parked.
    QTemporaryDir empty;
    const int a = addProduto("ARROZ TIPO 1", 20.0, 5);
    QSqlQuery emp = db->exec("SELECT * FROM empresa WHERE emp_id = 1");
    ASSERT_TRUE(emp.next());
    session.SQL_empresa = emp.record();
    // A null message means that no dialog may appear. An empty one is contained in every text, so
    // it only requires that exactly one dialog was shown.
    struct Case {
        const char* empresa;
        const char* cliente;  // the name on screen
        bool outroCaixa;      // another counter asks; the sale is held by test::kCaixa
        bool templateShipped; // false: a reports folder without the template
        bool parked;
        bool refreshList;
        std::size_t previews;
        const char* message; // the one message shown (contained), or none
    } cases[] = {
        {"Bercana", "MARIA", false, true, true, false, 1, nullptr},
        {"Fenlora", "MARIA", false, true, true, false, 1, nullptr},
        {"Loja Teste", "MARIA", false, true, true, false, 0, nullptr},
        {"bercana", "MARIA", false, true, true, false, 0, nullptr},
        // The report fails: said so, and the sale stays parked.
        {"Dulmaro", "MARIA", false, false, true, false, 0, "RelCliente_Tavi.fr3"},
        {"Bercana", "CONSUMIDOR", false, true, false, false, 0,
         "Selecione um cliente epecifico para deixar vendas em aberto!"},
        // Another counter holds the sale: refused, the list is read again.
        {"Bercana", "MARIA", true, true, false, true, 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.empresa) + " " + c.cliente + (c.outroCaixa ? " outro caixa" : ""));
        const QString venda = QStringLiteral("2403150905%1").arg(++n, 4, 10, QLatin1Char('0'));
        abrirVenda(venda, consumidor);
        addItem(venda, a, 2);
        // Changes the shop's name for this case, and with it the profile that decides on the
        // preview.
        session.setEmpresa(c.empresa);
        AguardarInput in = input(venda, "DINHEIRO");
        // Only the name changes; the customer id stays Maria's. The CONSUMIDOR case is refused all
        // the same, so here the name alone is enough for a refusal.
        in.clienteNome = c.cliente;
        if (c.outroCaixa)
            in.counter = QStringLiteral("teste/2/caixa");
        dialogs.clear();
        // Fresh for each case, so the number of jobs belongs to this call alone.
        test::RecordingOutput output;
        // The total is passed as text ready for display: two units at 20,00 make 40,00.
        const ParkOutcome r =
            aguardarVenda(*dm, session, in, output, "40,00", c.templateShipped ? shipped : empty.path());
        EXPECT_EQ(r.parked, c.parked);
        EXPECT_EQ(r.refreshList, c.refreshList);
        // A sale that was not parked still belongs to the walk-in customer.
        EXPECT_EQ(header(venda).value("ped_cliente").toInt(), c.parked ? maria : consumidor);
        // The mark of the holding counter is cleared exactly when the sale was parked; after a
        // refusal the sale remains in use.
        EXPECT_EQ(header(venda).value("ped_em_uso").isNull(), c.parked);
        // Fatal on a mismatch, because the first job is read right below.
        ASSERT_EQ(output.jobs.size(), c.previews);
        if (c.previews) {
            EXPECT_TRUE(output.jobs[0].preview);
            EXPECT_TRUE(output.jobs[0].report.pageText(0).contains("Cod Venda: " + venda));
        }
        if (c.message) {
            ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join('|').toStdString();
            EXPECT_TRUE(dialogs.lastText().contains(QString::fromUtf8(c.message))) << dialogs.lastText().toStdString();
        } else {
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        }
    }
}

TEST_F(AguardarTest, TheShippedReportListsTheParkedSale)
{
    const int a = addProduto("ARROZ TIPO 1", 20.0, 5, 1.0);
    const int b = addProduto("FEIJAO", 8.5, 5);
    abrirVenda(kVenda, consumidor);
    addItem(kVenda, a, 2);
    addItem(kVenda, b, 1);
    // Ten percent takes 2,00 off 20,00 and 0,85 off 8,50. Together with the 1,00 passed to
    // addProduto for the rice, this gives the 3,00 in the sum worked out further down.
    ASSERT_TRUE(DescontoRateio(*dm, kVenda, 10, test::kCaixa));
    // Parking comes before the report because it writes the customer and the date, 18/03/2024 on
    // the fixture's clock, that the page is searched for.
    ASSERT_EQ(Aguardar(*dm, session, input(kVenda, "DINHEIRO")).kind, AguardarOutcome::Parked);
    QSqlQuery emp = db->exec("SELECT * FROM empresa WHERE emp_id = 1");
    ASSERT_TRUE(emp.next());
    session.SQL_empresa = emp.record();

    const QString path = QDir(MERCALO_TEST_SOURCE_DIR).filePath("resources/Relatorios/" + kRelatorioAguardar);
    // The text passed here, 42,65, differs from the sum of the items on purpose of the check
    // below: a 41,65 on the page cannot have come from this argument.
    const print::PreparedReport rep = relatorioAguardar(*dm, session, kVenda, path, "42,65");
    // Page 0 is read next, so a report without pages has to stop the test here.
    ASSERT_GE(rep.pageCount(), 1);
    const QString text = rep.pageText(0);
    EXPECT_TRUE(text.contains("Loja Teste")) << text.toStdString();
    EXPECT_TRUE(text.contains("VENDA EM ABERTO"));
    EXPECT_TRUE(text.contains("Cod Venda: " + kVenda));
    EXPECT_TRUE(text.contains("MARIA"));
    EXPECT_TRUE(text.contains("ARROZ TIPO 1"));
    EXPECT_TRUE(text.contains("FEIJAO"));
    // 2 x (20 - 3) + 1 x (8,50 - 0,85) = 41,65
    EXPECT_TRUE(text.contains("34,00")) << text.toStdString();
    EXPECT_TRUE(text.contains("41,65")) << text.toStdString();
    EXPECT_TRUE(text.contains("18/03/2024"));
}

} // namespace
