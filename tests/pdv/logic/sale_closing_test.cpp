#include "cash/cash_session.h"
#include "data/money.h"
#include "pdv/sale_life.h"
#include "sale_closing_fixture.h"

#include <QSqlQuery>

using namespace mercalo;
using namespace mercalo::pdv;
using test::Item;

namespace {

class SaleClosingTest : public test::ClosingFixture {};

struct CloseCase {
    const char* name;
    double total;
    Payments paid;
    bool closes;
    const char* message; // empty when it closes
    int forma;
    double dinheiro, entregue, troco;
    ClosingFocus focus;
};

TEST_F(SaleClosingTest, PaymentEdgeCases)
{
    const CloseCase cases[] = {
        {"50 paid with 100 cash", 50, {100, 0, 0, 0, 0}, true, "", 1, 50, 100, 50, ClosingFocus::None},
        {"change above 200",
         50,
         {300, 0, 0, 0, 0},
         false,
         "Verifique os valores de pagamento para prosseguir!",
         0,
         0,
         0,
         0,
         ClosingFocus::None},
        {"change exactly 200", 50, {250, 0, 0, 0, 0}, true, "", 1, 50, 250, 200, ClosingFocus::None},
        {"cash and debit", 50, {30, 20, 0, 0, 0}, true, "", 6, 30, 30, 0, ClosingFocus::None},
        {"cash and store credit",
         50,
         {30, 0, 0, 20, 0},
         false,
         "Com outras formas de pagamento você não pode vender no CREDIÁRIO!",
         0,
         0,
         0,
         0,
         ClosingFocus::Crediario},
        {"payments below the total",
         50,
         {49.99, 0, 0, 0, 0},
         false,
         "SOMA DOS PAGAMENTOS SÃO INFERIORES AO TOTAL DA VENDA!",
         0,
         0,
         0,
         0,
         ClosingFocus::Dinheiro},
        {"weighed total 10,004 with 10,00", 10.004, {10, 0, 0, 0, 0}, true, "", 1, 10, 10, 0, ClosingFocus::None},
        {"negative cash made up by debit",
         50,
         {-10, 60, 0, 0, 0},
         false,
         "Verifique os valores de pagamento para prosseguir!",
         0,
         0,
         0,
         0,
         ClosingFocus::None},
        {"negative pix",
         50,
         {50.01, 0, 0, 0, -0.01},
         false,
         "Verifique os valores de pagamento para prosseguir!",
         0,
         0,
         0,
         0,
         ClosingFocus::None},
        {"pix only", 50, {0, 0, 0, 0, 50}, true, "", 7, 0, 0, 0, ClosingFocus::None},
        {"credit card with change", 50, {0, 0, 50.004, 0, 0}, true, "", 3, 0, 0, 0, ClosingFocus::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        output.jobs.clear();
        // One item whose line total is the case's total.
        const QString codigo = openSale(consumidor, {Item{arroz, 1, c.total}});
        const double before = stock(arroz);
        const ClosingOutcome o = close(input(codigo, consumidor, c.total, c.paid));
        const QVariantMap h = header(codigo);
        EXPECT_EQ(o.closed, c.closes);
        EXPECT_EQ(o.reset, c.closes);
        EXPECT_EQ(o.focus, c.focus);
        if (c.closes) {
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
            EXPECT_EQ(h["ped_fechado"].toString(), "SIM");
            EXPECT_EQ(h["ped_faturado"].toString(), "SIM");
            EXPECT_EQ(h["ped_forma_pag"].toInt(), c.forma);
            EXPECT_DOUBLE_EQ(h["ped_dinheiro"].toDouble(), c.dinheiro);
            EXPECT_DOUBLE_EQ(h["ped_dinheiro_entregue"].toDouble(), c.entregue);
            EXPECT_DOUBLE_EQ(h["ped_troco"].toDouble(), c.troco);
            EXPECT_DOUBLE_EQ(h["ped_debito"].toDouble(), c.paid.debito);
            EXPECT_DOUBLE_EQ(h["ped_pix"].toDouble(), c.paid.pix);
            EXPECT_DOUBLE_EQ(h["ped_valor_total"].toDouble(), money::roundCents(c.total));
            EXPECT_DOUBLE_EQ(stock(arroz), before - 1);
            EXPECT_EQ(output.jobs.size(), 1u); // the receipt preview
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(h["ped_fechado"].toString(), "NÃO");
            EXPECT_TRUE(h["ped_dinheiro"].isNull());
            EXPECT_DOUBLE_EQ(stock(arroz), before);
            EXPECT_TRUE(output.jobs.empty());
        }
    }
}

TEST_F(SaleClosingTest, BoxesAreRoundedAndTheBalanceRecomputed)
{
    const QString codigo = openSale(consumidor, {Item{queijo, 0.2382, 42.0}}); // 10,0044
    const ClosingOutcome o = close(input(codigo, consumidor, 10.0044, {10.125, 0, 0, 0, 0}));
    ASSERT_TRUE(o.closed);
    EXPECT_DOUBLE_EQ(o.total, 10.0);
    EXPECT_DOUBLE_EQ(o.payments.dinheiro, 10.12); // ties to even
    EXPECT_EQ(o.balance.caption, "TROCO");
    EXPECT_DOUBLE_EQ(o.balance.value, 0.12);
    EXPECT_EQ(o.forma.name, "DINHEIRO");
    const QVariantMap h = header(codigo);
    EXPECT_DOUBLE_EQ(h["ped_dinheiro_entregue"].toDouble(), 10.12);
    EXPECT_DOUBLE_EQ(h["ped_dinheiro"].toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(h["ped_troco"].toDouble(), 0.12);
    EXPECT_NEAR(stock(queijo), 12.5 - 0.2382, 1e-5);
}

TEST_F(SaleClosingTest, HeaderTakesDateCustomerOperatorAndAllItemsLeaveStock)
{
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 3, 8.5}, Item{queijo, 0.75, 42}});
    // Started by another operator on another day: the closing operator and today win.
    const int other =
        db->exec("INSERT INTO usuarios (user_nome, user_cod_empresa) VALUES ('BETO', 1)").lastInsertId().toInt();
    db->exec("UPDATE pedidos SET ped_data = '2024-03-01', ped_usuario = :u WHERE ped_codigo = :c",
             {{"c", codigo}, {"u", other}});
    const double total = 2 * 25 + 3 * 8.5 + 0.75 * 42; // 107,00
    const ClosingOutcome o = close(input(codigo, cliente, total, {0, 0, 107, 0, 0}));
    ASSERT_TRUE(o.closed);
    const QVariantMap h = header(codigo);
    EXPECT_EQ(h["ped_data"].toDate(), QDate(2024, 3, 15));
    EXPECT_EQ(h["ped_cliente"].toInt(), cliente);
    EXPECT_EQ(h["ped_usuario"].toInt(), operador);
    EXPECT_EQ(h["ped_data_ult_atualizacao"].toDateTime(), clock.now());
    EXPECT_EQ(h["ped_forma_pag"].toInt(), 3);
    EXPECT_DOUBLE_EQ(h["ped_valor_total"].toDouble(), 107.0);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_DOUBLE_EQ(stock(feijao), 27);
    EXPECT_NEAR(stock(queijo), 11.75, 1e-5);
}

