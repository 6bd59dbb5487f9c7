// The product screen's searches over a shop of 100 000 products: a search by
// part of the name and the barcode lookup, each beside the same statement
// issued through a bare QSqlQuery (the database's own cost).
#include "cash/cash_state.h"
#include "catalogue/product_store.h"
#include "data/dm.h"
#include "data/session.h"
#include "generator.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

constexpr int kProducts = 100000;

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
    std::unique_ptr<ProductStore> store;
    Shop()
    {
        bench::generateProducts(db.db(), 1, kProducts);
        bench::generateProducts(db.db(), 2, 1000); // another company's rows
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_catbench"));
        session.COD_EMPRESA = 1;
        store = std::make_unique<ProductStore>(*dm, session);
        dm->conexao();
    }
};

Shop& shop()
{
    static Shop s;
    return s;
}

const QString kNamePart = QStringLiteral("TIO JOAO 1KG 4");

void BM_Produtos_BuscaParteNome(benchmark::State& state)
{
    Shop& s = shop();
    FiltroProdutos f;
    f.rgBuscar = 0;
    f.texto = kNamePart;
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q = s.store->listar(f);
        rows = 0;
        while (q.next())
            ++rows;
    }
    state.counters["rows"] = rows;
}

void BM_Raw_BuscaParteNome(benchmark::State& state)
{
    Shop& s = shop();
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q(s.dm->conexao());
        q.prepare("SELECT * from produtos P where P.pro_nome like :nome and P.pro_nome <> :diversos "
                  "and P.pro_nome <> :desconto and P.pro_ativo = :ativo and P.pro_cod_empresa = :emp ");
        q.bindValue(":nome", "%" + kNamePart + "%");
        q.bindValue(":diversos", "DIVERSOS");
        q.bindValue(":desconto", "DESCONTO");
        q.bindValue(":ativo", "SIM");
        q.bindValue(":emp", 1);
        q.exec();
        rows = 0;
        while (q.next())
            ++rows;
    }
    state.counters["rows"] = rows;
}

void BM_Produtos_BuscaCodigoBarras(benchmark::State& state)
{
    Shop& s = shop();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store->barraEmUso(bench::generatedBarcode((i++ * 7919) % kProducts)));
}

void BM_Raw_BuscaCodigoBarras(benchmark::State& state)
{
    Shop& s = shop();
    int i = 0;
    for (auto _ : state) {
        QSqlQuery q(s.dm->conexao());
        q.prepare("select pro_id from produtos where pro_barra = :cod and pro_cod_empresa = :emp "
                  "and pro_ativo = :ativo LIMIT 1");
        q.bindValue(":cod", bench::generatedBarcode((i++ * 7919) % kProducts));
        q.bindValue(":emp", 1);
        q.bindValue(":ativo", "SIM");
        q.exec();
        benchmark::DoNotOptimize(q.next());
    }
}

void BM_Produtos_TotalEstoqueParteNome(benchmark::State& state)
{
    Shop& s = shop();
    FiltroProdutos f;
    f.texto = kNamePart;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.store->totalEstoque(f));
}

} // namespace

BENCHMARK(BM_Produtos_BuscaParteNome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_BuscaParteNome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Produtos_BuscaCodigoBarras)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_BuscaCodigoBarras)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Produtos_TotalEstoqueParteNome)->Unit(benchmark::kMillisecond);
