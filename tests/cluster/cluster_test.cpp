// Counters selling through the three nodes of a Galera cluster that
// scripts/galera.sh starts on loopback (its own folder and free ports; a
// cluster already running there is reused, one started here is removed at
// the end). One node is killed with SIGKILL while they sell: the others go
// on, the counter of the dead node moves to the next node of its list, and
// afterwards stock and sale codes agree with what was closed.
#include "counter.h"
#include "generator.h"
#include "purchases_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace mercalo;

namespace {

QString sourceDir()
{
    const QString env = qEnvironmentVariable("MERCALO_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(MERCALO_SOURCE_DIR_DEFAULT) : env;
}

// The cluster's folder: under /tmp, which the nodes' own user can reach
// wherever the checkout lives.
QString clusterDir()
{
    const QString env = qEnvironmentVariable("MERCALO_TEST_GALERA_DIR");
    return env.isEmpty() ? QStringLiteral("/tmp/mercalo-test-galera") : env;
}

struct Script {
    int code = -1;
    QString out, err;
};

Script galera(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MERCALO_GALERA_DIR"), clusterDir());
    env.insert(QStringLiteral("MERCALO_GALERA_PORT"), QStringLiteral("4700"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList{sourceDir() + QStringLiteral("/scripts/galera.sh")} + args);
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

struct Cluster {
    QList<int> ports;
    QString user, password;
    bool startedHere = false;
};

Cluster* cluster = nullptr;

class ClusterEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        cluster = new Cluster;
        cluster->startedHere = !galera({QStringLiteral("status")}).out.contains(QStringLiteral("ON Synced"));
        const Script start = galera({QStringLiteral("start")});
        ASSERT_EQ(start.code, 0) << start.err.toStdString();
        const Script env = galera({QStringLiteral("env")});
        for (const QString& line : env.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString kv = line.mid(QStringLiteral("export ").size());
            const QString key = kv.section(QLatin1Char('='), 0, 0);
            const QString value = kv.section(QLatin1Char('='), 1);
            if (key == QLatin1String("MERCALO_GALERA_PORTS"))
                for (const QString& p : value.split(QLatin1Char(',')))
                    cluster->ports << p.toInt();
            else if (key == QLatin1String("MERCALO_DB_USER"))
                cluster->user = value;
            else if (key == QLatin1String("MERCALO_DB_PASSWORD"))
                cluster->password = value;
        }
        ASSERT_EQ(cluster->ports.size(), 3) << env.out.toStdString();
    }
    void TearDown() override
    {
        if (cluster && cluster->startedHere)
            galera({QStringLiteral("destroy")});
        delete cluster;
        cluster = nullptr;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

class ClusterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(cluster, nullptr);
        name = QStringLiteral("mc_%1").arg(QCoreApplication::applicationPid());
        const Script created = galera({QStringLiteral("create"), name});
        ASSERT_EQ(created.code, 0) << created.err.toStdString();
        admin = open(QStringLiteral("cluster_admin"), cluster->ports.at(0));
        ASSERT_TRUE(admin.isOpen()) << admin.lastError().text().toStdString();
    }
    void TearDown() override
    {
        if (admin.isOpen())
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE `%1`").arg(name));
        admin.close();
        admin = QSqlDatabase();
        for (const QString& c : QSqlDatabase::connectionNames())
            if (c.startsWith(QLatin1String("cluster_")))
                QSqlDatabase::removeDatabase(c);
    }

    QSqlDatabase open(const QString& connection, int port) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        db.setDatabaseName(name);
        db.setUserName(cluster->user);
        db.setPassword(cluster->password);
        db.open();
        return db;
    }

    // A settings folder whose ConfBanco.ini lists every node, `first` in front.
    QString settingsFor(int first)
    {
        auto dir = std::make_unique<QTemporaryDir>();
        QStringList nodes;
        for (int i = 0; i < 3; ++i)
            nodes << QStringLiteral("127.0.0.1:%1").arg(cluster->ports.at((first + i) % 3));
        QFile f(dir->filePath(QStringLiteral("ConfBanco.ini")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The shared (cloud) link is the same cluster: the purchase import writes there too.
        const QString section = QStringLiteral("Server=%1\nDatabase=%2\nUser_Name=%3\nPassword=%4\n")
                                    .arg(nodes.join(QLatin1Char(',')), name, cluster->user, cluster->password);
        f.write((QStringLiteral("[conexao]\n") + section + QStringLiteral("\n[conexao_cloud]\n") + section).toUtf8());
        const QString path = dir->path();
        dirs.push_back(std::move(dir));
        return path;
    }

    QMap<int, double> stock(QSqlDatabase db) const
    {
        QMap<int, double> out;
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT pro_id, pro_estoque FROM produtos"));
        while (q.next())
            out[q.value(0).toInt()] = q.value(1).toDouble();
        return out;
    }

    QString name;
    QSqlDatabase admin;
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
};

// MERCALO_CLUSTER_COUNTERS and MERCALO_CLUSTER_SALES make it the long run (bench/galera.sh).
int fromEnv(const char* name, int fallback)
{
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}

TEST_F(ClusterTest, CountersOnThreeNodesKeepSellingWhenOneIsKilled)
{
    const int counters = fromEnv("MERCALO_CLUSTER_COUNTERS", 3);
    const int kSales = fromEnv("MERCALO_CLUSTER_SALES", 8);
    constexpr int kProducts = 6; // few, so counters on different nodes meet on the same rows
    bench::ShopSize size;
    size.products = kProducts;
    size.customers = 3;
    size.operators = counters;
    size.saleItems = 0;
    size.payables = 0;
    size.days = 1;
    size.lastDay = QDate(2025, 3, 13);
    const auto gen = bench::generateShop(admin, size);
    QSqlQuery(admin).exec(QStringLiteral("UPDATE produtos SET pro_estoque = 1000"));
    const QMap<int, double> before = stock(admin);

    // Counter i sells through node i % 3 first.
    // Sales done and counters finished, told to the thread that kills the node.
    std::mutex progressLock;
    std::condition_variable progress;
    int done = 0, finished = 0;
    const auto tell = [&](int& what) {
        {
            std::lock_guard lock(progressLock);
            ++what;
        }
        progress.notify_all();
    };
    std::atomic<int> retries{0};
    std::vector<QString> failures(counters);
    std::vector<int> lostLinks(counters, 0);
    std::vector<QString> lastServer(counters);
    std::vector<std::thread> threads;
    QStringList settings;
    for (int i = 0; i < 3; ++i)
        settings << settingsFor(i);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < counters; ++i)
        threads.emplace_back([&, i] {
            test::CounterShop shop;
            shop.settingsDir = settings[i % 3];
            shop.empresa = gen.companies.at(0).id;
            shop.consumidor = gen.companies.at(0).consumidor;
            shop.cliente = gen.companies.at(0).customers.at(0);
            for (int n = 0; n < kProducts; ++n)
                shop.barcodes << bench::generatedBarcode(n);
            try {
                test::Counter c(shop, gen.companies.at(0).operators.at(i), QDateTime(QDate(2025, 3, 14), QTime(8, 0)),
                                500u + unsigned(i));
                // The sale under way may die with its node (thrown, or reported by the closing):
                // the next one goes through another node.
                const auto lose = [&] {
                    c.dialogs().messages.clear();
                    return ++lostLinks[i] <= 3;
                };
                for (int s = 0; s < kSales && failures[i].isEmpty(); ++s) {
                    bool goOn = true;
                    try {
                        if (!c.sellOne(&failures[i])
                            && failures[i].contains(QStringLiteral("conexão com o banco de dados foi perdida"))) {
                            failures[i].clear();
                            goOn = lose();
                        }
                    } catch (const DbError& e) {
                        goOn = lose();
                        if (!goOn)
                            failures[i] = e.text();
                    }
                    if (!goOn && failures[i].isEmpty())
                        failures[i] = QStringLiteral("more than three sales lost");
                    tell(done);
                }
                lastServer[i] = c.dm().serverInUse();
                retries += c.dm().conflictRetries();
                c.closeLinks();
            } catch (const std::exception& e) {
                failures[i] = QString::fromUtf8(e.what());
            }
            tell(finished);
        });
    // The third node dies when a third of the sales are done (or every counter stopped).
    {
        std::unique_lock lock(progressLock);
        progress.wait_for(lock, std::chrono::seconds(600),
                          [&] { return done >= counters * kSales / 3 || finished == counters; });
    }
    const Script killed = galera({QStringLiteral("kill"), QStringLiteral("3")});
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(killed.code, 0) << killed.err.toStdString();
    for (int i = 0; i < counters; ++i)
        EXPECT_TRUE(failures[i].isEmpty()) << "counter " << i << ": " << failures[i].toStdString();
    // The counters of the dead node finished on another one.
    for (int i = 2; i < counters; i += 3) {
        EXPECT_NE(lastServer[i], QStringLiteral("127.0.0.1:%1").arg(cluster->ports.at(2))) << i;
        EXPECT_FALSE(lastServer[i].isEmpty()) << i;
    }

    QSqlQuery dup(admin);
    ASSERT_TRUE(dup.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT ped_codigo FROM pedidos GROUP BY ped_codigo "
                                        "HAVING COUNT(*) > 1) d")));
    ASSERT_TRUE(dup.next());
    EXPECT_EQ(dup.value(0).toInt(), 0);
    QSqlQuery closed(admin);
    ASSERT_TRUE(closed.exec(QStringLiteral("SELECT COUNT(*) FROM pedidos WHERE ped_fechado = 'SIM'")));
    ASSERT_TRUE(closed.next());
    EXPECT_GT(closed.value(0).toInt(), 0);

