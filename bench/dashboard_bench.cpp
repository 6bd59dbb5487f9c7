// The owner's dashboard for one month of a shop with 100 000 products, beside
// the same statements issued through bare QSqlQuery objects. Arguments: the
// shop's sale items and the days they are spread over (the month read is the
// last one).
#include "dashboard/painel.h"
#include "data/dm.h"
#include "generator.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace mercalo;

namespace {

const QDate kHoje(2024, 12, 31);

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(kHoje, QTime(18, 0, 0))};
    std::unique_ptr<Dm> dm;
    int empresa = 0;

    Shop(long long items, int days)
    {
        bench::ShopSize size;
        size.products = 100000;
        size.customers = 10000;
        size.operators = 5;
        size.saleItems = items;
        size.itemsPerSale = 4;
        size.days = days;
        size.payables = 2000;
        size.lastDay = kHoje;
        empresa = bench::generateShop(db.db(), size).companies.front().id;
        db.exec("ANALYZE TABLE pedidos, itens, produtos, usuarios, clientes, contas_pagar, contas_pagar_detalhe");
        // The server purges the generator's undo history in the background; measured
        // meanwhile, the first runs would share the processors with it.
        QElapsedTimer waited;
        waited.start();
        while (db.scalar("SELECT count FROM information_schema.INNODB_METRICS WHERE name = 'trx_rseg_history_len'")
                       .toLongLong()
                   > 1000
               && waited.elapsed() < 300000)
            QThread::msleep(200);
        // A connection name of its own: a second shop must not reuse the first one's link.
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(),
                                  QStringLiteral("_dashbench%1_%2").arg(items).arg(days));
    }
};

Shop& shop(const benchmark::State& state)
{
    static std::map<std::pair<long long, int>, std::unique_ptr<Shop>> shops;
    auto& s = shops[{state.range(0), int(state.range(1))}];
    if (!s)
        s = std::make_unique<Shop>(state.range(0), int(state.range(1)));
    return *s;
}

const dashboard::Periodo kMes = dashboard::periodoDe(dashboard::PeriodoTipo::Mes, kHoje);

void BM_Painel(benchmark::State& state)
{
    Shop& s = shop(state);
    for (auto _ : state) {
        const dashboard::Painel p = dashboard::lerPainel(*s.dm, s.empresa, kMes, kHoje);
        if (p.figuras.vendas <= 0 || p.top.porReceita.size() != dashboard::kTopProdutos)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(p.figuras.receita);
    }
    state.counters["vendas"] = double(dashboard::indicadores(*s.dm, s.empresa, kMes, kHoje).vendas);
}

// The panels' statements through bare queries on the test's own connection.
void BM_PainelRaw(benchmark::State& state)
{
    Shop& s = shop(state);
    QSqlDatabase db = s.db.db();
    const QList<dashboard::Consulta> consultas = dashboard::consultasPainel(s.empresa, kMes, kHoje);
    std::vector<double> ms(size_t(consultas.size()), 0.0);
    QElapsedTimer t;
    for (auto _ : state)
        for (qsizetype k = 0; k < consultas.size(); ++k) {
            const dashboard::Consulta& c = consultas[k];
            t.start();
            QSqlQuery q(db);
            q.prepare(c.sql);
            for (auto it = c.params.cbegin(); it != c.params.cend(); ++it)
                q.bindValue(QLatin1Char(':') + it.key(), it.value());
            if (!q.exec())
                state.SkipWithError(qPrintable(q.lastError().text()));
            int n = 0;
            while (q.next())
                ++n;
            benchmark::DoNotOptimize(n);
            ms[size_t(k)] += t.nsecsElapsed() / 1e6;
        }
    // Each statement, in milliseconds per run: p1 hours, p2 days/operators/revenue, p3 payment
    // mix, p4 top products, p5 the other figures.
    for (size_t k = 0; k < ms.size(); ++k)
        state.counters["p" + std::to_string(k + 1)] = ms[k] / double(state.iterations());
}

// One million items over two years (a month holds about 41 000), and a month holding them all.
#define PAINEL_SIZES ->Args({1000000, 730})->Args({1000000, 31})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Painel) PAINEL_SIZES;
BENCHMARK(BM_PainelRaw) PAINEL_SIZES;

} // namespace
