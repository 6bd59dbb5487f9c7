#include "cash/cash_session.h"
#include "cash_test_helpers.h"
#include "support/db_fixture.h"

#include <limits>

using namespace mercalo;
using test::addOperator;
using test::addSale;

namespace {

class CashSessionTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        cash = std::make_unique<CashRegister>(*dm);
        op = addOperator(*db, "Ana Caixa", 1);
        session.COD_USUARIO = op;
        session.COD_EMPRESA = 1;
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(8, 0, 0)));
    }
    QVariant col(int caixaId, const QString& column)
    {
        return db->scalar(QString("SELECT %1 FROM caixa WHERE caixa_id = :id").arg(column), {{"id", caixaId}});
    }
    std::unique_ptr<CashRegister> cash;
    int op = 0;
};

TEST_F(CashSessionTest, OpeningWritesTheRowAsTheDayStarts)
{
    const int id = cash->abrir(op, clock.now(), 150.5);
    const CaixaRow s = cash->session(id);
    EXPECT_EQ(s.caixa_usuario, op);
    EXPECT_EQ(s.caixa_data_abre, QDate(2024, 3, 15));
    EXPECT_EQ(s.caixa_hora_abre, QTime(8, 0, 0));
    EXPECT_FALSE(s.isClosed());
    EXPECT_DOUBLE_EQ(s.caixa_inicial, 150.5);
    EXPECT_EQ(s.user_nome_completo, "Ana Caixa");
    for (const char* c : {"caixa_dinheiro", "caixa_cartao_debto", "caixa_cartao_credito", "caixa_crediario",
                          "caixa_cheque", "caixa_carga", "caixa_sangria"})
        EXPECT_EQ(col(id, c).toDouble(), 0.0) << c;
    EXPECT_TRUE(col(id, "caixa_pix").isNull());
}

TEST_F(CashSessionTest, ClosedSessionOfTodayStillCountsAndOtherDaysDoNot)
{
    const int yesterday = cash->abrir(op, clock.now().addDays(-1), 10);
    EXPECT_TRUE(cash->sessionsOfDay(op, clock.today()).isEmpty());
    EXPECT_EQ(cash->firstSessionOfDay(op, clock.today()), 0);
    EXPECT_EQ(cash->sessionsOfDay(op, clock.today().addDays(-1)).first().caixa_id, yesterday);

    const int id = cash->abrir(op, clock.now(), 10);
    ASSERT_TRUE(cash->fechar(id, clock.now().addSecs(3600)));
    const auto rows = cash->sessionsOfDay(op, clock.today());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().caixa_id, id);
    EXPECT_TRUE(rows.first().isClosed());
    EXPECT_EQ(cash->firstSessionOfDay(op, clock.today()), id);
}

TEST_F(CashSessionTest, TwoSessionsOnOneDayUseTheFirst)
{
    const int other = addOperator(*db, "Beto", 1);
    cash->abrir(other, clock.now(), 1);
    const int first = cash->abrir(op, clock.now(), 10);
    const int second = cash->abrir(op, clock.now().addSecs(60), 20);
    const auto rows = cash->sessionsOfDay(op, clock.today());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].caixa_id, first);
    EXPECT_EQ(rows[1].caixa_id, second);
    EXPECT_EQ(cash->firstSessionOfDay(op, clock.today()), first);
}

TEST_F(CashSessionTest, NoSalesGiveZeroDayFiguresAndCashIsFloatPlusSuppliesMinusWithdrawals)
{
    const int id = cash->abrir(op, clock.now(), 100.10);
    cash->registrarMovimento(MovementKind::Carga, id, op, clock.now(), 50.20, "troco");
    cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 30.05, "deposito");
    db->exec("UPDATE caixa SET caixa_troco = 7 WHERE caixa_id = :id", {{"id", id}});
    const CaixaFigures f = cash->figures(cash->session(id));
    EXPECT_EQ(f.vendas.dinheiro, 0.0);
    EXPECT_EQ(f.vendas.debito, 0.0);
    EXPECT_EQ(f.vendas.credito, 0.0);
    EXPECT_EQ(f.vendas.pix, 0.0);
    EXPECT_EQ(f.vendas.crediario, 0.0);
    EXPECT_EQ(f.totalDia, 0.0);
    EXPECT_EQ(f.dinheiroEmCaixa, 120.25); // change is not subtracted
    EXPECT_EQ(f.carga, 50.20);
    EXPECT_EQ(f.sangria, 30.05);
    EXPECT_EQ(f.troco, 7.0);
}