TEST_F(SaleClosingTest, SaleWithoutItemsIsRefused)
{
    const QString codigo = openSale(consumidor, {});
    const ClosingOutcome o = close(input(codigo, consumidor, 0, {}));
    EXPECT_FALSE(o.closed);
    EXPECT_EQ(dialogs.texts(), QStringList{"Não existem itens no pedido"});
    EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "NÃO");
}

TEST_F(SaleClosingTest, StoreCreditRules)
{
    // Walk-in customer: refused, focus on the customer name.
    QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
    ClosingOutcome o = close(input(codigo, consumidor, 25, {0, 0, 0, 25, 0}));
    EXPECT_FALSE(o.closed);
    EXPECT_EQ(o.focus, ClosingFocus::ClienteNome);
    EXPECT_EQ(dialogs.texts(), QStringList{"Atenção!!! - Escolha um cliente especifico para vendas no CREDIARIO."});

    // Block date today: the time of day is already past the date's midnight.
    for (const QDate& venc : {QDate(2024, 3, 15), QDate(2024, 3, 14), QDate()}) {
        dialogs.clear();
        db->exec("UPDATE clientes SET cli_vencimento = :v WHERE cli_id = :c",
                 {{"v", venc.isValid() ? QVariant(venc) : QVariant()}, {"c", cliente}});
        codigo = openSale(cliente, {Item{arroz, 1, 25}});
        o = close(input(codigo, cliente, 25, {0, 0, 0, 25, 0}));
        EXPECT_FALSE(o.closed) << venc.toString().toStdString();
        EXPECT_EQ(dialogs.texts(),
                  (QStringList{"Você não está autorizado a vender no CREDIARIO para este cliente",
                               "Altere a data de bloqueio do CREDIARIO na tela de cadastro de Clientes"}));
        EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "NÃO");
    }
    EXPECT_DOUBLE_EQ(stock(arroz), 40);

    // Allowed until tomorrow: closed but owed, never the fiscal sequence, receipt printed.
    dialogs.clear();
    session.SQL_empresa.setValue("sat_ativo", 1);
    db->exec("UPDATE clientes SET cli_vencimento = '2024-03-16' WHERE cli_id = :c", {{"c", cliente}});
    codigo = openSale(cliente, {Item{arroz, 2, 25}});
    ClosingInput in = input(codigo, cliente, 50, {0, 0, 0, 50, 0});
    in.emitirNota = true;
    o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.reset);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(fiscal.runs.empty());
    EXPECT_EQ(output.jobs.size(), 1u);
    const QVariantMap h = header(codigo);
    EXPECT_EQ(h["ped_faturado"].toString(), "NÃO");
    EXPECT_EQ(h["ped_fechado"].toString(), "SIM");
    EXPECT_EQ(h["ped_forma_pag"].toInt(), 2);
    EXPECT_DOUBLE_EQ(h["ped_crediario"].toDouble(), 50);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
}

