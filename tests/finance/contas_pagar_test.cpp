#include "finance/contas_pagar.h"
#include "platform/ini_file.h"
#include "support/db_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::contas;

namespace {

class ContasPagarTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        session.COD_EMPRESA = 1;
        db->exec("INSERT INTO fornecedores (forn_id, forn_nome, forn_cod_empresa) VALUES "
                 "(10, 'Distribuidora Sul', 1), (11, 'Atacado Norte', 1), (20, 'Outra Empresa Forn', 2)");
        db->exec("INSERT INTO unidade (cod, cod_empresa, nome) VALUES (1, 1, 'Loja'), (2, 1, 'Depósito'), (3, 2, 'X')");
        db->exec(
            "INSERT INTO centro_custo (cod, cod_empresa, nome) VALUES (1, 1, 'Geral'), (2, 1, 'Frota'), (3, 2, 'Y')");
    }

    Conta conta(double total, int n, QDate first = QDate(2024, 3, 20), int forn = 10, int unidade = 1, int centro = 1)
    {
        Conta c;
        c.conta_desc = "Aluguel";
        c.conta_fornecedor = forn;
        c.conta_valor_total = total;
        c.conta_data_emissao = QDate(2024, 3, 1);
        c.conta_p_venc = first;
        c.conta_qtd_parcelas = n;
        c.cod_unidade = unidade;
        c.cod_centro_custo = centro;
        return c;
    }
    static QList<ParcelaEntrada> entradas(int n, QStringList codes = {})
    {
        QList<ParcelaEntrada> out;
        for (int i = 1; i <= n; ++i)
            out << ParcelaEntrada{"00" + QString::number(i), i - 1 < codes.size() ? codes[i - 1] : QString()};
        return out;
    }
    QList<int> ids(const Filtro& f)
    {
        QList<int> out;
        QSqlQuery q = pesquisar(*dm, session.COD_EMPRESA, f);
        while (q.next())
            out << q.value("detalhe_id").toInt();
        return out;
    }
    int count(const QString& sql) { return db->scalar(sql).toInt(); }
};

TEST_F(ContasPagarTest, HundredInThreeStoresCentsWithRemainderOnLast)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(100.0, 3), entradas(3));
    QSqlQuery q = db->exec("SELECT detalhe_n_parcela, detalhe_valor_parc, detalhe_valor_falta, detalhe_status, "
                           "detalhe_n_doc FROM contas_pagar_detalhe WHERE detalhe_conta_id = :c "
                           "ORDER BY detalhe_n_parcela",
                           {{"c", id}});
    const double expected[] = {33.33, 33.33, 33.34};
    int i = 0;
    double sum = 0;
    while (q.next()) {
        EXPECT_EQ(q.value(0).toInt(), i + 1);
        EXPECT_DOUBLE_EQ(q.value(1).toDouble(), expected[i]);
        EXPECT_DOUBLE_EQ(q.value(2).toDouble(), expected[i]);
        EXPECT_EQ(q.value(3).toString(), "AGUARDANDO");
        EXPECT_EQ(q.value(4).toString(), "00" + QString::number(i + 1));
        sum += q.value(1).toDouble();
        ++i;
    }
    EXPECT_EQ(i, 3);
    EXPECT_EQ(std::llround(sum * 100), 10000);
    EXPECT_EQ(db->scalar("SELECT conta_cod_empresa FROM contas_pagar WHERE conta_id = :c", {{"c", id}}).toInt(), 1);
}

TEST_F(ContasPagarTest, SplitTable)
{
    struct Case {
        double total;
        int n;
        QList<double> parts;
    } cases[] = {
        {100.0, 3, {33.33, 33.33, 33.34}},
        {10.0, 1, {10.0}},
        {0.05, 3, {0.01, 0.01, 0.03}},
        {1500.5, 4, {375.12, 375.12, 375.12, 375.14}},
    };
    for (const Case& c : cases) {
        const QList<double> got = valoresParcelas(c.total, c.n);
        ASSERT_EQ(got.size(), c.parts.size()) << c.total;
        for (int i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.parts[i]) << c.total << " / " << c.n << " #" << i;
    }
}