TEST_F(CashSessionTest, DayFiguresSumOnlyTheOwnersClosedSalesOfTheSessionDate)
{
    const QDate today = clock.today();
    const int other = addOperator(*db, "Beto", 1);
    // usuario, data, fechado, dinheiro, debito, credito, pix, crediario
    addSale(*db, {op, today, "SIM", 10.10, 0.1, 0, 0, 0});
    addSale(*db, {op, today, "SIM", 20.20, 0, 0.2, 5.55, 0});
    addSale(*db, {op, today, "SIM", 0, 0, 0, 0, 99.99});                   // store credit
    addSale(*db, {op, today, "NÃO", 1000, 1000, 1000, 1000, 1000});        // still open
    addSale(*db, {other, today, "SIM", 500, 500, 500, 500, 500});          // someone else's
    addSale(*db, {op, today.addDays(-1), "SIM", 700, 700, 700, 700, 700}); // another day
    db->exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_usuario, ped_fechado) VALUES ('x', :d, :u, 'SIM')",
             {{"d", today}, {"u", op}}); // a closed sale with no payment columns

    const int id = cash->abrir(op, clock.now(), 50);
    db->exec("UPDATE caixa SET caixa_cheque = 0.4 WHERE caixa_id = :id", {{"id", id}});
    cash->registrarMovimento(MovementKind::Carga, id, op, clock.now(), 0.7, "");
    cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 10.3, "");

    const CaixaFigures f = cash->figures(cash->session(id));
    EXPECT_EQ(f.vendas.dinheiro, 30.3);
    EXPECT_EQ(f.vendas.debito, 0.1);
    EXPECT_EQ(f.vendas.credito, 0.2);
    EXPECT_EQ(f.vendas.pix, 5.55);
    EXPECT_EQ(f.vendas.crediario, 99.99);
    // Exact four-decimal sums: 30.3 + 0.1 + 0.2 + 5.55 + 99.99 + 0.4 cheque.
    EXPECT_EQ(f.totalDia, 136.54);
    EXPECT_EQ(f.dinheiroEmCaixa, 70.7); // 50 + 30.3 + 0.7 - 10.3
}

TEST_F(CashSessionTest, FixedPointAddsWithoutBinaryNoise)
{
    EXPECT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(sumFixed4({0.1, 0.2}), 0.3);
    EXPECT_EQ(totalDoDia({0.1, 0.2, 0.3, 0, 0}, 0), 0.6);
    EXPECT_EQ(dinheiroEmCaixa(0.3, 0.1, 0.2, 0.6), 0.0);
    EXPECT_EQ(sumFixed4({0.00004, 0.00004}), 0.0); // each operand rounded before adding
}

TEST_F(CashSessionTest, WithdrawalMentioningCargaCountsInBothTextFiguresButOnlyInItsOwnSum)
{
    const int id = cash->abrir(op, clock.now(), 0);
    cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 15, "pagou CARGA do fornecedor");
    const CaixaRow s = cash->session(id);
    EXPECT_EQ(s.caixa_sangria, 15.0);
    EXPECT_EQ(s.caixa_carga, 0.0);
    const CaixaFigures f = cash->figures(s);
    EXPECT_EQ(f.sangria, 15.0);
    EXPECT_EQ(f.carga, 15.0);
    EXPECT_EQ(f.dinheiroEmCaixa, -15.0);
    EXPECT_EQ(db->scalar("SELECT mov_obs FROM movimento").toString(), "SANGRIA - pagou CARGA do fornecedor");
}

