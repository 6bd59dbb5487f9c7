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

constexpr long long kItems = 1000000; // about four per sale, over the two years before the clock

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2024, 12, 31), QTime(18, 0, 0))};
    std::unique_ptr<Dm> dm;
    reports::MovimentosFiltro filtro;

    Shop()
    {
        bench::ShopSize size;
        size.products = 10000;
        size.customers = 10000;
        size.operators = 3;
        size.saleItems = kItems;
        size.itemsPerSale = 4;
        size.lastDay = QDate(2024, 12, 31);
        bench::generateShop(db.db(), size);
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