TEST_F(ContasPagarTest, DueDatesFollowCalendarMonthsClampedToMonthEnd)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(90.0, 3, QDate(2024, 1, 31)), entradas(3));
    QSqlQuery q = db->exec("SELECT detalhe_data_vence FROM contas_pagar_detalhe WHERE detalhe_conta_id = :c "
                           "ORDER BY detalhe_n_parcela",
                           {{"c", id}});
    QList<QDate> got;
    while (q.next())
        got << q.value(0).toDate();
    EXPECT_EQ(got, (QList<QDate>{QDate(2024, 1, 31), QDate(2024, 2, 29), QDate(2024, 3, 31)}));
    EXPECT_EQ(vencimentoParcela(QDate(2023, 1, 31), 2), QDate(2023, 2, 28));
    EXPECT_EQ(vencimentoParcela(QDate(2023, 11, 30), 3), QDate(2024, 1, 30));
}

TEST_F(ContasPagarTest, DuplicateBarcodeInSecondInstalmentWritesNothing)
{
    criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1), entradas(1, {"34191790010104351004791020150008291070026000"}));
    const int contas0 = count("SELECT COUNT(*) FROM contas_pagar");
    const int parcelas0 = count("SELECT COUNT(*) FROM contas_pagar_detalhe");
    try {
        criarConta(*dm, session.COD_EMPRESA, conta(300.0, 3),
                   entradas(3, {"111", "34191790010104351004791020150008291070026000", "333"}));
        FAIL() << "duplicate accepted";
    } catch (const Refused& e) {
        EXPECT_EQ(e.text(), "Já existe uma conta cadastrada com esse código de barras");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), contas0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), parcelas0);
    // The same code twice in one account is refused as well.
    EXPECT_THROW(criarConta(*dm, session.COD_EMPRESA, conta(20.0, 2), entradas(2, {"777", "777"})), Refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), parcelas0);
}

TEST_F(ContasPagarTest, BarcodeOfCancelledAccountMayBeReused)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1), entradas(1, {"999"}));
    excluirConta(*dm, session.COD_EMPRESA, id);
    EXPECT_NO_THROW(criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1), entradas(1, {"999"})));
}

TEST_F(ContasPagarTest, OverlongBarcodeRefusedNotCut)
{
    const QString longCode(301, QLatin1Char('7'));
    EXPECT_THROW(criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1), entradas(1, {longCode})), Refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 0);
    const QString maxCode(300, QLatin1Char('7'));
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1), entradas(1, {maxCode}));
    EXPECT_EQ(
        db->scalar("SELECT codigo_barra FROM contas_pagar_detalhe WHERE detalhe_conta_id = :c", {{"c", id}}).toString(),
        maxCode);
}

TEST_F(ContasPagarTest, TypedAmountsAndCounts)
{
    EXPECT_DOUBLE_EQ(parseValorTotal("1.500,00"), 1500.0);
    EXPECT_DOUBLE_EQ(parseValorTotal("1.500"), 1500.0);
    EXPECT_DOUBLE_EQ(parseValorTotal("99,9"), 99.9);
    for (const char* bad : {"abc", "12a", "-5,00", "0", "0,00", "1,2,3", ""})
        EXPECT_THROW(parseValorTotal(bad), Refused) << bad;
    EXPECT_EQ(parseQtdParcelas(" 3 "), 3);
    for (const char* bad : {"", "0", "-1", "x", "2,5", "100000"})
        EXPECT_THROW(parseQtdParcelas(bad), Refused) << bad;
}