TEST_F(CashSessionTest, TextFiguresShowZeroWhenTheSumIsNotPositive)
{
    const int id = cash->abrir(op, clock.now(), 0);
    // Rows written before amounts were checked.
    db->exec("UPDATE caixa SET caixa_carga = -5 WHERE caixa_id = :id", {{"id", id}});
    db->exec("INSERT INTO movimento (mov_valor, mov_obs, mov_caixa) VALUES (-5, 'CARGA - estorno', :id), "
             "(0, 'SANGRIA - ', :id)",
             {{"id", id}});
    const CaixaFigures f = cash->figures(cash->session(id));
    EXPECT_EQ(f.carga, 0.0);
    EXPECT_EQ(f.sangria, 0.0);
    EXPECT_EQ(f.dinheiroEmCaixa, -5.0);
}

TEST_F(CashSessionTest, AmountsOutsideTheirRangeAreRefusedAndWriteNothing)
{
    const int id = cash->abrir(op, clock.now(), 0); // a float of zero is fine
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double valor;
        bool inicialOk, movimentoOk;
    } cases[] = {
        {-5, false, false},
        {-0.01, false, false},
        {0, true, false},
        {0.01, true, true},
        {9999999999.99, true, true},
        {10000000000.0, false, false},
        {99999999999.0, false, false},
        {nan, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(recusaValorInicial(c.valor).isEmpty(), c.inicialOk) << recusaValorInicial(c.valor).toStdString();
        EXPECT_EQ(recusaValorMovimento(c.valor).isEmpty(), c.movimentoOk);
        const int sessions = db->scalar("SELECT COUNT(*) FROM caixa").toInt();
        if (c.inicialOk)
            cash->abrir(op, clock.now(), c.valor);
        else
            EXPECT_THROW(cash->abrir(op, clock.now(), c.valor), CashAmountRefused);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM caixa").toInt(), sessions + (c.inicialOk ? 1 : 0));
        for (MovementKind k : {MovementKind::Carga, MovementKind::Sangria}) {
            if (c.movimentoOk)
                continue;
            EXPECT_THROW(cash->registrarMovimento(k, id, op, clock.now(), c.valor, ""), CashAmountRefused);
        }
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM movimento").toInt(), 0);
    EXPECT_EQ(col(id, "caixa_carga").toDouble(), 0.0);
    EXPECT_EQ(col(id, "caixa_sangria").toDouble(), 0.0);
    EXPECT_EQ(recusaValorInicial(-5), "O valor inicial não pode ser negativo.");
    EXPECT_EQ(recusaValorMovimento(-30), "Digite um valor maior que zero.");
    EXPECT_EQ(recusaValorMovimento(99999999999.0), "Valor acima do limite permitido (R$ 9.999.999.999,99).");
}

TEST_F(CashSessionTest, WithdrawalAboveTheDrawerNeedsConfirmationNamingBothFigures)
{
    const int id = cash->abrir(op, clock.now(), 50);
    addSale(*db, {op, clock.today(), "SIM", 40, 0, 0, 0, 0});
    cash->registrarMovimento(MovementKind::Carga, id, op, clock.now(), 20, "");
    cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 10, "");
    EXPECT_DOUBLE_EQ(cash->dinheiroNaGaveta(id), 100.0);
    EXPECT_EQ(confirmacaoSangria(100, 100), "");
    EXPECT_EQ(confirmacaoSangria(0.01, 0), "O valor da sangria (R$ 0,01) é maior que o dinheiro em caixa (R$ 0,00). "
                                           "Deseja continuar?");
    EXPECT_EQ(confirmacaoSangria(100.01, cash->dinheiroNaGaveta(id)),
              "O valor da sangria (R$ 100,01) é maior que o dinheiro em caixa (R$ 100,00). Deseja continuar?");
}

