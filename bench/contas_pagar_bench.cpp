// The payables search over 100 000 instalments of one company (plus another
// company's rows): the screen's statement through the search routine, beside
// the same statement issued through a bare QSqlQuery.
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "finance/contas_pagar.h"
#include "platform/clock.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QSqlQuery>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

constexpr int kInstalments = 100000;
constexpr int kPerAccount = 4;

void generate(QSqlDatabase db, int company, int firstAccount, int accounts)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("INSERT INTO unidade (cod, cod_empresa, nome) VALUES (%1, %1, 'Loja %1')").arg(company));
    q.exec(
        QStringLiteral("INSERT INTO centro_custo (cod, cod_empresa, nome) VALUES (%1, %1, 'Geral %1')").arg(company));
    q.exec(QStringLiteral(
               "INSERT INTO fornecedores (forn_id, forn_nome, forn_cod_empresa) VALUES (%1, 'Fornecedor %1', %1)")
               .arg(company));
    const QDate base(2024, 1, 1);
    static const char* const status[] = {"AGUARDANDO", "VENCIDO", "PAGO", "AGUARDANDO", "CANCELADO"};
    for (int start = 0; start < accounts; start += 1000) {
        QStringList heads, details;
        for (int a = start; a < qMin(accounts, start + 1000); ++a) {
            const int id = firstAccount + a;
            heads << QStringLiteral("(%1, %2, 'Conta %1', %2, 400, '2024-01-01', '%3', %4, %2, %2)")
                         .arg(id)
                         .arg(company)
                         .arg(base.addDays(a % 365).toString(Qt::ISODate))
                         .arg(kPerAccount);
            for (int p = 1; p <= kPerAccount; ++p)
                details << QStringLiteral("(%1, %2, '00%2', 100, 100, '%3', '%4', '%5')")
                               .arg(id)
                               .arg(p)
                               .arg(base.addDays(a % 365).addMonths(p - 1).toString(Qt::ISODate))
                               .arg(QLatin1String(status[(a + p) % 5]))
                               .arg(QString::number(id) + QString::number(p));
        }
        q.exec(QStringLiteral("INSERT INTO contas_pagar (conta_id, conta_cod_empresa, conta_desc, conta_fornecedor, "
                              "conta_valor_total, conta_data_emissao, conta_p_venc, conta_qtd_parcelas, "
                              "cod_unidade, cod_centro_custo) VALUES ")
               + heads.join(','));
        q.exec(QStringLiteral("INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, detalhe_n_doc, "
                              "detalhe_valor_parc, detalhe_valor_falta, detalhe_data_vence, detalhe_status, "
                              "codigo_barra) VALUES ")
               + details.join(','));
    }
}

struct Books {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
    Books()
    {
        generate(db.db(), 1, 1, kInstalments / kPerAccount);
        generate(db.db(), 2, 1 + kInstalments / kPerAccount, 2500);
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_cpbench"));
        session.COD_EMPRESA = 1;
        dm->conexao();
    }
};

Books& books()
{
    static Books b;
    return b;
}

contas::Filtro filtro(int which)
{
    contas::Filtro f;
    f.dataIni = QDate(2024, 3, 10);
    f.dataFim = QDate(2024, 3, 22); // the screen's opening range: 5 days back, 7 ahead
    f.status = which == 0 ? QString() : which == 1 ? QStringLiteral("VENCIDO") : QStringLiteral("AGUARDANDO");
    if (which == 2) {
        f.pesquisarPor = 1;
        f.texto = QStringLiteral("Conta 12");
    }
    return f;
}

void BM_ContasPagar_Pesquisa(benchmark::State& state)
{
    Books& b = books();
    const contas::Filtro f = filtro(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q = contas::pesquisar(*b.dm, b.session.COD_EMPRESA, f);
        rows = 0;
        while (q.next())
            ++rows;
    }
    state.counters["rows"] = rows;
}

void BM_Raw_ContasPagar_Pesquisa(benchmark::State& state)
{
    Books& b = books();
    QVariantMap params;
    const QString sql = contas::sqlPesquisa(filtro(int(state.range(0))), 1, params);
    int rows = 0;
    for (auto _ : state) {
        QSqlQuery q(b.dm->conexao());
        q.prepare(sql);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.bindValue(QLatin1Char(':') + it.key(), it.value());
        q.exec();
        rows = 0;
        while (q.next())
            ++rows;
    }
    state.counters["rows"] = rows;
}

} // namespace

// 0: empty status over the range, 1: "VENCIDO" (no range), 2: "AGUARDANDO" with a description search.
BENCHMARK(BM_ContasPagar_Pesquisa)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_ContasPagar_Pesquisa)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
