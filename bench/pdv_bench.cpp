// The counter's busiest step over a shop of 100 000 products and 1 000 000
// past sale items: a barcode looked up, the item added to an open sale of ten
// items and the list re-read. Measured through the item-entry routines, through
// the sale screen itself, and as the same statements issued through bare
// QSqlQuery on the same connection (the database's own cost). On a shared
// machine run with --benchmark_enable_random_interleaving=true and repetitions.
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "generator.h"
#include "pdv/sale_entry.h"
#include "pdv/ui/f_pdv.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/scripted_dialogs.h"
#include "support/test_database.h"

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

using namespace mercalo;

namespace {

constexpr int kProducts = 100000;
constexpr int kPastItems = 1000000;
constexpr int kItemsPerSale = 10;
// Outside the generated two years, so no past sale holds it.
const QString kSale = QStringLiteral("30050115330805");

class NoShell final : public Shell {
public:
    bool open(const QString&) override { return true; }
    bool startProgram(const QString&, const QStringList&) override { return true; }
    bool internetAvailable() override { return false; }
};

void run(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
}

struct Shop {
    test::TestDatabase db;
    test::ScriptedDialogs dialogs;
    FixedClock clock;
    NoShell shell;
    ScreenRegistry screens;
    std::unique_ptr<Dm> dm;
    Session session;
    CashState cash;
    std::unique_ptr<UiContext> ctx;
    std::unique_ptr<pdv::SaleEntry> entry;
    // Left to the end of the process: a widget must not outlive the QApplication's teardown.
    TF_pdv* screen = nullptr;

