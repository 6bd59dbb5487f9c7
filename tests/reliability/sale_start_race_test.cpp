// Counters starting sales in the same second: each start must succeed with a
// code of its own, whatever the server does to settle the race.
#include "counter.h"
#include "generator.h"
#include "support/db_fixture.h"

#include <QSet>
#include <atomic>
#include <thread>

using namespace mercalo;

namespace {

// DbFixture supplies the database; eight threads then act as separate counters on it.
class SaleStartRaceTest : public test::DbFixture {};

TEST_F(SaleStartRaceTest, SimultaneousStartsAllGetTheirOwnCode)
{
    constexpr int kCounters = 8;
    constexpr int kRounds = 40;
    bench::ShopSize size;
    size.products = 1;
    size.customers = 1;
    size.operators = kCounters;
    size.saleItems = 0;
    size.payables = 0;
    size.days = 1;
    const auto co = bench::generateShop(db->db(), size).companies.at(0);
    test::CounterShop shop{db->settingsDir(), co.id, co.consumidor, co.consumidor, {}};

    // Both vectors get their full size before the threads start, and each thread writes only to
    // its own slot i, so no lock is needed. The main thread reads them after the joins.
    std::vector<std::vector<QString>> codes(kCounters);
    std::vector<QString> failures(kCounters);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCounters; ++i)
        threads.emplace_back([&, i] {
            // The counter is built inside the thread because a Qt database connection may only be
            // used by the thread that created it. closeLinks() runs there too.
            test::Counter c(shop, co.operators.at(i), QDateTime(QDate(2025, 3, 14), QTime(9, 0)), unsigned(i));
            pdv::SaleEntry entry(c.dm());
            // Start barrier: a counter checks in once its setup is done and spins until all eight
            // have, so slow connecting cannot spread the first starts.
            ++ready;
            while (ready < kCounters)
                std::this_thread::yield();
            // Every round all counters claim from the same second on.
            for (int r = 0; r < kRounds && failures[i].isEmpty(); ++r) {
                try {
                    codes[i].push_back(entry.iniciarVenda(QString(),
                                                          QDateTime(QDate(2025, 3, 14), QTime(9, 0)).addSecs(r * 100),
                                                          co.consumidor, c.operador()));
                } catch (const DbError& e) {
                    // An exception leaving a thread function would end the whole program, so the
                    // text is kept for the main thread, and the loop condition stops this counter.
                    failures[i] = e.text();
                }
            }
            c.closeLinks();
        });
    for (auto& t : threads)
        t.join();
    QSet<QString> all;
    for (int i = 0; i < kCounters; ++i) {
        EXPECT_TRUE(failures[i].isEmpty()) << "counter " << i << ": " << failures[i].toStdString();
        for (const QString& code : codes[i])
            all.insert(code);
    }
    // The set drops duplicates: 8 x 40 gives 320, and one code handed out twice would leave 319.
    EXPECT_EQ(all.size(), kCounters * kRounds);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos").toInt(), kCounters * kRounds);
}

} // namespace