TEST_F(ContasPagarTest, StatusFilters)
{
    // Due 10 Mar (overdue), 20 Mar (waiting), 20 Apr (outside the range), one paid, one cancelled.
    const int a =
        criarConta(*dm, session.COD_EMPRESA, conta(30.0, 3, QDate(2024, 3, 10)), entradas(3)); // 10/3, 10/4, 10/5
    const int b = criarConta(*dm, session.COD_EMPRESA, conta(40.0, 1, QDate(2024, 3, 20)), entradas(1));
    const int c = criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1, QDate(2024, 3, 18)), entradas(1));
    const int d = criarConta(*dm, session.COD_EMPRESA, conta(60.0, 1, QDate(2024, 3, 19)), entradas(1));
    const int other = [&] {
        session.COD_EMPRESA = 2;
        const int id = criarConta(*dm, session.COD_EMPRESA, conta(70.0, 1, QDate(2024, 3, 19), 20, 3, 3), entradas(1));
        session.COD_EMPRESA = 1;
        return id;
    }();
    (void)other;
    AtualizaContasStatus(*dm);
    auto detalhe = [&](int conta, int n) {
        return db
            ->scalar("SELECT detalhe_id FROM contas_pagar_detalhe WHERE detalhe_conta_id = :c AND "
                     "detalhe_n_parcela = :n",
                     {{"c", conta}, {"n", n}})
            .toInt();
    };
    ASSERT_EQ(baixarParcela(*dm, session.COD_EMPRESA, {detalhe(c, 1), QDate(2024, 3, 15), "PIX", 50.0, ""}),
              BaixaResultado::Baixada);
    excluirConta(*dm, session.COD_EMPRESA, d);

    Filtro f;
    f.dataIni = QDate(2024, 3, 14);
    f.dataFim = QDate(2024, 3, 31);
    f.status = "VENCIDO"; // ignores the range: 10 Mar is before it
    EXPECT_EQ(ids(f), QList<int>{detalhe(a, 1)});
    f.status = "";
    EXPECT_EQ(ids(f), (QList<int>{detalhe(c, 1), detalhe(b, 1)}));
    f.status = "AGUARDANDO";
    EXPECT_EQ(ids(f), QList<int>{detalhe(b, 1)});
    f.status = "PAGO";
    EXPECT_EQ(ids(f), QList<int>{detalhe(c, 1)});
    f.dataIni = QDate(2024, 3, 1);
    f.status = "AGUARDANDO/VENCIDO";
    EXPECT_EQ(ids(f), (QList<int>{detalhe(a, 1), detalhe(b, 1)}));
    // The cancelled account shows under no status, only under a text that adds no condition.
    for (const char* s : {"", "AGUARDANDO", "PAGO", "VENCIDO", "AGUARDANDO/VENCIDO"}) {
        f.status = s;
        EXPECT_FALSE(ids(f).contains(detalhe(d, 1))) << s;
    }
    f.status = "TODOS";
    const QList<int> all = ids(f);
    EXPECT_TRUE(all.contains(detalhe(d, 1)));
    EXPECT_EQ(all.size(), 6); // never the other company's instalment
}

TEST_F(ContasPagarTest, TextUnitAndCentreFilters)
{
    const int a = criarConta(*dm, session.COD_EMPRESA, conta(10.0, 1, QDate(2024, 3, 20), 10, 1, 1), entradas(1));
    Conta energia = conta(20.0, 1, QDate(2024, 3, 21), 11, 2, 2);
    energia.conta_desc = "Energia 100%";
    const int b = criarConta(*dm, session.COD_EMPRESA, energia, entradas(1));
    Filtro f;
    f.dataIni = QDate(2024, 3, 1);
    f.dataFim = QDate(2024, 3, 31);
    f.status = "";
    f.pesquisarPor = 1;
    f.texto = "100%";
    EXPECT_EQ(ids(f).size(), 1);
    f.texto = "0%' OR '1'='1";
    EXPECT_TRUE(ids(f).isEmpty());
    f.pesquisarPor = 2;
    f.texto = "norte";
    EXPECT_EQ(ids(f).size(), 1);
    f.texto.clear();
    f.codUnidade = 1;
    EXPECT_EQ(ids(f).size(), 1);
    f.codUnidade = 0;
    f.codCentroCusto = 2;
    EXPECT_EQ(ids(f).size(), 1);
    (void)a;
    (void)b;
}