TEST_F(CashSessionTest, MovementOnAnotherOperatorsSessionNamesTheRecorder)
{
    const int other = addOperator(*db, "Beto", 1);
    const int foreign = addOperator(*db, "Outra Loja", 2);
    const int hisSession = cash->abrir(other, clock.now(), 5);
    cash->abrir(foreign, clock.now(), 5);
    const int mine = cash->abrir(op, clock.now(), 5);

    QList<int> ids;
    for (const auto& s : cash->todosOsUsuarios(1))
        ids << s.caixa_id;
    EXPECT_EQ(ids, QList<int>({hisSession, mine}));

    cash->registrarMovimento(MovementKind::Carga, hisSession, op, clock.now(), 40, "reforço");
    EXPECT_EQ(cash->session(hisSession).caixa_carga, 40.0);
    EXPECT_EQ(cash->session(mine).caixa_carga, 0.0);
    QSqlQuery q = db->exec("SELECT mov_usuario, mov_caixa, mov_obs, mov_valor, mov_data, mov_hora FROM movimento");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), op);
    EXPECT_EQ(q.value(1).toInt(), hisSession);
    EXPECT_EQ(q.value(2).toString(), "CARGA - reforço");
    EXPECT_EQ(q.value(3).toDouble(), 40.0);
    EXPECT_EQ(q.value(4).toDate(), clock.today());
    EXPECT_EQ(q.value(5).toTime(), QTime(8, 0, 0));
}

TEST_F(CashSessionTest, TodosOsDiasListsOnlyTheOperatorsSessionsOfTheCompany)
{
    const int other = addOperator(*db, "Beto", 1);
    const int a = cash->abrir(op, clock.now().addDays(-2), 1);
    cash->abrir(other, clock.now(), 1);
    const int b = cash->abrir(op, clock.now(), 1);
    QList<int> ids;
    for (const auto& s : cash->todosOsDias(op, 1))
        ids << s.caixa_id;
    EXPECT_EQ(ids, QList<int>({a, b}));
    EXPECT_TRUE(cash->todosOsDias(op, 2).isEmpty());
}

TEST_F(CashSessionTest, FailedMovementInsertLeavesTheRunningSumAlone)
{
    const int id = cash->abrir(op, clock.now(), 0);
    db->exec("DROP TABLE movimento");
    EXPECT_THROW(cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 25, "x"), DbError);
    EXPECT_EQ(cash->session(id).caixa_sangria, 0.0);
}

TEST_F(CashSessionTest, LongObservationIsCutToTheColumn)
{
    const int id = cash->abrir(op, clock.now(), 0);
    EXPECT_EQ(movementObsMaxLength(MovementKind::Carga), 92);
    EXPECT_EQ(movementObsMaxLength(MovementKind::Sangria), 90);
    cash->registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 1, QString(120, QChar(u'é')));
    const QString obs = db->scalar("SELECT mov_obs FROM movimento").toString();
    EXPECT_EQ(obs, "SANGRIA - " + QString(90, QChar(u'é')));
}

TEST_F(CashSessionTest, ClosingTwiceIsRefusedAndReopeningKeepsTheClosingTime)
{
    const int id = cash->abrir(op, clock.now(), 0);
    EXPECT_TRUE(cash->fechar(id, QDateTime(clock.today(), QTime(18, 30))));
    EXPECT_EQ(col(id, "caixa_data_fecha").toDate(), clock.today());
    EXPECT_FALSE(cash->fechar(id, QDateTime(clock.today(), QTime(19, 0))));
    EXPECT_EQ(col(id, "caixa_hora_fecha").toTime(), QTime(18, 30));
    cash->reabrir(id);
    EXPECT_TRUE(col(id, "caixa_data_fecha").isNull());
    EXPECT_EQ(col(id, "caixa_hora_fecha").toTime(), QTime(18, 30));
    EXPECT_FALSE(cash->fechar(999, clock.now()));
}

