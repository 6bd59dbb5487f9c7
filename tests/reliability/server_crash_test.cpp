// The database server dies (SIGKILL) at random moments while a counter closes
// sales and records cash movements, and comes back. The counter reconnects by
// itself; afterwards every sale is either closed with its stock taken or still
// open with no stock moved, every cash sum matches its movement rows, and the
// same counter goes on selling. Runs on a throwaway server of its own.
// MERCALO_CRASH_KILLS sets how many times the server is killed.
#include "cash/cash_session.h"
#include "counter.h"
#include "generator.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/types.h>
#include <thread>

using namespace mercalo;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("MERCALO_SOURCE_DIR", QStringLiteral(MERCALO_SOURCE_DIR_DEFAULT));
}

/// A private MariaDB started through the project's script, in its own folder.
class ThrowawayServer {
public:
    ThrowawayServer()
    {
        qputenv("MERCALO_DATA", dir_.path().toUtf8());
        // Start looking for a free port away from the shared test server's.
        qputenv("MERCALO_DB_PORT", QByteArray::number(3700 + (QCoreApplication::applicationPid() % 200)));
        ok_ = script("start") == 0;
        if (!ok_) {
            QFile log(dir_.path() + QStringLiteral("/mariadb.log"));
            if (log.open(QIODevice::ReadOnly))
                problem_ = QString::fromUtf8(log.readAll().right(2000));
            return;
        }
        QProcess env;
        env.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/db.sh"), QStringLiteral("env")});
        env.waitForFinished();
        for (const QString& line : QString::fromUtf8(env.readAllStandardOutput()).split('\n')) {
            const QString l = line.trimmed().remove(QStringLiteral("export "));
            const int eq = l.indexOf('=');
            if (eq > 0)
                qputenv(l.left(eq).toUtf8(), l.mid(eq + 1).toUtf8());
        }
    }
    ~ThrowawayServer() { script("stop"); }
    bool ok() const { return ok_; }
    /// Why it did not start (the end of its log) or did not come back.
    QString problem() const { return problem_; }