TEST_F(ContasPagarTest, PayableWithoutItsUnitOrCentreStillShows)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(10.0, 1, QDate(2024, 3, 20), 10, 7, 8), entradas(1));
    Filtro f;
    f.dataIni = QDate(2024, 3, 1);
    f.dataFim = QDate(2024, 3, 31);
    f.status = "";
    EXPECT_EQ(ids(f).size(), 1);
    (void)id;
}

TEST_F(ContasPagarTest, SettleOnceThenRefuse)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(50.0, 1, QDate(2024, 3, 20)), entradas(1));
    const int det =
        db->scalar("SELECT detalhe_id FROM contas_pagar_detalhe WHERE detalhe_conta_id = :c", {{"c", id}}).toInt();
    EXPECT_EQ(baixarParcela(*dm, session.COD_EMPRESA, {det, QDate(2024, 3, 16), "PIX", 55.0, "com juros"}),
              BaixaResultado::Baixada);
    EXPECT_EQ(baixarParcela(*dm, session.COD_EMPRESA, {det, QDate(2024, 3, 17), "Dinheiro", 1.0, "de novo"}),
              BaixaResultado::JaBaixada);
    QSqlQuery q = db->exec("SELECT detalhe_status, valor_pago, forma_pag, observacao, detalhe_data_pag, "
                           "detalhe_valor_falta FROM contas_pagar_detalhe WHERE detalhe_id = :d",
                           {{"d", det}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "PAGO");
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 55.0);
    EXPECT_EQ(q.value(2).toString(), "PIX");
    EXPECT_EQ(q.value(3).toString(), "com juros");
    EXPECT_EQ(q.value(4).toDate(), QDate(2024, 3, 16));
    EXPECT_DOUBLE_EQ(q.value(5).toDouble(), 50.0);

    Filtro f;
    f.dataIni = QDate(2024, 3, 1);
    f.dataFim = QDate(2024, 3, 31);
    f.status = "PAGO";
    QSqlQuery r = pesquisar(*dm, session.COD_EMPRESA, f);
    double due = 0, paid = 0;
    while (r.next()) {
        due += r.value("detalhe_valor_parc").toDouble();
        paid += r.value("valor_pago").toDouble();
    }
    EXPECT_EQ(resumoValores(due, paid, true).texto, "Vencimentos: R$ 50,00 / Pago: R$ 55,00 / Juros: R$ 5,00");
}

TEST_F(ContasPagarTest, SummaryForms)
{
    struct Case {
        double due, paid;
        bool status;
        const char* text;
        int size;
    } cases[] = {
        {1234.5, 0, true, "Vencimentos: R$ 1.234,50", 18},
        {50, 50, false, "Vencimentos: R$ 50,00 / Pago: R$ 50,00 / Juros: R$ 0,00", 13},
        {100, 80, true, "Vencimentos: R$ 100,00 / Pago: R$ 80,00 / Desconto: R$ 20,00", 13},
        {100, 80, false, "Vencimentos: R$ 100,00 / Pago: R$ 80,00 / Faltante: R$ 20,00", 13},
    };
    for (const Case& c : cases) {
        const Resumo r = resumoValores(c.due, c.paid, c.status);
        EXPECT_EQ(r.texto, c.text);
        EXPECT_EQ(r.fontSize, c.size) << c.text;
    }
}