// Payments of store-credit debts are money the operator took: they count in
// the session's figures by form, and the cash ones in the drawer.
TEST_F(CashSessionTest, StoreCreditPaymentsOfTheOwnerAndDayCountByFormAndInTheDrawer)
{
    const int outro = addOperator(*db, "Bruno", 1);
    addSale(*db, {op, clock.today(), "SIM", 50, 0, 0, 0, 30});
    const int id = cash->abrir(op, clock.now(), 100);
    const struct {
        int usuario;
        QDate data;
        double valor;
        int forma;
    } pagamentos[] = {
        {op, clock.today(), 20, 1},    {op, clock.today(), 0.1, 1},
        {op, clock.today(), 5.5, 7},   {op, clock.today(), 10, 4},
        {op, clock.today(), 7.25, 3},  {op, clock.today(), 3, 5},
        {outro, clock.today(), 30, 1}, {op, clock.today().addDays(-1), 40, 1},
    };
    for (const auto& p : pagamentos)
        db->exec("INSERT INTO crediario_pagamentos (cod_empresa, cliente, valor, usuario, data, hora, saldo, forma) "
                 "VALUES (1, 1, :v, :u, :d, '09:00:00', 0, :f)",
                 {{"v", p.valor}, {"u", p.usuario}, {"d", p.data}, {"f", p.forma}});
    const CaixaFigures f = cash->figures(cash->session(id));
    EXPECT_DOUBLE_EQ(f.recebimentos.dinheiro, 20.1);
    EXPECT_DOUBLE_EQ(f.recebimentos.pix, 5.5);
    EXPECT_DOUBLE_EQ(f.recebimentos.debito, 10);
    EXPECT_DOUBLE_EQ(f.recebimentos.credito, 7.25);
    EXPECT_DOUBLE_EQ(f.recebimentos.cheque, 3);
    EXPECT_DOUBLE_EQ(f.recebimentos.total(), 45.85);
    EXPECT_DOUBLE_EQ(f.dinheiroEmCaixa, 170.1); // 100 float + 50 cash sales + 20,10 paid in cash
    EXPECT_DOUBLE_EQ(f.totalDia, 80);           // the day's sales alone
    EXPECT_DOUBLE_EQ(cash->dinheiroNaGaveta(id), 170.1);

    const ResumoCaixa r = resumoDoCaixa(cash->session(id), f, QSqlRecord());
    EXPECT_EQ(r.variables.value("rec_dinheiro").toString(), "R$ 20,10");
    EXPECT_EQ(r.variables.value("rec_total").toString(), "R$ 45,85");
    EXPECT_EQ(r.variables.value("dinheiro_caixa").toString(), "R$ 170,10");
}

TEST_F(CashSessionTest, SummaryCarriesSessionCompanyAndTheSixScreenTexts)
{
    addSale(*db, {op, clock.today(), "SIM", 1234.5, 2, 3, 4, 5});
    const int id = cash->abrir(op, clock.now(), 10);
    const CaixaRow s = cash->session(id);
    const CaixaFigures f = cash->figures(s);
    db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Loja Teste')");
    const QSqlRecord emp = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
    const ResumoCaixa r = resumoDoCaixa(s, f, emp);
    ASSERT_EQ(r.recibo.size(), 1);
    EXPECT_EQ(r.recibo[0].value("caixa_id").toInt(), id);
    EXPECT_EQ(r.recibo[0].value("user_nome_completo").toString(), "Ana Caixa");
    ASSERT_EQ(r.frxEmpresa.size(), 1);
    EXPECT_EQ(r.frxEmpresa[0].value("emp_nome").toString(), "Loja Teste");
    EXPECT_EQ(r.variables.value("dinheiro").toString(), "R$ 1.234,50");
    EXPECT_EQ(r.variables.value("debito").toString(), "R$ 2,00");
    EXPECT_EQ(r.variables.value("credito").toString(), "R$ 3,00");
    EXPECT_EQ(r.variables.value("pix").toString(), "R$ 4,00");
    EXPECT_EQ(r.variables.value("crediario").toString(), "R$ 5,00");
    EXPECT_EQ(r.variables.value("total").toString(), "R$ 1.248,50");
}

} // namespace