    /// Hands the open sale to the counter being measured (the entry or the screen).
    void hold(const QString& counter) const
    {
        QSqlQuery q(db.db());
        q.prepare("UPDATE pedidos SET ped_em_uso = :c WHERE ped_codigo = :v");
        q.bindValue(":c", counter);
        q.bindValue(":v", kSale);
        q.exec();
    }
    Shop()
    {
        // Company 1, its operator 1 and walk-in customer 1; product n has id n + 1.
        bench::ShopSize size;
        size.products = kProducts;
        size.operators = 1;
        size.customers = 1000;
        size.saleItems = kPastItems;
        size.itemsPerSale = kItemsPerSale;
        bench::generateShop(db.db(), size);
        run(db.db(), "ANALYZE TABLE produtos, itens, pedidos");
        dm = std::make_unique<Dm>(dialogs, clock, db.settingsDir(), QStringLiteral("_pdvbench"));
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        session.EMPRESA = QStringLiteral("Mercearia");
        entry = std::make_unique<pdv::SaleEntry>(*dm);
        // The open sale on the counter already holds ten items.
        run(dm->conexao(), QStringLiteral("INSERT INTO pedidos (ped_codigo, ped_cliente, ped_usuario, ped_em_uso) "
                                          "VALUES ('%1', 1, 1, '%2')")
                               .arg(kSale, entry->counter()));
        for (int i = 0; i < kItemsPerSale; ++i)
            entry->adicionarItem(kSale, entry->buscaProduto(bench::generatedBarcode(500 + i), 1).at(0), 1, false, 1);
        ctx = std::make_unique<UiContext>(UiContext{*dm, session, cash, dialogs, clock, shell, screens});
        screen = new TF_pdv(*ctx);
        screen->ProcedureLiberaCampos();
        screen->CODIGO_VENDA = kSale;
    }
    /// Takes the item just added away again (outside the measured time).
    void undo(int produtoIndex)
    {
        QSqlQuery q(dm->conexao());
        q.prepare("DELETE itens FROM itens JOIN produtos ON pro_id = iten_produto "
                  "WHERE iten_pedido = :p AND pro_barra = :b");
        q.bindValue(":p", kSale);
        q.bindValue(":b", bench::generatedBarcode(produtoIndex));
        q.exec();
    }
};

Shop& shop()
{
    static Shop s;
    return s;
}

int productFor(int i)
{
    return 20000 + (i * 7919) % 50000;
}

void BM_Pdv_AdicionaItemPorCodigo(benchmark::State& state)
{
    Shop& s = shop();
    s.hold(s.entry->counter());
    int i = 0;
    for (auto _ : state) {
        const int n = productFor(i++);
        const auto found = s.entry->buscaProduto(bench::generatedBarcode(n), 1);
        s.entry->adicionarItem(kSale, found.at(0), 1, false, 1);
        benchmark::DoNotOptimize(s.entry->listar(kSale).totalDesconto);
        state.PauseTiming();
        s.undo(n);
        state.ResumeTiming();
    }
}

void BM_Pdv_TelaAdicionaItemPorCodigo(benchmark::State& state)
{
    Shop& s = shop();
    s.hold(s.screen->counterId());
    int i = 0;
    for (auto _ : state) {
        const int n = productFor(i++);
        s.screen->txt_pro_barras->setText(bench::generatedBarcode(n));
        s.screen->ProcedureBuscaProduto();
        benchmark::DoNotOptimize(s.screen->TOTAL_PEDIDO);
        state.PauseTiming();
        s.undo(n);
        state.ResumeTiming();
    }
    if (!s.dialogs.messages.empty())
        state.SkipWithError(s.dialogs.lastText().toStdString().c_str());
}

void BM_Raw_AdicionaItemPorCodigo(benchmark::State& state)
{
    Shop& s = shop();
    QSqlDatabase db = s.dm->conexao();
    int i = 0;
    for (auto _ : state) {
        const int n = productFor(i++);
        QSqlQuery p(db);
        p.prepare("select pro_id, pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, pro_desconto "
                  "from produtos where pro_barra = :barras and pro_cod_empresa = :emp and pro_ativo = :ativo LIMIT 2");
        p.bindValue(":barras", bench::generatedBarcode(n));
        p.bindValue(":emp", 1);
        p.bindValue(":ativo", "SIM");
        p.exec();
        p.next();
        const int id = p.value(0).toInt();
        const double preco = p.value(3).toDouble();
        // The counter's own steps: the sale's header locked in one transaction with the item.
        db.transaction();
        QSqlQuery lock(db);
        lock.prepare("SELECT ped_fechado, ped_em_uso, ped_usuario FROM pedidos WHERE ped_codigo = :c FOR UPDATE");
        lock.bindValue(":c", kSale);
        lock.exec();
        lock.next();
        QSqlQuery has(db);
        has.prepare("select iten_id from itens where iten_pedido = :pedido and iten_produto = :produto LIMIT 1");
        has.bindValue(":pedido", kSale);
        has.bindValue(":produto", id);
        has.exec();
        has.next();
        QSqlQuery seq(db);
        seq.prepare("select iten_seq from itens where iten_pedido = :pedido ORDER BY iten_id DESC LIMIT 1");
        seq.bindValue(":pedido", kSale);
        seq.exec();
        const int next = seq.next() ? seq.value(0).toInt() + 1 : 1;
        QSqlQuery ins(db);
        ins.prepare("insert into itens (iten_produto, iten_qtd_float, iten_pedido, iten_preco, iten_preco_prazo, "
                    "iten_custo, iten_desconto, iten_usuario, iten_seq, iten_valor_total) values (:produto, :qtd, "
                    ":pedido, :preco, :prazo, :custo, :desconto, :usuario, :seq, :total)");
        ins.bindValue(":produto", id);
        ins.bindValue(":qtd", 1.0);
        ins.bindValue(":pedido", kSale);
        ins.bindValue(":preco", preco);
        ins.bindValue(":prazo", p.value(4).toDouble());
        ins.bindValue(":custo", p.value(5).toDouble());
        ins.bindValue(":desconto", p.value(6).toDouble());
        ins.bindValue(":usuario", 1);
        ins.bindValue(":seq", next);
        ins.bindValue(":total", preco);
        ins.exec();
        db.commit();
        QSqlQuery list(db);
        list.prepare("SELECT iten_id, iten_seq, pro_nome, iten_qtd_float, iten_preco, iten_preco_prazo, iten_custo, "
                     "iten_desconto, pro_peso from pedidos, itens, produtos, clientes, forma, usuarios "
                     "WHERE cli_id = ped_cliente AND iten_pedido = ped_codigo AND ped_forma_pag = forma_id "
                     "AND iten_produto = pro_id AND ped_usuario = user_id and ped_codigo = :codigo ORDER BY iten_id");
        list.bindValue(":codigo", kSale);
        list.exec();
        double total = 0;
        while (list.next())
            total += list.value(3).toDouble() * (list.value(4).toDouble() - list.value(7).toDouble());
        benchmark::DoNotOptimize(total);
        state.PauseTiming();
        s.undo(n);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Pdv_AdicionaItemPorCodigo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pdv_TelaAdicionaItemPorCodigo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Raw_AdicionaItemPorCodigo)->Unit(benchmark::kMicrosecond);
