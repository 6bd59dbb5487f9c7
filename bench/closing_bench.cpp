// Closing a 50-item sale: payment checks, header, stock and the receipt's data
// set, beside the same statements issued through bare QSqlQuery objects (one
// set-based stock statement, and the one-statement-per-item form).
#include "data/dm.h"
#include "data/session.h"
#include "generator.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/receipt.h"
#include "pdv/sale_closing.h"
#include "platform/clock.h"
#include "support/pdv_doubles.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>

using namespace mercalo;

namespace {

constexpr int kItems = 50;
const QString kCodigo = QStringLiteral("24031514200003");
const QString kCaixa = QStringLiteral("bench/1/caixa");

struct Counter {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2024, 3, 15), QTime(14, 20, 0))};
    std::unique_ptr<Dm> dm;
    Session session;
    double total = 0;
    QList<int> products;

    Counter()
    {
        bench::generateProducts(db.db(), 1, 10000);
        db.exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista')");
        db.exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) "
                "VALUES (1, 'ANA', 'Ana', 1)");
        db.exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa) VALUES (1, 'CONSUMIDOR', 1)");
        db.exec("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_em_uso) VALUES (:c, 1, 1, :caixa)",
                {{"c", kCodigo}, {"caixa", kCaixa}});
        QSqlQuery p = db.exec("SELECT pro_id, pro_preco FROM produtos ORDER BY pro_id LIMIT 200");
        int n = 0;
        while (p.next()) {
            if (n++ % 4)
                continue; // spread the items over the table
            const int id = p.value(0).toInt();
            products << id;
            total += p.value(1).toDouble();
            db.exec("INSERT INTO itens (iten_produto, iten_qtd_float, iten_pedido, iten_preco, iten_desconto, "
                    "iten_seq) VALUES (:p, 1, :c, :pr, 0, :s)",
                    {{"p", id}, {"c", kCodigo}, {"pr", p.value(1)}, {"s", products.size()}});
        }
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_closebench"));
        session.COD_USUARIO = 1;
        CarregaEmpresa(*dm, session, 1);
    }

    // Back to an open sale held by the counter that has taken no stock yet.
    void reopen()
    {
        db.exec("UPDATE pedidos SET ped_fechado = 'NÃO', ped_em_uso = :caixa WHERE ped_codigo = :c",
                {{"c", kCodigo}, {"caixa", kCaixa}});
        db.exec("UPDATE itens SET iten_qtd_baixada = 0 WHERE iten_pedido = :c", {{"c", kCodigo}});
    }
};

Counter& counter()
{
    static Counter c;
    return c;
}

void BM_FecharVenda50(benchmark::State& state)
{
    Counter& c = counter();
    test::NoFiscal fiscal;
    test::NoOutput output;
    pdv::ClosingInput in;
    in.codigoVenda = kCodigo;
    in.clienteId = 1;
    in.total = c.total;
    in.payments.dinheiro = c.total + 10;
    in.recibo = pdv::ReceiptChoice::Nao;
    in.counter = kCaixa;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.reopen();
        state.ResumeTiming();
        const pdv::ClosingOutcome o = pdv::fecharVenda(*c.dm, c.session, in, fiscal, output);
        if (!o.reset)
            state.SkipWithError("the sale did not close");
        rows = pdv::saleView(*c.dm, kCodigo).rowCount(); // what the receipt is printed from
    }
    state.counters["items"] = rows;
}

/// The statements of one close, issued raw. `perItem`: one stock statement per item.
void rawClose(Counter& c, bool perItem)
{
    QSqlDatabase db = c.dm->conexao();
    auto run = [&](const char* sql, const QVariantMap& params = {}) {
        QSqlQuery q(db);
        q.prepare(QString::fromUtf8(sql));
        for (auto it = params.begin(); it != params.end(); ++it)
            q.bindValue(":" + it.key(), it.value());
        q.exec();
        while (q.next()) {
        }
    };
    const QVariantMap cod{{"c", kCodigo}};
    run("SELECT * FROM itens WHERE iten_pedido = :c AND iten_desconto > 0 GROUP BY iten_desconto", cod);
    run("select cli_nome, cli_vencimento from clientes where cli_id = 1");
    run("SELECT COUNT(*) from pedidos, itens, produtos, clientes, forma, usuarios WHERE cli_id = ped_cliente "
        "AND iten_pedido = ped_codigo AND ped_forma_pag = forma_id AND iten_produto = pro_id AND ped_usuario = user_id "
        "and ped_codigo = :c",
        cod);
    // The sale's lines (its total), then the closing transaction: the header locked, the
    // lines again, the header written, the ledger's stock and rows; then the hold let go.
    const char* lines = "SELECT COALESCE(iten_qtd_float, 0), iten_preco, COALESCE(iten_desconto, 0) FROM itens "
                        "WHERE iten_pedido = :c";
    run(lines, cod);
    db.transaction();
    run("SELECT ped_fechado, ped_em_uso, ped_usuario FROM pedidos WHERE ped_codigo = :c FOR UPDATE", cod);
    run(lines, cod);
    run("UPDATE pedidos SET ped_data = CURRENT_DATE, ped_dinheiro = 10, ped_fechado = 'SIM', ped_faturado = 'SIM' "
        "WHERE ped_codigo = :c",
        cod);
    run("SELECT iten_id, COALESCE(iten_qtd_float, 0), iten_preco, COALESCE(iten_desconto, 0), iten_valor_total "
        "FROM itens WHERE iten_pedido = :c",
        cod);
    if (perItem) {
        for (int id : c.products)
            run("update produtos set pro_estoque = pro_estoque - 1 where pro_id = :p", {{"p", id}});
    } else {
        run("UPDATE produtos p JOIN (SELECT iten_produto, SUM(iten_qtd_float - iten_qtd_baixada) AS falta FROM itens "
            "WHERE iten_pedido = :c GROUP BY iten_produto) i ON i.iten_produto = p.pro_id "
            "SET p.pro_estoque = p.pro_estoque - i.falta WHERE i.falta <> 0",
            cod);
    }
    run("UPDATE itens SET iten_qtd_baixada = iten_qtd_float WHERE iten_pedido = :c", cod);
    db.commit();
    db.transaction();
    run("SELECT ped_fechado, ped_em_uso, ped_alterada FROM pedidos WHERE ped_codigo = :c FOR UPDATE", cod);
    run("UPDATE pedidos SET ped_em_uso = NULL WHERE ped_codigo = :c", cod);
    db.commit();
    run("SELECT * from pedidos, itens, produtos, clientes, forma, usuarios WHERE cli_id = ped_cliente "
        "AND iten_pedido = ped_codigo AND ped_forma_pag = forma_id AND iten_produto = pro_id AND ped_usuario = user_id "
        "and ped_codigo = :c",
        cod);
}

void BM_Raw_FecharVenda50(benchmark::State& state)
{
    Counter& c = counter();
    for (auto _ : state) {
        state.PauseTiming();
        c.reopen();
        state.ResumeTiming();
        rawClose(c, false);
    }
}

void BM_Raw_FecharVenda50_UmUpdatePorItem(benchmark::State& state)
{
    Counter& c = counter();
    for (auto _ : state) {
        state.PauseTiming();
        c.reopen();
        state.ResumeTiming();
        rawClose(c, true);
    }
}

} // namespace

BENCHMARK(BM_FecharVenda50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_FecharVenda50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_FecharVenda50_UmUpdatePorItem)->Unit(benchmark::kMillisecond);