    // Every product's stock is its start minus what the closed sales hold.
    QMap<int, double> sold;
    QSqlQuery q(admin);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT iten_produto, SUM(iten_qtd_float) FROM itens JOIN pedidos ON "
                                      "ped_codigo = iten_pedido WHERE ped_fechado = 'SIM' GROUP BY iten_produto")));
    while (q.next())
        sold[q.value(0).toInt()] = q.value(1).toDouble();
    const QMap<int, double> after = stock(admin);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_DOUBLE_EQ(after.value(it.key()), it.value() - sold.value(it.key())) << "product " << it.key();

    // The killed node comes back with the same figures.
    const Script back = galera({QStringLiteral("start-node"), QStringLiteral("3")});
    ASSERT_EQ(back.code, 0) << back.err.toStdString();
    QSqlDatabase third = open(QStringLiteral("cluster_third"), cluster->ports.at(2));
    ASSERT_TRUE(third.isOpen());
    EXPECT_EQ(stock(third), after);
    third.close();
    int lost = 0;
    for (int n : lostLinks)
        lost += n;
    std::printf("%d counters x %d sales on a 3-node cluster, node 3 killed: %d closed, %d lost with the node, "
                "%d conflict retries, %.1f sales/s\n",
                counters, kSales, closed.value(0).toInt(), lost, retries.load(), counters * kSales / seconds);
}

} // namespace

