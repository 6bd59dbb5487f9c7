// Ten counters selling at once over the same products, each through its own
// data module and the same routines the sale screen calls. Afterwards the
// stock, the sale ownership and every cash session must agree with what the
// counters did. MERCALO_COUNTER_SALES sets the sales per counter.
#include "cash/cash_session.h"
#include "counter.h"
#include "generator.h"
#include "support/db_fixture.h"

#include <QSqlQuery>
#include <cmath>
#include <mutex>
#include <thread>

using namespace mercalo;

namespace {

constexpr int kCounters = 10;
constexpr int kProducts = 25; // few, so the counters keep meeting on the same rows

int salesPerCounter()
{
    const int n = qEnvironmentVariableIntValue("MERCALO_COUNTER_SALES");
    return n > 0 ? n : 100;
}

class ConcurrentCountersTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        bench::ShopSize size;
        size.products = kProducts;
        size.customers = 5;
        size.operators = kCounters;
        size.saleItems = 0;
        size.payables = 0;
        size.days = 1;
        size.lastDay = day.addDays(-1);
        const auto gen = bench::generateShop(db->db(), size);
        company = gen.companies.at(0);
        shop.settingsDir = db->settingsDir();
        shop.empresa = company.id;
        shop.consumidor = company.consumidor;
        shop.cliente = company.customers.at(0);
        for (int n = 0; n < kProducts; ++n)
            shop.barcodes << bench::generatedBarcode(n);
        // Plenty of stock: the check is about exact arithmetic, not running out.
        db->exec("UPDATE produtos SET pro_estoque = 100000");
    }

    QMap<int, double> stockByProduct()
    {
        QMap<int, double> out;
        QSqlQuery q = db->exec("SELECT pro_id, pro_estoque FROM produtos");
        while (q.next())
            out[q.value(0).toInt()] = q.value(1).toDouble();
        return out;
    }

    const QDate day{2025, 3, 14};
    bench::GeneratedCompany company;
    test::CounterShop shop;
};

TEST_F(ConcurrentCountersTest, StockSalesAndCashAgreeAfterTenCountersSellAtOnce)
{
    const int perCounter = salesPerCounter();
    const QMap<int, double> before = stockByProduct();

    // Each operator's cash session of the day.
    CashRegister cash(*dm);
    QMap<int, int> sessionOf;
    for (int op : company.operators)
        sessionOf[op] = cash.abrir(op, QDateTime(day, QTime(7, 55)), 100);

    std::vector<std::unique_ptr<test::Counter>> counters(kCounters);
    std::vector<QString> failures(kCounters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCounters; ++i)
        threads.emplace_back([&, i] {
            try {
                // Every counter starts in the same second: their sale codes collide.
                counters[i] = std::make_unique<test::Counter>(shop, company.operators.at(i),
                                                              QDateTime(day, QTime(8, 0)), 1000u + unsigned(i));
                for (int s = 0; s < perCounter && failures[i].isEmpty(); ++s)
                    counters[i]->sellOne(&failures[i]);
                counters[i]->closeLinks();
            } catch (const std::exception& e) {
                failures[i] = QString::fromUtf8(e.what());
                if (counters[i]) {
                    failures[i] += QStringLiteral(" in ") + QLatin1String(counters[i]->step);
                    counters[i]->closeLinks();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kCounters; ++i)
        ASSERT_TRUE(failures[i].isEmpty()) << "counter " << i << ": " << failures[i].toStdString();

    // No two counters ever held the same sale: a code comes back only after the
    // sale that had it was cancelled (its rows deleted).
    QMap<QString, int> holders;
    for (const auto& c : counters)
        for (const test::SaleRecord& s : c->sales)
            if (s.kind != test::SaleRecord::Cancelled)
                holders[s.codigo] += 1;
    for (auto it = holders.cbegin(); it != holders.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();

    // Each sale in the database is as its counter left it, with only its own items.
    long long closedCount = 0;
    for (const auto& c : counters) {
        for (const test::SaleRecord& s : c->sales) {
            SCOPED_TRACE(s.codigo.toStdString());
            QSqlQuery h =
                db->exec("SELECT ped_usuario, ped_fechado FROM pedidos WHERE ped_codigo = :c", {{"c", s.codigo}});
            if (s.kind == test::SaleRecord::Cancelled) {
                // Nothing of it is left (another counter may have taken the code since).
                if (h.next()) {
                    EXPECT_NE(h.value(0).toInt(), c->operador());
                }
                EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c AND iten_usuario = :u",
                                     {{"c", s.codigo}, {"u", c->operador()}})
                              .toInt(),
                          0);
                continue;
            }
            ASSERT_TRUE(h.next());
            EXPECT_EQ(h.value(0).toInt(), c->operador());
            EXPECT_EQ(h.value(1).toString(), s.kind == test::SaleRecord::Closed ? "SIM" : "NÃO");
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c AND iten_usuario <> :u",
                                 {{"c", s.codigo}, {"u", c->operador()}})
                          .toInt(),
                      0);
            closedCount += s.kind == test::SaleRecord::Closed;
        }
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'SIM'").toLongLong(), closedCount);

    // Every product's stock is its start minus what the closed sales hold.
    QMap<int, double> sold;
    QSqlQuery q =
        db->exec("SELECT iten_produto, SUM(iten_qtd_float) FROM itens JOIN pedidos ON ped_codigo = iten_pedido "
                 "WHERE ped_fechado = 'SIM' GROUP BY iten_produto");
    while (q.next())
        sold[q.value(0).toInt()] = q.value(1).toDouble();
    const QMap<int, double> after = stockByProduct();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_DOUBLE_EQ(after.value(it.key()), it.value() - sold.value(it.key())) << "product " << it.key();

    // Every figure of every cash session is the sum of its counter's closed sales.
    for (const auto& c : counters) {
        pdv::Payments sum;
        for (const test::SaleRecord& s : c->sales)
            if (s.kind == test::SaleRecord::Closed) {
                sum.dinheiro += s.paid.dinheiro;
                sum.debito += s.paid.debito;
                sum.credito += s.paid.credito;
                sum.pix += s.paid.pix;
            }
        const CaixaFigures f = cash.figures(cash.session(sessionOf.value(c->operador())));
        SCOPED_TRACE(c->operador());
        EXPECT_NEAR(f.vendas.dinheiro, sum.dinheiro, 0.005);
        EXPECT_NEAR(f.vendas.debito, sum.debito, 0.005);
        EXPECT_NEAR(f.vendas.credito, sum.credito, 0.005);
        EXPECT_NEAR(f.vendas.pix, sum.pix, 0.005);
        EXPECT_NEAR(f.totalDia, sum.sum(), 0.005);
    }
    std::printf("%d counters x %d sales: %lld closed, stock exact\n", kCounters, perCounter, closedCount);
}

} // namespace