// The block date's midnight is the last moment a store-credit sale may close.
TEST_F(SaleClosingTest, StoreCreditBlockDateEndsAtItsMidnight)
{
    const QDate venc(2024, 3, 15);
    db->exec("UPDATE clientes SET cli_vencimento = :v WHERE cli_id = :c", {{"v", venc}, {"c", cliente}});
    const struct {
        QDateTime agora;
        bool fecha;
    } cases[] = {
        {QDateTime(venc.addDays(-1), QTime(23, 59, 59)), true},
        {QDateTime(venc, QTime(0, 0, 0)), true},
        {QDateTime(venc, QTime(0, 0, 1)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agora.toString(Qt::ISODate).toStdString());
        dialogs.clear();
        clock.set(c.agora);
        const QString codigo = openSale(cliente, {Item{arroz, 1, 25}});
        const ClosingOutcome o = close(input(codigo, cliente, 25, {0, 0, 0, 25, 0}));
        EXPECT_EQ(o.closed, c.fecha);
        EXPECT_EQ(header(codigo)["ped_fechado"].toString(), c.fecha ? "SIM" : "NÃO");
        EXPECT_EQ(dialogs.texts().contains("Você não está autorizado a vender no CREDIARIO para este cliente"),
                  !c.fecha)
            << dialogs.texts().join('|').toStdString();
    }
}

// The same check serves the closing and the screen's own check after taking up a sale.
TEST_F(SaleClosingTest, StoreCreditCheckOnItsOwn)
{
    const QString bloqueado = "Você não está autorizado a vender no CREDIARIO para este cliente";
    const QString altere = "Altere a data de bloqueio do CREDIARIO na tela de cadastro de Clientes";
    const struct {
        const char* nome;
        QDate vencimento;
        CrediarioCheck expected;
        QStringList messages;
    } cases[] = {
        {"CONSUMIDOR",
         QDate(2024, 12, 31),
         CrediarioCheck::WalkIn,
         {"Atenção!!! - Escolha um cliente especifico para vendas no CREDIARIO."}},
        {"JOSE", QDate(), CrediarioCheck::Blocked, {bloqueado, altere}},
        {"JOAO", QDate(2024, 3, 14), CrediarioCheck::Blocked, {bloqueado, altere}},
        {"ANA", QDate(2024, 3, 15), CrediarioCheck::Blocked, {bloqueado, altere}}, // now is past its midnight
        {"RITA", QDate(2024, 3, 16), CrediarioCheck::Allowed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        const int id = addCustomer(c.nome, c.vencimento);
        dialogs.clear();
        EXPECT_EQ(verificaCrediario(*dm, id), c.expected);
        EXPECT_EQ(dialogs.texts(), c.messages);
    }
}

TEST_F(SaleClosingTest, CpfAndCnpjAreCheckedBeforeAnythingIsWritten)
{
    struct Doc {
        const char* text;
        const char* message;
    };
    const Doc bad[] = {
        {"52998224726", "O CPF Informado não é válido"},     {"123", "O CPF Informado não é válido"},
        {"11222333000180", "O CNPJ Informado não é válido"}, {"529982247250", "O CNPJ Informado não é válido"},
        {"12ABC34501DE36", "O CNPJ Informado não é válido"}, {"12ABC34501DEA5", "O CNPJ Informado não é válido"},
        {"5299822472A", "O CPF Informado não é válido"}};
    for (const Doc& d : bad) {
        dialogs.clear();
        const QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
        ClosingInput in = input(codigo, consumidor, 25, {25, 0, 0, 0, 0});
        in.cpf = d.text;
        const ClosingOutcome o = close(in);
        EXPECT_FALSE(o.closed) << d.text;
        EXPECT_EQ(o.focus, ClosingFocus::Cpf);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(d.message)});
    }
    EXPECT_DOUBLE_EQ(stock(arroz), 40);
}