// Two workstations on two nodes synchronise the same staged invoice at once: the
// turn row meets them at commit, so stock, history and payables take it once.
TEST_F(ClusterTest, TwoWorkstationsOnTwoNodesSynchroniseAnInvoiceOnce)
{
    QSqlQuery(admin).exec(QStringLiteral("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) "
                                         "VALUES ('A', '7891000000011', 6, 1)"));
    const QStringList settings = {settingsFor(0), settingsFor(1)};
    QTemporaryDir tmp;
    {
        test::ScriptedDialogs dialogs;
        FixedClock clock;
        Dm dm(dialogs, clock, settings[0], QStringLiteral("stage"));
        Session session;
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 7;
        TdmIPBT ipbt(dm, session);
        Tdm_ImportaXML imp(dm, session, ipbt);
        QFile f(tmp.filePath(QStringLiteral("n1.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::nfeXml(test::chave(1), QStringLiteral("9"), {{QStringLiteral("7891000000011"), 4, 5}},
                             {{QStringLiteral("1"), QStringLiteral("2024-04-10"), 20}}));
        f.close();
        const QStringList memo = imp.importaArquivos({f.fileName()});
        ASSERT_TRUE(memo.isEmpty()) << memo.join(QLatin1Char('\n')).toStdString();
        imp.PorcentagemGeral(20);
        dm.disconnect();
    }

    std::atomic<int> ready{0};
    QString messages[2], errors[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            test::ScriptedDialogs dialogs;
            FixedClock clock;
            Dm dm(dialogs, clock, settings[i], QStringLiteral("ws%1").arg(i));
            Session session;
            session.COD_EMPRESA = 1;
            session.COD_USUARIO = 7 + i;
            TdmIPBT ipbt(dm, session);
            Tdm_ImportaXML imp(dm, session, ipbt);
            try {
                dm.exec(QStringLiteral("SELECT 1"));
                // Both start together, each on its own node.
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                imp.VerificaGtin();
                messages[i] = imp.MENSSAGEM;
            } catch (const DbError& e) {
                errors[i] = e.text();
            }
            dm.disconnect();
        });
    for (auto& t : threads)
        t.join();

    // The one cancelled at commit runs again once its node has applied the other's commit:
    // it finds the invoice carried over (not the other's turn still held, nor a stale copy).
    QStringList said{messages[0], messages[1]};
    said.sort();
    EXPECT_EQ(said, QStringList({QStringLiteral("Não existem itens a serem sincornizados."),
                                 QStringLiteral("Sincronização realizada com sucesso!")}));
    EXPECT_EQ(errors[0] + errors[1], QString());
    // Read through the third node: what the cluster as a whole holds.
    QSqlDatabase third = open(QStringLiteral("cluster_third"), cluster->ports.at(2));
    ASSERT_TRUE(third.isOpen());
    const auto scalar = [&](const char* sql) {
        QSqlQuery q(third);
        q.exec(QString::fromLatin1(sql));
        return q.next() ? q.value(0).toDouble() : -1;
    };
    EXPECT_DOUBLE_EQ(scalar("SELECT pro_estoque FROM produtos WHERE pro_barra = '7891000000011'"), 10);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM prod_historico"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM nfe_sincronizada"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM contas_pagar_detalhe"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM entradaXml"), 0);
    third.close();
}
