// The sales movements search and its period totals for one month of a shop
// with 1 000 000 sale items over two years, beside the same statements issued
// through bare QSqlQuery objects.
#include "data/dm.h"
#include "generator.h"
#include "platform/clock.h"
#include "reports/vendas_movimentos.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

constexpr int kSales = 250000;       // four items each: 1 000 000 items
constexpr int kSalesPerDay = 343;    // about two years

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2024, 12, 31), QTime(18, 0, 0))};
    std::unique_ptr<Dm> dm;
    reports::MovimentosFiltro filtro;

    Shop()
    {
        bench::generateProducts(db.db(), 1, 10000);
        db.exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista')");
        db.exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
                "(1, 'ANA', 'Ana', 1), (2, 'BRUNO', 'Bruno', 1), (3, 'CARLA', 'Carla', 1)");
        db.exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa) "
                "SELECT seq, CONCAT('CLIENTE ', seq), 1 FROM seq_1_to_10000");
        db.exec(QStringLiteral(
                    "INSERT INTO pedidos (ped_codigo, ped_data, ped_cliente, ped_usuario, ped_fechado, ped_faturado, "
                    "ped_forma_pag, ped_dinheiro, ped_pix) "
                    "SELECT CONCAT(DATE_FORMAT(DATE_ADD('2023-01-01', INTERVAL seq DIV %1 DAY), '%y%m%d'), "
                    "LPAD(seq, 8, '0')), DATE_ADD('2023-01-01', INTERVAL seq DIV %1 DAY), 1 + seq MOD 10000, "
                    "1 + seq MOD 3, IF(seq MOD 50 = 0, 'NÃO', 'SIM'), IF(seq MOD 50 = 0, 'NÃO', 'SIM'), "
                    "IF(seq MOD 2 = 0, 1, 7), IF(seq MOD 2 = 0, 40, 0), IF(seq MOD 2 = 0, 0, 40) "
                    "FROM seq_0_to_%2")
                    .arg(kSalesPerDay)
                    .arg(kSales - 1));
        db.exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_preco_prazo, "
                "iten_custo, iten_desconto, iten_usuario) "
                "SELECT p.ped_codigo, 1 + (p.ped_id * 7 + s.seq * 131) MOD 10000, 1 + s.seq MOD 2, 10, 10, 6, 0, "
                "p.ped_usuario FROM pedidos p JOIN seq_1_to_4 s");
        db.exec("ANALYZE TABLE pedidos, itens, clientes, usuarios");
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_movbench"));
        filtro.empresa = 1;
        filtro.de = QDate(2024, 6, 1);
        filtro.ate = QDate(2024, 6, 30);
        filtro.fechado = QStringLiteral("SIM");
        filtro.faturado = QStringLiteral("SIM");
    }
};

Shop& shop()
{
    static Shop s;
    return s;
}

void BM_MovimentosBuscaETotais(benchmark::State& state)
{
    Shop& s = shop();
    for (auto _ : state) {
        const auto rows = reports::buscarVendas(*s.dm, s.filtro);
        const auto t = reports::totaisPeriodo(*s.dm, s.filtro);
        if (rows.size() != reports::kLimiteVendas || t.total <= 0)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(t.total);
    }
}
BENCHMARK(BM_MovimentosBuscaETotais)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three statements through bare queries on the test's own connection.
void BM_MovimentosBuscaETotaisRaw(benchmark::State& state)
{
    Shop& s = shop();
    QSqlDatabase db = s.db.db();
    QVariantMap p1, p2, p3;
    const QString sql1 = reports::buscarVendasSql(s.filtro, &p1);
    const QString sql2 = reports::totaisItensSql(s.filtro, &p2);
    const QString sql3 = reports::totaisPagamentoSql(s.filtro, &p3);
    auto run = [&db](const QString& sql, const QVariantMap& params) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.bindValue(QLatin1Char(':') + it.key(), it.value());
        q.exec();
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(sql1, p1));
        benchmark::DoNotOptimize(run(sql2, p2));
        benchmark::DoNotOptimize(run(sql3, p3));
    }
}
BENCHMARK(BM_MovimentosBuscaETotaisRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