TEST_F(SaleClosingTest, AlphanumericCnpjTicksEmitirNotaAndReachesTheFiscalSequence)
{
    session.SQL_empresa.setValue("sat_ativo", 1);
    // Typed bare or with its mask, in either case: the fiscal sequence gets it bare, in capitals.
    const std::pair<const char*, const char*> docs[] = {{"12ABC34501DE35", "12ABC34501DE35"},
                                                        {"12.abc.345/01de-35", "12ABC34501DE35"},
                                                        {"529.982.247-25", "52998224725"}};
    for (const auto& [typed, passed] : docs) {
        dialogs.clear();
        fiscal.runs.clear();
        const QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
        ClosingInput in = input(codigo, consumidor, 25, {25, 0, 0, 0, 0});
        in.cpf = typed;
        const ClosingOutcome o = close(in);
        EXPECT_TRUE(o.closed) << typed << ' ' << dialogs.texts().join('|').toStdString();
        EXPECT_TRUE(o.emitirNota) << typed;
        ASSERT_EQ(fiscal.runs.size(), 1u) << typed;
        EXPECT_EQ(fiscal.runs[0].cpf, passed);
    }
}

TEST_F(SaleClosingTest, ValidCpfTicksEmitirNotaAndAPaidSaleGoesToTheFiscalSequence)
{
    session.SQL_empresa.setValue("sat_ativo", 1);
    const QString codigo = openSale(consumidor, {Item{arroz, 2, 25}});
    ClosingInput in = input(codigo, consumidor, 50, {50, 0, 0, 0, 0});
    in.cpf = "52998224725";
    in.recibo = ReceiptChoice::Visualizar;
    const ClosingOutcome o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.reset);
    EXPECT_TRUE(o.emitirNota);
    EXPECT_EQ(o.focus, ClosingFocus::Barras);
    ASSERT_EQ(fiscal.runs.size(), 1u);
    EXPECT_EQ(fiscal.runs[0].codigoVenda, codigo);
    EXPECT_TRUE(fiscal.runs[0].preview);
    EXPECT_EQ(fiscal.runs[0].cpf, "52998224725");
    EXPECT_EQ(fiscal.runs[0].forma.name, "DINHEIRO");
    EXPECT_TRUE(output.jobs.empty()); // no non-fiscal receipt
    // The sequence runs after the sale is written closed with its stock taken.
    EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "SIM");
    EXPECT_DOUBLE_EQ(stock(arroz), 38);

    // A valid CNPJ does the same; preview only when the choice is "Visualizar".
    const QString second = openSale(consumidor, {Item{feijao, 1, 8.5}});
    in = input(second, consumidor, 8.5, {0, 8.5, 0, 0, 0});
    in.cpf = "11222333000181";
    in.recibo = ReceiptChoice::Imprimir;
    EXPECT_TRUE(close(in).reset);
    ASSERT_EQ(fiscal.runs.size(), 2u);
    EXPECT_FALSE(fiscal.runs[1].preview);
}

TEST_F(SaleClosingTest, EmitirNotaWithoutSatEquipmentIsUntickedAndTheReceiptPrints)
{
    const QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
    ClosingInput in = input(codigo, consumidor, 25, {25, 0, 0, 0, 0});
    in.cpf = "52998224725";
    const ClosingOutcome o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_FALSE(o.emitirNota);
    EXPECT_EQ(dialogs.texts(), QStringList{"Você não possui equipamento configurado para emissão de NFCe."});
    EXPECT_TRUE(fiscal.runs.empty());
    EXPECT_EQ(output.jobs.size(), 1u);

    EXPECT_FALSE(confirmaEmitirNota(*dm, session, false));
    session.SQL_empresa.setValue("sat_ativo", 1);
    EXPECT_TRUE(confirmaEmitirNota(*dm, session, true));
}

