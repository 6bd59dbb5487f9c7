// A 10 000-row grouped report laid out and written to PDF, beside the cost of
// only reading the same rows into memory (the raw baseline).
#include "print/report.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace mercalo::print;

namespace {

const char* kTemplate = R"(<report title="Vendas">
  <page size="A4" margin="10"/>
  <band type="page-header" height="8"><text x="0" y="0" w="190" h="6" bold="true">Vendas por vendedor</text></band>
  <band type="group-header" name="g" condition="[vendedor]" height="6"><text x="0" y="0" w="120" h="5" bold="true">Vendedor: [vendedor]</text></band>
  <band type="master-data" dataset="frxVendas" height="4.5">
    <text x="5" y="0" w="100" h="4.5">[produto]</text>
    <text x="110" y="0" w="30" h="4.5" align="right" format="0.###">[qtd]</text>
    <text x="150" y="0" w="40" h="4.5" align="right" format=",0.00">[valor]</text></band>
  <band type="group-footer" group="g" height="6"><text x="40" y="0" w="150" h="5" align="right" format=",0.00">Total [vendedor]: [SUM(valor)]</text></band>
  <band type="summary" height="6"><text x="0" y="0" w="190" h="5" align="right" format="%2.2m">Total geral: [SUM(valor)]</text></band>
  <band type="page-footer" height="6"><text x="0" y="0" w="190" h="5" align="center">Pág. [Page#] de [TotalPages#]</text></band>
</report>)";

QList<QVariantMap> rows(int n)
{
    QList<QVariantMap> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << QVariantMap{{QStringLiteral("vendedor"), QStringLiteral("Vendedor %1").arg(i / 500)},
                           {QStringLiteral("produto"), QStringLiteral("Produto %1").arg(i)},
                           {QStringLiteral("qtd"), 1 + i % 3},
                           {QStringLiteral("valor"), 10.5 + i % 100}};
    return out;
}

const QStringList kCols = {QStringLiteral("vendedor"), QStringLiteral("produto"), QStringLiteral("qtd"),
                           QStringLiteral("valor")};

void BM_Raw_BindRows(benchmark::State& state)
{
    auto r = rows(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReportData::fromRows(kCols, r).rowCount());
}

void BM_Report_GroupedToPdf(benchmark::State& state)
{
    auto r = rows(int(state.range(0)));
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        Report rep;
        rep.loadFromXml(kTemplate, QStringLiteral("bench.fr3"));
        rep.setDataSet(QStringLiteral("frxVendas"), ReportData::fromRows(kCols, r));
        PreparedReport p = rep.prepare();
        pages = p.pageCount();
        p.exportPdf(dir.filePath(QStringLiteral("bench.pdf")));
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["pages"] = pages;
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_Raw_BindRows)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report_GroupedToPdf)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
