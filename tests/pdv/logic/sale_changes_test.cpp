#include "data/dm.h"
#include "pdv/sale_changes.h"
#include "sale_changes_fixture.h"

#include <gmock/gmock.h>

using namespace mercalo;
using namespace mercalo::pdv;
using mercalo::test::SaleFixture;
using ::testing::ElementsAre;

namespace {

const QString kVenda = QStringLiteral("24031509050703");
const QString kOutra = QStringLiteral("24031509060003");

// ---- Discount spread -------------------------------------------------------

struct DiscountCase {
    const char* name;
    double preco;
    double proDesconto;
    std::vector<double> percentuais;
    double esperado;
};
void PrintTo(const DiscountCase& c, std::ostream* os)
{
    *os << c.name;
}

class DescontoRateioTest : public SaleFixture, public ::testing::WithParamInterface<DiscountCase> {};
class DescontoTest : public SaleFixture {};

TEST_P(DescontoRateioTest, AddsEachPercentOfTheUndiscountedPriceToTheItemDiscount)
{
    const DiscountCase& c = GetParam();
    abrirVenda(kVenda, consumidor);
    const int item = addItem(kVenda, addProduto("ARROZ", c.preco, 10, c.proDesconto), 2);
    for (double p : c.percentuais)
        ASSERT_TRUE(DescontoRateio(*dm, kVenda, p, test::kCaixa));
    // Exactly the cents, never 2.6000000000000014.
    EXPECT_EQ(desconto(item), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescontoRateioTest,
                         ::testing::Values(DiscountCase{"TwoTimesTenOnTwenty", 20.0, 0.0, {10, 10}, 4.0},
                                           DiscountCase{"ProductDiscountThenTen", 20.0, 1.0, {10}, 3.0},
                                           DiscountCase{"FiveOnSevenFiftyKeptInCents", 7.5, 0.0, {5}, 0.38},
                                           DiscountCase{"TwentyOnThirteenWithoutBinaryNoise", 13.0, 0.0, {20}, 2.6},
                                           DiscountCase{"WholePrice", 20.0, 0.0, {100}, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DescontoTest, ReachesEveryItemOfTheSaleAndNoOtherSale)
{
    abrirVenda(kVenda, consumidor);
    abrirVenda(kOutra, consumidor);
    const int a = addItem(kVenda, addProduto("A", 10.0, 5), 1);
    const int b = addItem(kVenda, addProduto("B", 3.0, 5, 0.5), 4);
    const int c = addItem(kOutra, addProduto("C", 10.0, 5), 1);
    ASSERT_TRUE(DescontoRateio(*dm, kVenda, 20, test::kCaixa));
    EXPECT_DOUBLE_EQ(desconto(a), 2.0);
    EXPECT_DOUBLE_EQ(desconto(b), 0.5 + 0.6);
    EXPECT_DOUBLE_EQ(desconto(c), 0.0);
}

TEST_F(DescontoTest, ADiscountPassingThePriceIsRefusedAndNothingIsWritten)
{
    abrirVenda(kVenda, consumidor);
    const int a = addItem(kVenda, addProduto("A", 20.0, 5), 1);
    const int b = addItem(kVenda, addProduto("B", 20.0, 5, 10.0), 1);
    // 60 % is fine for A but takes B to 22,00 on a price of 20,00: the whole spread is refused.
    EXPECT_FALSE(DescontoRateio(*dm, kVenda, 60, test::kCaixa));
    EXPECT_DOUBLE_EQ(desconto(a), 0.0);
    EXPECT_DOUBLE_EQ(desconto(b), 10.0);
}

TEST(DescontoPercentual, OnlyWholeNumbersFromOneToAHundredAreAccepted)
{
    EXPECT_EQ(validaPercentualDesconto(0), "Digite o percentual de desconto antes de aplicar");
    EXPECT_EQ(validaPercentualDesconto(-5), "Digite o percentual de desconto antes de aplicar");
    EXPECT_TRUE(validaPercentualDesconto(1).isEmpty());
    EXPECT_TRUE(validaPercentualDesconto(100).isEmpty());
    EXPECT_FALSE(validaPercentualDesconto(101).isEmpty());
}

// ---- Protected start and the alteration code --------------------------------

class ProtectedStartTest : public SaleFixture {
protected:
    void codigoDaEmpresa(const QString& codigo)
    {
        db->exec("INSERT INTO cod_alteracao (id_empresa, codigo) VALUES (1, :c)", {{"c", codigo}});
    }
    void concedeDesconto()
    {
        db->exec("INSERT INTO acesso (ac_user, ac_tela) SELECT :u, form_id FROM forms WHERE form_nome = 'F_desconto'",
                 {{"u", operador}});
    }
};

TEST_F(ProtectedStartTest, WithoutACodeRowThePanelAlwaysOpensAndEveryCodeIsRefused)
{
    EXPECT_EQ(inicioProtegido(*dm, 1).step, StartStep::AskCode);
    const std::vector<std::pair<QString, QString>> byAction{
        {kAcaoRemoverItem, "Exclusão não permitida, contate seu supervisor."},
        {kAcaoCancelarVenda, "Cancelamento não permitido, contate seu supervisor."},
        {kAcaoAplicarDesconto, "Ação não permitida, contate seu supervisor."}};
    for (const auto& [acao, recusa] : byAction) {
        for (const QString& typed : {QString(), QString("1234"), QString("' OR '1'='1")}) {
            const ConfirmOutcome out = ConfirmarCodigoAlteracao(*dm, 1, typed, acao);
            EXPECT_FALSE(out.run) << acao.toStdString() << " / " << typed.toStdString();
            EXPECT_EQ(out.message, recusa);
        }
    }
}

TEST_F(ProtectedStartTest, ACompanyThatChoseNoCodeRunsAtOnce)
{
    codigoDaEmpresa("");
    EXPECT_EQ(inicioProtegido(*dm, 1).step, StartStep::RunNow);
}

TEST_F(ProtectedStartTest, ACompanyCodeIsAskedForAndOnlyThatCodeRuns)
{
    codigoDaEmpresa("4321");
    EXPECT_EQ(inicioProtegido(*dm, 1).step, StartStep::AskCode);
    EXPECT_TRUE(ConfirmarCodigoAlteracao(*dm, 1, "4321", kAcaoCancelarVenda).run);
    EXPECT_FALSE(ConfirmarCodigoAlteracao(*dm, 1, "432", kAcaoCancelarVenda).run);
    EXPECT_FALSE(ConfirmarCodigoAlteracao(*dm, 1, "", kAcaoCancelarVenda).run);
    // Another company's code does not open this one.
    db->exec("INSERT INTO cod_alteracao (id_empresa, codigo) VALUES (2, '9999')");
    EXPECT_FALSE(ConfirmarCodigoAlteracao(*dm, 1, "9999", kAcaoRemoverItem).run);
}

TEST_F(ProtectedStartTest, AFailedCheckNeverGrantsWhatTheLastCheckGranted)
{
    codigoDaEmpresa("4321");
    ASSERT_TRUE(ConfirmarCodigoAlteracao(*dm, 1, "4321", kAcaoRemoverItem).run);
    db->exec("RENAME TABLE cod_alteracao TO cod_alteracao_fora");
    const ConfirmOutcome out = ConfirmarCodigoAlteracao(*dm, 1, "errado", kAcaoRemoverItem);
    EXPECT_FALSE(out.run);
    EXPECT_EQ(out.message, QString("Exclusão não permitida, contate seu supervisor."));
    EXPECT_TRUE(dialogs.texts().first().startsWith("Erro ao verificar pemissão para alterações: "));
    // Nor does a failed first check of a company without a code run the action at once.
    db->exec("RENAME TABLE cod_alteracao_fora TO cod_alteracao");
    db->exec("UPDATE cod_alteracao SET codigo = ''");
    ASSERT_EQ(inicioProtegido(*dm, 1).step, StartStep::RunNow);
    db->exec("RENAME TABLE cod_alteracao TO cod_alteracao_fora");
    EXPECT_EQ(inicioProtegido(*dm, 1).step, StartStep::AskCode);
}

TEST_F(ProtectedStartTest, DiscountNeedsTheGrantThenItemsThenTheCode)
{
    codigoDaEmpresa("");
    StartOutcome out = inicioDesconto(*dm, session.COD_USUARIO, 1, 25.0);
    EXPECT_EQ(out.step, StartStep::Stop);
    EXPECT_TRUE(out.message.isEmpty());
    EXPECT_THAT(dialogs.texts(), ElementsAre("Acesso não permitido"));

    concedeDesconto();
    dialogs.clear();
    out = inicioDesconto(*dm, session.COD_USUARIO, 1, 0.0);
    EXPECT_EQ(out.step, StartStep::Stop);
    EXPECT_EQ(out.message, "Insira os produtos na venda antes de aplicar o desconto");

    EXPECT_EQ(inicioDesconto(*dm, session.COD_USUARIO, 1, 25.0).step, StartStep::RunNow);
    db->exec("UPDATE cod_alteracao SET codigo = '77'");
    EXPECT_EQ(inicioDesconto(*dm, session.COD_USUARIO, 1, 25.0).step, StartStep::AskCode);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// ---- Removing part of an item --------------------------------------------------

TEST(LerQuantidade, ReadsBrazilianNumbersAndRefusesTheRest)
{
    const std::vector<std::pair<const char*, double>> good{{"1", 1},           {"0", 0},       {"1,5", 1.5},
                                                           {" 2,25 ", 2.25},   {"1.500", 1.5}, {"1.500,75", 1500.75},
                                                           {"0,0001", 0.0001}, {"1.5", 1.5}};
    for (const auto& [text, want] : good) {
        double v = -1;
        EXPECT_TRUE(lerQuantidade(text, &v)) << text;
        EXPECT_DOUBLE_EQ(v, want) << text;
    }
    for (const char* bad : {"", "abc", "-1", "-0", "-0,5", "1,5,0", "1e3", "nan", "inf", "2 kg", "+1", "1.50.0"}) {
        double v = -1;
        EXPECT_FALSE(lerQuantidade(bad, &v)) << bad;
    }
}

struct RemovalCase {
    const char* name;
    const char* typed;
    RemovalOutcome::Kind kind;
    const char* message;
    double qtdDepois; // -1: row deleted
};
void PrintTo(const RemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoverTest : public SaleFixture, public ::testing::WithParamInterface<RemovalCase> {};
class RemoverLinhasTest : public SaleFixture {};

TEST_P(RemoverTest, RemovesTheTypedAmountFromTheRow)
{
    const RemovalCase& c = GetParam();
    abrirVenda(kVenda, consumidor);
    const int prod = addProduto("FEIJAO", 8.0, 50);
    const int item = addItem(kVenda, prod, 3);
    const int outro = addItem(kVenda, addProduto("SAL", 2.0, 50), 1);
    const RemovalOutcome out = RemoverQuantidadeItem(*dm, kVenda, item, c.typed, test::kCaixa);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.message, QString::fromUtf8(c.message));
    if (c.qtdDepois < 0)
        EXPECT_EQ(count("SELECT COUNT(*) FROM itens WHERE iten_id = :i", {{"i", item}}), 0);
    else
        EXPECT_DOUBLE_EQ(qtd(item), c.qtdDepois);
    EXPECT_DOUBLE_EQ(qtd(outro), 1.0);
    EXPECT_DOUBLE_EQ(estoque(prod), 50.0); // an open sale has taken no stock
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoverTest,
    ::testing::Values(
        RemovalCase{"Part", "1", RemovalOutcome::Removed, "produto alterado!", 2.0},
        RemovalCase{"Fraction", "1,5", RemovalOutcome::Removed, "produto alterado!", 1.5},
        RemovalCase{"AllDeletesTheRow", "3", RemovalOutcome::Removed, "produto alterado!", -1},
        RemovalCase{"ZeroKeepsTheRow", "0", RemovalOutcome::Removed, "produto alterado!", 3.0},
        RemovalCase{"MoreThanThere", "3,01", RemovalOutcome::TooMuch, "Não pode remover mais do que existe!", 3.0},
        RemovalCase{"LoneDotIsTheKeypadsDecimalPoint", "1.000", RemovalOutcome::Removed, "produto alterado!", 2.0},
        RemovalCase{"ThousandWithDecimalsIsMore", "1.000,00", RemovalOutcome::TooMuch,
                    "Não pode remover mais do que existe!", 3.0},
        RemovalCase{"NotANumber", "dois", RemovalOutcome::Invalid, "Valor inválido!", 3.0},
        RemovalCase{"Negative", "-2", RemovalOutcome::Invalid, "Valor inválido!", 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoverLinhasTest, ARowAtZeroIsDeletedWithoutAskingAnAmount)
{
    abrirVenda(kVenda, consumidor);
    const int item = addItem(kVenda, addProduto("A", 1.0, 5), 0);
    const RemovalOutcome out = RemoverQuantidadeItem(*dm, kVenda, item, "texto que não é lido", test::kCaixa);
    EXPECT_EQ(out.kind, RemovalOutcome::Removed);
    EXPECT_EQ(itensDa(kVenda), 0);
    EXPECT_DOUBLE_EQ(quantidadeItem(*dm, kVenda, item), -1);
}

TEST_F(RemoverLinhasTest, OnlyTheSalesOwnRowsAtZeroAreDeleted)
{
    abrirVenda(kVenda, consumidor);
    abrirVenda(kOutra, consumidor);
    const int item = addItem(kVenda, addProduto("A", 1.0, 5), 2);
    addItem(kOutra, addProduto("B", 1.0, 5), 0);
    EXPECT_EQ(RemoverQuantidadeItem(*dm, kVenda, item, "2", test::kCaixa).kind, RemovalOutcome::Removed);
    EXPECT_EQ(itensDa(kVenda), 0);
    EXPECT_EQ(itensDa(kOutra), 1);
    // A row of another sale is not reached through this sale's code.
    const int deOutra = db->scalar("SELECT iten_id FROM itens WHERE iten_pedido = :v", {{"v", kOutra}}).toInt();
    EXPECT_EQ(RemoverQuantidadeItem(*dm, kVenda, deOutra, "0", test::kCaixa).kind, RemovalOutcome::NotFound);
    EXPECT_EQ(itensDa(kOutra), 1);
}

// ---- Cancelling the sale ---------------------------------------------------------

class CancelarTest : public SaleFixture {};

TEST_F(CancelarTest, AnEmptySaleIsNotCancelled)
{
    abrirVenda(kVenda, consumidor);
    const CancelOutcome out = CancelarVendaAtual(*dm, kVenda, test::kCaixa);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(out.message, QString("Não existem itens no pedido"));
    EXPECT_EQ(pedidosCom(kVenda), 1);
}

TEST_F(CancelarTest, AnOpenSaleLosesItsItemsAndHeaderAndNoStockMoves)
{
    abrirVenda(kVenda, consumidor);
    abrirVenda(kOutra, consumidor);
    const int prod = addProduto("A", 5.0, 10);
    addItem(kVenda, prod, 2);
    addItem(kOutra, prod, 1);
    const CancelOutcome out = CancelarVendaAtual(*dm, kVenda, test::kCaixa);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.message, "VENDA CANCELADA!");
    EXPECT_EQ(itensDa(kVenda), 0);
    EXPECT_EQ(pedidosCom(kVenda), 0);
    EXPECT_EQ(itensDa(kOutra), 1);
    EXPECT_EQ(pedidosCom(kOutra), 1);
    EXPECT_DOUBLE_EQ(estoque(prod), 10.0);
}

TEST_F(CancelarTest, ASaleOpenedForAlterationGivesItsStockBackOnceAndTheNextSaleTakesItNormally)
{
    // A closed sale of 2 x A and 0,75 x B already took its stock (10 -> 8, 4 -> 3,25).
    abrirVenda(kVenda, consumidor);
    db->exec("UPDATE pedidos SET ped_fechado = 'SIM'");
    const int a = addProduto("A", 5.0, 8);
    const int b = addProduto("B", 12.0, 3.25);
    addItem(kVenda, a, 2);
    addItem(kVenda, b, 0.75);
    baixar(kVenda);
    EXPECT_TRUE(CancelarVendaAtual(*dm, kVenda, test::kCaixa).cancelled);
    EXPECT_DOUBLE_EQ(estoque(a), 10.0);
    EXPECT_DOUBLE_EQ(estoque(b), 4.0);

    // The screen's next sale is an ordinary open one: cancelling it moves no stock.
    abrirVenda(kOutra, consumidor);
    addItem(kOutra, a, 3);
    EXPECT_TRUE(CancelarVendaAtual(*dm, kOutra, test::kCaixa).cancelled);
    EXPECT_DOUBLE_EQ(estoque(a), 10.0);
}

TEST_F(CancelarTest, EachCancellationIsRecordedWithItsValueDayCompanyAndWhetherItWasClosed)
{
    clock.set(QDateTime(QDate(2026, 5, 4), QTime(15, 42, 10)));
    abrirVenda(kVenda, consumidor);
    const int prod = addProduto("A", 5.0, 10);
    addItem(kVenda, prod, 2);
    addItem(kVenda, addProduto("B", 0.35, 10), 3);
    ASSERT_TRUE(CancelarVendaAtual(*dm, kVenda, test::kCaixa).cancelled);
    abrirVenda(kOutra, consumidor);
    db->exec("UPDATE pedidos SET ped_fechado = 'SIM' WHERE ped_codigo = :c", {{"c", kOutra}});
    addItem(kOutra, prod, 1);
    ASSERT_TRUE(CancelarVendaAtual(*dm, kOutra, test::kCaixa).cancelled);
    QStringList rows;
    QSqlQuery q =
        db->exec("SELECT canc_pedido, canc_empresa, canc_usuario = :u, canc_data, canc_hora, ROUND(canc_valor, 2), "
                 "canc_fechada FROM vendas_canceladas ORDER BY canc_id",
                 {{"u", operador}});
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 7; ++i)
            r << q.value(i).toString();
        rows << r.join('|');
    }
    EXPECT_EQ(rows, QStringList({QString(kVenda) + "|1|1|2026-05-04|15:42:10|11.05|0",
                                 QString(kOutra) + "|1|1|2026-05-04|15:42:10|5|1"}));
}

TEST_F(CancelarTest, VoltarEstoqueGivesBackWhatEachRowTookOnce)
{
    abrirVenda(kVenda, consumidor);
    const int a = addProduto("A", 5.0, 1);
    addItem(kVenda, a, 2);
    addItem(kVenda, a, 0.5); // a second row of the same product (miscellaneous items do this)
    baixar(kVenda);
    VoltarEstoque(*dm, kVenda);
    EXPECT_DOUBLE_EQ(estoque(a), 3.5);
    EXPECT_EQ(itensDa(kVenda), 2);
    VoltarEstoque(*dm, kVenda); // nothing left to give back
    EXPECT_DOUBLE_EQ(estoque(a), 3.5);
}

// A database error forced between the statements of a cancellation.
struct Injection {
    const char* name;
    const char* trigger;
};
void PrintTo(const Injection& c, std::ostream* os)
{
    *os << c.name;
}

class CancelarFalhaTest : public SaleFixture, public ::testing::WithParamInterface<Injection> {};
class RemoverFalhaTest : public SaleFixture {};

TEST_P(CancelarFalhaTest, LeavesStockAndRowsAsTheyWere)
{
    abrirVenda(kVenda, consumidor);
    const int a = addProduto("A", 5.0, 8);
    const int b = addProduto("B", 2.0, 1);
    addItem(kVenda, a, 2);
    addItem(kVenda, b, 4);
    baixar(kVenda);
    db->exec(GetParam().trigger);
    try {
        CancelarVendaAtual(*dm, kVenda, test::kCaixa);
        ADD_FAILURE() << "the injected error did not reach the caller";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains("falha injetada")) << e.text().toStdString();
    }
    EXPECT_DOUBLE_EQ(estoque(a), 8.0);
    EXPECT_DOUBLE_EQ(estoque(b), 1.0);
    EXPECT_EQ(itensDa(kVenda), 2);
    EXPECT_EQ(pedidosCom(kVenda), 1);
    EXPECT_DOUBLE_EQ(num("SELECT SUM(iten_qtd_baixada) FROM itens"), 6.0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM vendas_canceladas"), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CancelarFalhaTest,
    ::testing::Values(
        Injection{"BeforeItemsAreDeleted", "CREATE TRIGGER falha BEFORE DELETE ON itens FOR EACH ROW "
                                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'"},
        Injection{"BeforeTheHeaderIsDeleted", "CREATE TRIGGER falha BEFORE DELETE ON pedidos FOR EACH ROW "
                                              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'"},
        Injection{"OnTheSecondStockRow",
                  "CREATE TRIGGER falha BEFORE UPDATE ON produtos FOR EACH ROW "
                  "BEGIN IF OLD.pro_nome = 'B' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'; "
                  "END IF; END"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoverFalhaTest, ARemovalThatFailsBeforeDeletingRowsAtZeroLeavesTheQuantity)
{
    abrirVenda(kVenda, consumidor);
    const int item = addItem(kVenda, addProduto("A", 5.0, 8), 2);
    db->exec("CREATE TRIGGER falha BEFORE DELETE ON itens FOR EACH ROW "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'");
    EXPECT_THROW(RemoverQuantidadeItem(*dm, kVenda, item, "2", test::kCaixa), DbError);
    EXPECT_DOUBLE_EQ(qtd(item), 2.0);
}

} // namespace