TEST_F(ContasPagarTest, AlterChangesHeaderOnlyAndDeleteCancelsInstalments)
{
    const int id = criarConta(*dm, session.COD_EMPRESA, conta(90.0, 3), entradas(3));
    Conta c = carregarConta(*dm, session.COD_EMPRESA, id);
    ASSERT_EQ(c.conta_id, id);
    EXPECT_EQ(c.conta_desc, "Aluguel");
    c.conta_desc = "Aluguel loja";
    c.conta_valor_total = 120.0;
    c.conta_qtd_parcelas = 4;
    alterarConta(*dm, session.COD_EMPRESA, c);
    EXPECT_EQ(db->scalar("SELECT conta_desc FROM contas_pagar WHERE conta_id = :c", {{"c", id}}).toString(),
              "Aluguel loja");
    EXPECT_EQ(db->scalar("SELECT conta_qtd_parcelas FROM contas_pagar WHERE conta_id = :c", {{"c", id}}).toInt(), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 3);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT SUM(detalhe_valor_parc) FROM contas_pagar_detalhe").toDouble(), 90.0);
    // Another company cannot load it.
    session.COD_EMPRESA = 2;
    EXPECT_EQ(carregarConta(*dm, session.COD_EMPRESA, id).conta_id, 0);
    session.COD_EMPRESA = 1;
    EXPECT_TRUE(excluirConta(*dm, session.COD_EMPRESA, id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe WHERE detalhe_status = 'CANCELADO'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 1);
}

// Another company's operator reaches an account only through ids: every
// action keyed by an id must also match the session's company.
TEST_F(ContasPagarTest, AnotherCompanyCannotListDeleteOrSettleTheInstalments)
{
    const int id = criarConta(*dm, 1, conta(90.0, 3), entradas(3));
    const int det = db->scalar("SELECT MIN(detalhe_id) FROM contas_pagar_detalhe").toInt();
    EXPECT_EQ(listarParcelas(*dm, 1, id).size(), 3);
    EXPECT_TRUE(listarParcelas(*dm, 2, id).isEmpty());
    EXPECT_FALSE(excluirConta(*dm, 2, id));
    EXPECT_EQ(baixarParcela(*dm, 2, {det, QDate(2024, 3, 16), "PIX", 30.0, ""}), BaixaResultado::NaoEncontrada);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe WHERE detalhe_status = 'AGUARDANDO' "
                    "AND COALESCE(valor_pago, 0) = 0 AND detalhe_data_pag IS NULL"),
              3);
}

// A settlement started on a screen that still shows the instalment waiting
// must not bring back an instalment its account's deletion just cancelled.
TEST_F(ContasPagarTest, CancelledInstalmentIsNeverSettled)
{
    const int id = criarConta(*dm, 1, conta(50.0, 1), entradas(1));
    const int det = db->scalar("SELECT detalhe_id FROM contas_pagar_detalhe").toInt();
    ASSERT_TRUE(excluirConta(*dm, 1, id));
    EXPECT_EQ(baixarParcela(*dm, 1, {det, QDate(2024, 3, 16), "PIX", 50.0, ""}), BaixaResultado::Cancelada);
    EXPECT_EQ(db->scalar("SELECT detalhe_status FROM contas_pagar_detalhe").toString(), "CANCELADO");
    EXPECT_EQ(db->scalar("SELECT COALESCE(valor_pago, 0) FROM contas_pagar_detalhe").toDouble(), 0.0);
    EXPECT_TRUE(db->scalar("SELECT detalhe_data_pag FROM contas_pagar_detalhe").isNull());
    EXPECT_EQ(mensagemBaixa(BaixaResultado::Cancelada),
              "Esta parcela foi cancelada (conta excluída) e não pode ser baixada.");
}