TEST_F(SaleClosingTest, ReclosingASaleInAlterModeMovesNoStockOverall)
{
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 4, 8.5}});
    ASSERT_TRUE(close(input(codigo, cliente, 84, {84, 0, 0, 0, 0})).closed);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_DOUBLE_EQ(stock(feijao), 26);

    // Handed back for alteration and closed again, paid another way.
    ASSERT_TRUE(pdv::claimSale(*dm, codigo, test::kCaixa));
    const ClosingOutcome o = close(input(codigo, cliente, 84, {0, 84, 0, 0, 0}));
    EXPECT_TRUE(o.closed);
    EXPECT_EQ(o.vtEstoque, "S");
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_DOUBLE_EQ(stock(feijao), 26);
    EXPECT_EQ(header(codigo)["ped_forma_pag"].toInt(), 4);

    // Once it went through, the counter no longer holds it: another F10 is refused.
    dialogs.clear();
    EXPECT_FALSE(close(input(codigo, cliente, 84, {84, 0, 0, 0, 0})).closed);
    EXPECT_TRUE(dialogs.lastText().contains("já está fechada")) << dialogs.lastText().toStdString();
    EXPECT_EQ(header(codigo)["ped_forma_pag"].toInt(), 4);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
}

TEST_F(SaleClosingTest, ClosingAgainAfterTheFiscalSequenceFailedTakesTheStockOnce)
{
    session.SQL_empresa.setValue("sat_ativo", 1);
    fiscal.succeed = false;
    const QString codigo = openSale(consumidor, {Item{arroz, 3, 25}});
    ClosingInput in = input(codigo, consumidor, 75, {75, 0, 0, 0, 0});
    in.emitirNota = true;
    ClosingOutcome o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_FALSE(o.reset); // the screen keeps showing the sale
    EXPECT_EQ(o.vtEstoque, "S");
    EXPECT_DOUBLE_EQ(stock(arroz), 37);

    // F10 again: the document goes through, the stock is still taken once.
    fiscal.succeed = true;
    o = close(in);
    EXPECT_TRUE(o.reset);
    EXPECT_EQ(fiscal.runs.size(), 2u);
    EXPECT_DOUBLE_EQ(stock(arroz), 37);
    // A third F10 from a stale screen changes nothing.
    EXPECT_FALSE(close(in).closed);
    EXPECT_EQ(fiscal.runs.size(), 2u);
    EXPECT_DOUBLE_EQ(stock(arroz), 37);
}

TEST_F(SaleClosingTest, ServerRefusingTheStockUpdateLeavesTheSaleOpenAndStockUntouched)
{
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{feijao, 1, 8.5}, Item{queijo, 0.5, 42}});
    // The server refuses to change the cheese's stock; the rice and beans rows
    // are updated first by the same statement.
    db->exec(QString("CREATE TRIGGER recusa_estoque BEFORE UPDATE ON produtos FOR EACH ROW "
                     "BEGIN IF NEW.pro_id = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'estoque bloqueado'; "
                     "END IF; END")
                 .arg(queijo));
    const ClosingInput in = input(codigo, cliente, 79.5, {80, 0, 0, 0, 0});
    ClosingOutcome o = close(in);
    EXPECT_FALSE(o.closed);
    EXPECT_FALSE(o.reset);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao fechar venda ")) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().contains("estoque bloqueado")) << dialogs.lastText().toStdString();
    const QVariantMap h = header(codigo);
    EXPECT_EQ(h["ped_fechado"].toString(), "NÃO");
    EXPECT_EQ(h["ped_faturado"].toString(), "NÃO");
    EXPECT_TRUE(h["ped_dinheiro"].isNull());
    EXPECT_DOUBLE_EQ(stock(arroz), 40);
    EXPECT_DOUBLE_EQ(stock(feijao), 30);
    EXPECT_DOUBLE_EQ(stock(queijo), 12.5);
    EXPECT_TRUE(output.jobs.empty());

    db->exec("DROP TRIGGER recusa_estoque");
    dialogs.clear();
    o = close(in);
    EXPECT_TRUE(o.closed);
    EXPECT_TRUE(o.reset);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_DOUBLE_EQ(stock(feijao), 29);
    EXPECT_DOUBLE_EQ(stock(queijo), 12);
    EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "SIM");
}

