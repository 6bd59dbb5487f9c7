// Importing the whole published IBPT table (about 12 000 rows): the import's
// one transaction of multi-row upserts, beside the same multi-row statements
// sent through a bare QSqlQuery, and beside the row-by-row upsert it replaces.
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/dm_ipbt.h"
#include "fiscal/ibpt_table.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

QString tablePath()
{
    return QFileInfo(QStringLiteral(__FILE__))
        .dir()
        .filePath(QStringLiteral("../tests/fiscal/data/TabelaIBPTaxSP19.2.B.csv"));
}

struct Env {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    std::unique_ptr<Dm> dm;
    Session session;
    std::unique_ptr<TdmIPBT> ipbt;
    std::vector<IbptRow> rows;
    Env()
    {
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_ibptbench"));
        ipbt = std::make_unique<TdmIPBT>(*dm, session);
        rows = ibptRows(readIbptFile(tablePath()));
    }
    void empty() { db.exec("TRUNCATE TABLE ipbt"); }
};

Env& env()
{
    static Env e;
    return e;
}

void BM_Ibpt_LerTabela(benchmark::State& state)
{
    size_t n = 0;
    for (auto _ : state)
        n = ibptRows(readIbptFile(tablePath())).size();
    state.counters["rows"] = double(n);
}

void BM_Ibpt_ImportaTabelaVazia(benchmark::State& state)
{
    Env& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.empty();
        state.ResumeTiming();
        e.ipbt->importaTabela(e.rows);
    }
    state.counters["rows"] = double(e.rows.size());
}

void BM_Ibpt_ReimportaTabela(benchmark::State& state)
{
    Env& e = env();
    e.empty();
    e.ipbt->importaTabela(e.rows);
    for (auto _ : state)
        e.ipbt->importaTabela(e.rows);
    state.counters["rows"] = double(e.rows.size());
}

// The same multi-row statements, values bound in place, one transaction.
void BM_Raw_MultiRowInsert(benchmark::State& state)
{
    Env& e = env();
    QSqlDatabase db = e.dm->conexaoCloud();
    const int batch = TdmIPBT::kBatch;
    for (auto _ : state) {
        state.PauseTiming();
        e.empty();
        state.ResumeTiming();
        db.transaction();
        const int n = int(e.rows.size());
        for (int start = 0; start < n; start += batch) {
            const int count = std::min(batch, n - start);
            QString sql = "INSERT INTO ipbt (id, ncm, descricao, nacionalfederal, importadosfederal, estadual, "
                          "municipal, vigenciainicio, vigenciafim, chave, versao, fonte) VALUES ";
            for (int i = 0; i < count; ++i)
                sql += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?)";
            sql += " ON DUPLICATE KEY UPDATE ncm=VALUES(ncm)";
            QSqlQuery q(db);
            q.prepare(sql);
            for (int i = start; i < start + count; ++i) {
                const IbptRow& r = e.rows[i];
                q.addBindValue(QVariant(QMetaType(QMetaType::LongLong)));
                q.addBindValue(r.ncm);
                q.addBindValue(r.descricao);
                q.addBindValue(r.nacionalFederal);
                q.addBindValue(r.importadosFederal);
                q.addBindValue(r.estadual);
                q.addBindValue(r.municipal);
                q.addBindValue(r.vigenciaInicio);
                q.addBindValue(r.vigenciaFim);
                q.addBindValue(r.chave);
                q.addBindValue(r.versao);
                q.addBindValue(r.fonte);
            }
            q.exec();
        }
        db.commit();
    }
    state.counters["rows"] = double(e.rows.size());
}

// What the import used to be: select, then insert or update, one row at a time, autocommitted.
void BM_Ibpt_LinhaALinha(benchmark::State& state)
{
    Env& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.empty();
        state.ResumeTiming();
        for (const IbptRow& r : e.rows)
            e.ipbt->ImportaIPBT(r.ncm, r.descricao, r.nacionalFederal, r.importadosFederal, r.estadual, r.municipal,
                                r.vigenciaInicio, r.vigenciaFim, r.chave, r.versao, r.fonte);
    }
    state.counters["rows"] = double(e.rows.size());
}

} // namespace

BENCHMARK(BM_Ibpt_LerTabela)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ibpt_ImportaTabelaVazia)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ibpt_ReimportaTabela)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raw_MultiRowInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ibpt_LinhaALinha)->Unit(benchmark::kMillisecond)->Iterations(1);