TEST_F(ContasPagarTest, SplitGivingAZeroInstalmentIsRefusedAndWritesNothing)
{
    struct Caso {
        double total;
        int n;
        bool aceito;
    } casos[] = {{0.01, 360, false}, {0.01, 2, false}, {3.59, 360, false}, {0.02, 2, true}, {3.60, 360, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(QString("%1 em %2").arg(c.total).arg(c.n).toStdString());
        db->exec("DELETE FROM contas_pagar_detalhe");
        db->exec("DELETE FROM contas_pagar");
        if (c.aceito) {
            EXPECT_NO_THROW(criarConta(*dm, 1, conta(c.total, c.n), entradas(c.n)));
            EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe WHERE detalhe_valor_parc <= 0"), 0);
            continue;
        }
        try {
            criarConta(*dm, 1, conta(c.total, c.n), entradas(c.n));
            ADD_FAILURE() << "accepted";
        } catch (const Refused& e) {
            EXPECT_TRUE(e.text().contains("cada parcela ficaria com R$ 0,00")) << e.text().toStdString();
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 0);
    }
}

// The purchase import of a second company writes unit and cost centre 1,
// which belong to the first company: their names must not show here.
TEST_F(ContasPagarTest, SearchNamesOnlyTheCompanysOwnUnitAndCentre)
{
    criarConta(*dm, 2, conta(10.0, 1, QDate(2024, 3, 20), 20, 1, 1), entradas(1));
    criarConta(*dm, 2, conta(20.0, 1, QDate(2024, 3, 21), 20, 3, 3), entradas(1));
    Filtro f;
    f.dataIni = QDate(2024, 3, 1);
    f.dataFim = QDate(2024, 3, 31);
    const auto rows = pesquisarLinhas(*dm, 2, f);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("unidade_nome").toString(), "");
    EXPECT_EQ(rows[0].value("centro_custo_nome").toString(), "");
    EXPECT_EQ(rows[1].value("unidade_nome").toString(), "X");
    EXPECT_EQ(rows[1].value("centro_custo_nome").toString(), "Y");
}

TEST_F(ContasPagarTest, FolderSettingAndDocumentNames)
{
    const QString dir = db->settingsDir();
    EXPECT_EQ(lerDiretorio(dir), diretorioPadrao());
    gravarDiretorio(dir, "/srv/docs/contas");
    EXPECT_EQ(lerDiretorio(dir), "/srv/docs/contas/");
    // Writing back what was read changes nothing, however often.
    for (int i = 0; i < 3; ++i)
        gravarDiretorio(dir, lerDiretorio(dir));
    EXPECT_EQ(IniFile(QDir(dir).filePath("ContasDiretorio.ini")).readString("Dados", "ContasDiretorio"),
              "/srv/docs/contas/");
    EXPECT_EQ(arquivoDocumento("/srv/docs/contas/", 42, 'B'), "/srv/docs/contas/42 - B.pdf");
    EXPECT_EQ(arquivoDocumento("/srv/docs/contas/", 7, 'C'), "/srv/docs/contas/7 - C.pdf");
    gravarDiretorio(dir, "");
    EXPECT_EQ(lerDiretorio(dir), diretorioPadrao());
}

TEST_F(ContasPagarTest, OlderDatabaseGetsTheDueDateIndexOnce)
{
    db->forgetSchemaVersion();
    db->exec("ALTER TABLE contas_pagar_detalhe DROP KEY idx_contas_detalhe_vence");
    dm->conexao(); // opening runs the migration
    const QString sql = "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                        "AND TABLE_NAME = 'contas_pagar_detalhe' AND INDEX_NAME = 'idx_contas_detalhe_vence'";
    EXPECT_EQ(count(sql), 1);
    dm->disconnect();
    dm->conexao(); // a second opening finds it there and adds nothing
    EXPECT_EQ(count(sql), 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ContasPagarTest, AtualizaContasStatusMarksOverdueByTheCurrentInstant)
{
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
    auto add = [&](const QString& due, const QString& status) {
        db->exec("INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_data_vence, detalhe_status) "
                 "VALUES (1, :d, :s)",
                 {{"d", due}, {"s", status}});
    };
    add("2024-03-15", "AGUARDANDO"); // due today: already overdue at 10:00
    add("2024-03-16", "AGUARDANDO");
    add("2024-02-15", "PAGO");
    add("2024-02-15", "CANCELADO");
    AtualizaContasStatus(*dm);
    QStringList st;
    QSqlQuery q = db->exec("SELECT detalhe_status FROM contas_pagar_detalhe ORDER BY detalhe_id");
    while (q.next())
        st << q.value(0).toString();
    EXPECT_EQ(st, QStringList({"VENCIDO", "AGUARDANDO", "PAGO", "CANCELADO"}));
}

TEST_F(ContasPagarTest, AtualizaContasStatusSwallowsErrors)
{
    db->exec("DROP TABLE contas_pagar_detalhe");
    AtualizaContasStatus(*dm);
    EXPECT_TRUE(dialogs.messages.empty());
}

} // namespace