TEST_F(SaleClosingTest, RefusedReclosingInAlterModeKeepsTheClosedSaleAsItWas)
{
    const QString codigo = openSale(cliente, {Item{arroz, 2, 25}, Item{queijo, 1, 42}});
    ASSERT_TRUE(close(input(codigo, cliente, 92, {92, 0, 0, 0, 0})).closed);
    const QVariantMap before = header(codigo);
    // Giving back passes; taking out again, after the header is posted, is refused.
    db->exec(QString("CREATE TRIGGER recusa_estoque BEFORE UPDATE ON produtos FOR EACH ROW "
                     "BEGIN IF NEW.pro_id = %1 AND NEW.pro_estoque < OLD.pro_estoque THEN SIGNAL SQLSTATE '45000' SET "
                     "MESSAGE_TEXT = 'estoque bloqueado'; "
                     "END IF; END")
                 .arg(queijo));
    ClosingInput in = input(codigo, cliente, 92, {0, 0, 0, 0, 92});
    in.vtEstoque = "S";
    const ClosingOutcome o = close(in);
    EXPECT_FALSE(o.closed);
    EXPECT_EQ(o.vtEstoque, "S"); // its stock is still taken
    EXPECT_EQ(header(codigo), before);
    EXPECT_DOUBLE_EQ(stock(arroz), 38);
    EXPECT_DOUBLE_EQ(stock(queijo), 11.5);
}

} // namespace

namespace {

class PixClosingTest : public test::ClosingFixture {
protected:
    void charge(const QString& txid, const QString& codigo, const QString& status, const QString& e2eid)
    {
        db->exec("INSERT INTO pix_cobranca (txid, cod_empresa, ped_codigo, valor, status, e2eid, criado_em, expira_em) "
                 "VALUES (:t, 1, :c, 25, :s, NULLIF(:e, ''), NOW(), NOW())",
                 {{"t", txid}, {"c", codigo}, {"s", status}, {"e", e2eid}});
    }
};

TEST_F(PixClosingTest, PaidChargeClosesItsSaleOnce)
{
    const double before = stock(arroz);
    const struct {
        const char* name;
        const char* status;
        const char* e2eid;
        bool closes;
        const char* message;
    } cases[] = {
        {"charge still waiting", "ATIVA", "", false, "O PIX desta venda não foi pago."},
        {"charge cancelled", "CANCELADA", "", false, "O PIX desta venda não foi pago."},
        {"charge paid", "PAGA", "E00000000202612161200ABCDEFGHIJK", true, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        output.jobs.clear();
        const QString codigo = openSale(consumidor, {Item{arroz, 1, 25}});
        const QString txid = QStringLiteral("MPDV001TESTE00000000000000000%1").arg(++n);
        charge(txid, codigo, c.status, c.e2eid);
        ClosingInput in = input(codigo, consumidor, 25, {0, 0, 0, 0, 25});
        in.pixTxid = txid;
        const ClosingOutcome o = close(in);
        EXPECT_EQ(o.closed, c.closes);
        if (!c.closes) {
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
            // Nothing of the closing stands: header, stock and charge as they were.
            EXPECT_EQ(header(codigo)["ped_fechado"].toString(), "NÃO");
            EXPECT_DOUBLE_EQ(stock(arroz), before);
            EXPECT_EQ(db->scalar("SELECT status FROM pix_cobranca WHERE txid = :t", {{"t", txid}}).toString(),
                      c.status);
            continue;
        }
        EXPECT_EQ(header(codigo)["ped_pix_e2eid"].toString(), c.e2eid);
        EXPECT_EQ(db->scalar("SELECT status FROM pix_cobranca WHERE txid = :t", {{"t", txid}}).toString(), "CONCLUIDA");
        // The cash screen counts it among this operator's PIX of the day.
        EXPECT_DOUBLE_EQ(CashRegister(*dm).vendasDoDia(operador, clock.today()).pix, 25);

        // The same Pix can pay no other sale.
        dialogs.clear();
        const QString other = openSale(consumidor, {Item{arroz, 1, 25}});
        ClosingInput again = input(other, consumidor, 25, {0, 0, 0, 0, 25});
        again.pixTxid = txid;
        EXPECT_FALSE(close(again).closed);
        EXPECT_EQ(dialogs.texts(), QStringList{"A cobrança PIX não é desta venda."});
        EXPECT_EQ(header(other)["ped_fechado"].toString(), "NÃO");
    }
}

} // namespace