    /// SIGKILL, then waits until the process is gone.
    void kill()
    {
        QFile f(dir_.path() + QStringLiteral("/mariadb/mysqld.pid"));
        if (!f.open(QIODevice::ReadOnly))
            return;
        const pid_t pid = f.readAll().trimmed().toInt();
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        // Not our child: no signal tells when it is gone, so look now and then.
        while (QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    /// Starts it again (crash recovery included); true when it answers on its
    /// own port (the settings the test wrote name that port).
    bool start()
    {
        const QString before = port();
        if (script("start") != 0) {
            problem_ = QStringLiteral("scripts/db.sh start failed");
            return false;
        }
        if (port() != before) {
            problem_ = QStringLiteral("another program took port %1 while the server was down").arg(before);
            return false;
        }
        return true;
    }

private:
    QString port() const
    {
        QFile f(dir_.path() + QStringLiteral("/port"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    static int script(const char* cmd)
    {
        const QByteArray line = "bash '" + sourceDir().toUtf8() + "/scripts/db.sh' " + cmd + " >/dev/null 2>&1";
        return std::system(line.constData());
    }
    QTemporaryDir dir_;
    bool ok_ = false;
    QString problem_;
};

int kills()
{
    const int n = qEnvironmentVariableIntValue("MERCALO_CRASH_KILLS");
    return n > 0 ? n : 9;
}

TEST(ServerCrashTest, EverySaleIsWholeAfterTheServerIsKilledMidWork)
{
    ThrowawayServer server;
    ASSERT_TRUE(server.ok()) << "could not start a throwaway MariaDB: " << server.problem().toStdString();
    auto db = std::make_unique<test::TestDatabase>();
    bench::ShopSize size;
    size.products = 12;
    size.customers = 3;
    size.operators = 1;
    size.saleItems = 0;
    size.payables = 0;
    size.days = 1;
    const auto co = bench::generateShop(db->db(), size).companies.at(0);
    db->exec("UPDATE produtos SET pro_estoque = 10000");
    test::CounterShop shop{db->settingsDir(), co.id, co.consumidor, co.customers.at(0), {}};
    for (int n = 0; n < size.products; ++n)
        shop.barcodes << bench::generatedBarcode(n);
    const int operador = co.operators.at(0);
    const double startStock = 10000;

    test::Counter counter(shop, operador, QDateTime(QDate(2025, 3, 14), QTime(8, 0)), 77);
    CashRegister cash(counter.dm());
    const int caixa = cash.abrir(operador, counter.clock().now(), 100);

    // The server is killed between two statements of the counter. Two kills in
    // three land on the boundaries of a closing in turn, from the last (the
    // commit) backwards (the first closing tells how many it has); the third
    // anywhere at random (item entry, cancellation,
    // parking, cash movement).
    std::mt19937 rng(12345);
    bool armed = true;
    bool down = false;
    QMap<QString, int> killedIn;
    const char* lastStep = nullptr;
    int calls = 0, closingCalls = 0, kill = 0, closingKills = 0;
    counter.dm().busyHook = [&](bool) {
        if (counter.step != lastStep) {
            if (lastStep && qstrcmp(lastStep, "fecharVenda") == 0 && closingCalls == 0)
                closingCalls = calls;
            lastStep = counter.step;
            calls = 0;
        }
        ++calls;
        if (!armed || down || closingCalls == 0)
            return;
        const bool closing = qstrcmp(counter.step, "fecharVenda") == 0;
        const bool hit =
            kill % 3 == 2 ? rng() % 30 == 0 : closing && calls == closingCalls - closingKills % closingCalls;
        if (!hit)
            return;
        server.kill();
        down = true;
        closingKills += closing && kill % 3 != 2;
        ++kill;
        killedIn[closing ? QStringLiteral("fecharVenda at %1/%2").arg(calls).arg(closingCalls)
                         : QLatin1String(counter.step)] += 1;
    };

    int survived = 0, interrupted = 0, sold = 0, okAfter = 0;
    while (survived < kills() || okAfter < 5) {
        QString failure;
        try {
            if (counter.sellOne(&failure)) {
                ++sold;
                if (rng() % 3 == 0) {
                    counter.step = "registrarMovimento";
                    cash.registrarMovimento(MovementKind::Carga, caixa, operador, counter.clock().now(), 5,
                                            QStringLiteral("troco"));
                }
                if (!armed)
                    ++okAfter;
                if (!down)
                    continue;
            }
        } catch (const DbError& e) {
            failure = e.text();
        }
        // The link died mid-work: the screen shows the message; the server comes
        // back and the operator goes on with the same program.
        ASSERT_TRUE(down) << "failure with the server up: " << failure.toStdString();
        ++interrupted;
        counter.dialogs().clear();
        ASSERT_TRUE(server.start()) << server.problem().toStdString();
        down = false;
        if (++survived >= kills())
            armed = false;
    }
    {
        QSqlDatabase check = db->db(); // the harness's own link died with the server too
        check.close();
        ASSERT_TRUE(check.open());
    }

    // Every sale is whole: closed with its items, or open; nothing half-written.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens LEFT JOIN pedidos ON ped_codigo = iten_pedido "
                         "WHERE ped_id IS NULL")
                  .toInt(),
              0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'SIM' AND (ped_valor_total IS NULL OR "
                         "NOT EXISTS (SELECT 1 FROM itens WHERE iten_pedido = ped_codigo))")
                  .toInt(),
              0);
    // Stock moved exactly for the closed sales, and only for them.
    QSqlQuery q = db->exec("SELECT pro_id, pro_estoque, (SELECT COALESCE(SUM(iten_qtd_float), 0) FROM itens "
                           "JOIN pedidos ON ped_codigo = iten_pedido WHERE ped_fechado = 'SIM' "
                           "AND iten_produto = pro_id) FROM produtos");
    int products = 0;
    while (q.next()) {
        ++products;
        EXPECT_DOUBLE_EQ(q.value(1).toDouble(), startStock - q.value(2).toDouble()) << "product " << q.value(0).toInt();
    }
    EXPECT_EQ(products, size.products);
    // The session's running sum matches its movement rows.
    EXPECT_DOUBLE_EQ(
        db->scalar("SELECT COALESCE(caixa_carga, 0) FROM caixa WHERE caixa_id = :c", {{"c", caixa}}).toDouble(),
        db->scalar("SELECT COALESCE(SUM(mov_valor), 0) FROM movimento WHERE mov_caixa = :c", {{"c", caixa}})
            .toDouble());
    QStringList where;
    for (auto it = killedIn.cbegin(); it != killedIn.cend(); ++it)
        where << QStringLiteral("%1 in %2").arg(it.value()).arg(it.key());
    std::printf("%d kills survived (%s): %d sales finished, %d interrupted, %lld closed in the database\n", survived,
                qPrintable(where.join(QStringLiteral(", "))), sold, interrupted,
                db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'SIM'").toLongLong());
    counter.closeLinks();
    db.reset();
}

} // namespace
