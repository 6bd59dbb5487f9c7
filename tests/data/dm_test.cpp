#include "support/db_fixture.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace mercalo;

namespace {

class DmTest : public test::DbFixture {};

TEST_F(DmTest, NamedParametersCarryQuotesAndPercentSafely)
{
    const QString evil = "O'Brien%'; DROP TABLE clientes; --";
    dm->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES (:n, 1)", {{"n", evil}});
    dm->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES ('OTHER', 1)");
    QSqlQuery q = dm->exec("SELECT cli_nome FROM clientes WHERE cli_nome LIKE :t", {{"t", "%" + evil + "%"}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), evil);
    EXPECT_FALSE(q.next());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 2);
}

TEST_F(DmTest, DatabaseErrorCarriesTheServerTextAndCanBePrefixed)
{
    try {
        dm->exec("INSERT INTO tabela_que_nao_existe VALUES (1)");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains("tabela_que_nao_existe")) << e.text().toStdString();
        EXPECT_EQ(e.nativeCode(), 1146);
        EXPECT_TRUE(e.withPrefix("Erro ao salvar Itens. ").text().startsWith("Erro ao salvar Itens. Table"));
    }
}

TEST_F(DmTest, TransactionRollsBackOnFailure)
{
    EXPECT_THROW(dm->transaction([&] {
        dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')");
        dm->exec("INSERT INTO nada VALUES (1)");
    }),
                 DbError);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 0);
    dm->transaction([&] { dm->exec("INSERT INTO clientes (cli_nome) VALUES ('B')"); });
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 1);
}

TEST_F(DmTest, ReconnectsAfterTheServerDropsTheLink)
{
    dm->exec("SELECT 1");
    const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
    db->exec(QString("KILL %1").arg(id));
    EXPECT_EQ(dm->first("SELECT 41 + 1").value(0).toInt(), 42);
}

TEST_F(DmTest, WriteOnADroppedLinkIsReportedNotRunTwice)
{
    dm->exec("SELECT 1");
    const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
    db->exec(QString("KILL %1").arg(id));
    EXPECT_THROW(dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')"), DbError);
    EXPECT_LE(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 1);
    // The next statement gets a fresh link.
    dm->exec("INSERT INTO clientes (cli_nome) VALUES ('B')");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes WHERE cli_nome='B'").toInt(), 1);
}

TEST_F(DmTest, LinkLostInsideATransactionFailsAllOfIt)
{
    dm->exec("SELECT 1");
    EXPECT_THROW(dm->transaction([&] {
        dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')");
        const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
        db->exec(QString("KILL %1").arg(id));
        dm->exec("INSERT INTO clientes (cli_nome) VALUES ('B')");
    }),
                 DbError);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 0);
    // The caller may run it again on a fresh link.
    dm->transaction([&] {
        dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')");
        dm->exec("INSERT INTO clientes (cli_nome) VALUES ('B')");
    });
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 2);
}

TEST_F(DmTest, TransactionStartsOnAFreshLinkWhenTheIdleOneWasDropped)
{
    const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
    db->exec(QString("KILL %1").arg(id));
    dm->transaction([&] { dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')"); });
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 1);
}

TEST_F(DmTest, NestedTransactionJoinsTheOuterOne)
{
    EXPECT_THROW(dm->transaction([&] {
        dm->transaction([&] { dm->exec("INSERT INTO clientes (cli_nome) VALUES ('A')"); });
        dm->exec("INSERT INTO nada VALUES (1)");
    }),
                 DbError);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clientes").toInt(), 0);
}

// A one-shot event between two threads; wait() is false when it is not raised within 30 s.
class Event {
public:
    void raise()
    {
        {
            std::lock_guard lock(m_);
            raised_ = true;
        }
        cv_.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return raised_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// Another workstation holds a product row; this one's transaction writes another row,
// then waits for the held one until the server gives up on it (1205, as a cluster's
// 1213 would cancel it). Run again from its start once the other is done, it writes
// each row once; with no second run it leaves nothing behind.
TEST_F(DmTest, TransactionCancelledForAConflictIsRunAgainFromItsStart)
{
    struct Case {
        int attempts;
        bool succeeds;
    } cases[] = {{Dm::kConflictAttempts, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempts);
        db->exec("DELETE FROM produtos");
        db->exec("INSERT INTO produtos (pro_id, pro_nome, pro_estoque, pro_cod_empresa) VALUES (1, 'A', 0, 1), "
                 "(2, 'B', 0, 1)");
        Event held, release;
        // QtSql connections belong to the thread that opens them.
        std::thread other([&] {
            Dm m(dialogs, clock, db->settingsDir(), QStringLiteral("other"));
            m.transaction([&] {
                m.exec("UPDATE produtos SET pro_estoque = pro_estoque + 1 WHERE pro_id = 1");
                held.raise();
                release.wait();
            });
        });
        ASSERT_TRUE(held.wait());
        dm->exec("SET SESSION innodb_lock_wait_timeout = 1");
        int runs = 0;
        const int retriesBefore = dm->conflictRetries();
        auto body = [&] {
            if (++runs > 1) {
                release.raise();
                other.join();
            }
            dm->exec("UPDATE produtos SET pro_estoque = pro_estoque + 1 WHERE pro_id = 2");
            dm->exec("UPDATE produtos SET pro_estoque = pro_estoque + 1 WHERE pro_id = 1");
        };
        int code = 0;
        try {
            dm->retryingTransaction(body, c.attempts);
        } catch (const DbError& e) {
            code = e.nativeCode();
        }
        release.raise();
        if (other.joinable())
            other.join();
        EXPECT_EQ(code, c.succeeds ? 0 : 1205);
        EXPECT_EQ(runs, c.succeeds ? 2 : 1);
        EXPECT_EQ(dm->conflictRetries() - retriesBefore, c.succeeds ? 1 : 0);
        EXPECT_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 1").toInt(), c.succeeds ? 2 : 1);
        EXPECT_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 2").toInt(), c.succeeds ? 1 : 0);
    }
}

TEST_F(DmTest, ConflictInsideAnOuterTransactionIsLeftToItsCaller)
{
    db->exec("INSERT INTO produtos (pro_id, pro_nome, pro_estoque, pro_cod_empresa) VALUES (1, 'P', 0, 1)");
    int runs = 0;
    EXPECT_THROW(dm->transaction([&] {
        dm->exec("UPDATE produtos SET pro_estoque = pro_estoque + 1 WHERE pro_id = 1");
        dm->retryingTransaction([&] {
            ++runs;
            throw DbError("Deadlock found when trying to get lock", 1213);
        });
    }),
                 DbError);
    // Running the inner part again alone would commit half of the outer one.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_id = 1").toInt(), 0);
}

// On a cluster, a transaction the server cancelled may go unreported (the raw ROLLBACK
// below stands for that): what the body writes after it must not commit alone, and the
// run is told as a conflict, so a retrying caller runs it again from its start.
TEST_F(DmTest, TransactionDroppedUnseenByTheServerCommitsNothingAndIsRunAgain)
{
    dm->conexao();
    dm->setGuardsTransactions(true);
    const auto clientes = [&] {
        QStringList out;
        QSqlQuery q = db->exec("SELECT cli_nome FROM clientes ORDER BY cli_nome");
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    try {
        dm->transaction([&] {
            dm->exec("INSERT INTO clientes (cli_nome) VALUES ('ANTES')");
            QSqlQuery(dm->conexao()).exec("ROLLBACK");
            dm->exec("INSERT INTO clientes (cli_nome) VALUES ('DEPOIS')");
        });
        ADD_FAILURE() << "a dropped transaction reported success";
    } catch (const DbError& e) {
        EXPECT_EQ(e.nativeCode(), 1213) << e.text().toStdString();
    }
    EXPECT_EQ(clientes(), QStringList());

    int runs = 0;
    dm->retryingTransaction([&] {
        dm->exec("INSERT INTO clientes (cli_nome) VALUES (:n)", {{"n", QString("RUN%1").arg(++runs)}});
        if (runs == 1)
            QSqlQuery(dm->conexao()).exec("ROLLBACK");
    });
    EXPECT_EQ(clientes(), QStringList({"RUN2"}));
    // Outside a transaction the link commits each statement again.
    dm->exec("INSERT INTO clientes (cli_nome) VALUES ('AVULSO')");
    EXPECT_EQ(clientes(), QStringList({"AVULSO", "RUN2"}));
}

// A cluster's nodes listed in Server: the first that answers is used; none answering
// names each one tried. Ports 1 and 2 stand for nodes that are down.
TEST_F(DmTest, ServerListConnectsToTheFirstNodeThatAnswers)
{
    const QString live = QString("127.0.0.1:%1").arg(db->server().port);
    struct Case {
        QString servers;
        QString inUse;    // empty: no connection
        QString expected; // in the error text
    } cases[] = {
        {"127.0.0.1:1, " + live + ",127.0.0.1:2", live, ""},
        {live + ",127.0.0.1:1", live, ""},
        {"127.0.0.1:1,127.0.0.1:2", "", "127.0.0.1:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers.toStdString());
        QFile f(db->settingsDir() + "/ConfBanco.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[conexao]\nServer=%1\nDatabase=%2\nUser_Name=%3\nPassword=%4\n")
                    .arg(c.servers, db->name(), db->server().user, db->server().password)
                    .toUtf8());
        f.close();
        dm->disconnect();
        if (!c.inUse.isEmpty()) {
            EXPECT_EQ(dm->first("SELECT 5").value(0).toInt(), 5);
            EXPECT_EQ(dm->serverInUse(), c.inUse);
            // The link dropped between statements: the next one goes on through whichever node answers.
            const int id = dm->first("SELECT CONNECTION_ID()").value(0).toInt();
            db->exec(QString("KILL %1").arg(id));
            EXPECT_EQ(dm->first("SELECT 6").value(0).toInt(), 6);
            EXPECT_EQ(dm->serverInUse(), c.inUse);
            continue;
        }
        try {
            dm->first("SELECT 5");
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.text().startsWith("Não foi possível conectar a nenhum dos servidores"))
                << e.text().toStdString();
            EXPECT_TRUE(e.text().contains("127.0.0.1:1:")) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(c.expected)) << e.text().toStdString();
        }
        EXPECT_EQ(dm->serverInUse(), "");
    }
}

TEST_F(DmTest, ShopWorksWithoutTheReferenceSection)
{
    struct Case {
        const char* name;
        const char* cloud; // text of the [conexao_cloud] section, empty = none
        const char* expected;
    };
    const Case cases[] = {
        {"no section", "", "[conexao_cloud]"},
        {"unreadable password", "[conexao_cloud]\nServer=127.0.0.1\nDatabase=x\nUser_Name=mercalo\nPassword=enc:AAAA\n",
         "senha gravada"},
        {"no server", "[conexao_cloud]\nDatabase=x\n", "sem Server"},
    };
    for (const Case& c : cases) {
        QFile f(db->settingsDir() + "/ConfBanco.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[conexao]\nServer=127.0.0.1\nPort=%1\nDatabase=%2\nUser_Name=%3\nPassword=%4\n%5")
                    .arg(db->server().port)
                    .arg(db->name(), db->server().user, db->server().password, QString::fromUtf8(c.cloud))
                    .toUtf8());
        f.close();
        dm->disconnect();
        EXPECT_EQ(dm->first("SELECT 5").value(0).toInt(), 5) << c.name;
        try {
            dm->execCloud("SELECT 1");
            ADD_FAILURE() << c.name << ": reference connection opened";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.text().contains(c.expected)) << c.name << ": " << e.text().toStdString();
        }
    }
}

TEST_F(DmTest, PasswordWrittenByMercaloIsNotInClear)
{
    QFile f(db->settingsDir() + "/ConfBanco.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[conexao]"));
    EXPECT_FALSE(text.contains(db->server().password.toUtf8()));
    dm->exec("SELECT 1"); // and it still connects
}

TEST_F(DmTest, PlainPasswordIsAccepted)
{
    db->writeConfBanco(false);
    EXPECT_EQ(dm->first("SELECT 7").value(0).toInt(), 7);
}

struct BadConf {
    const char* name;
    QByteArray text; // %DB% and %PW% are replaced
    const char* expected;
    friend void PrintTo(const BadConf& c, std::ostream* os) { *os << c.name; }
};

class DmBadSettingsTest : public test::DbFixture, public ::testing::WithParamInterface<BadConf> {};

TEST_P(DmBadSettingsTest, ClearMessageNoCrash)
{
    const BadConf c = GetParam();
    QFile f(db->settingsDir() + "/ConfBanco.ini");
    if (c.text.isNull()) {
        f.remove();
    } else {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray t = c.text;
        t.replace("%DB%", db->name().toUtf8()).replace("%PW%", db->server().password.toUtf8());
        t.replace("%PORT%", QByteArray::number(db->server().port));
        f.write(t);
        f.close();
    }
    try {
        dm->exec("SELECT 1");
        FAIL() << "connected";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains(c.expected)) << e.text().toStdString();
    }
    EXPECT_FALSE(dm->isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DmBadSettingsTest,
    ::testing::Values(
        BadConf{"missing", QByteArray(), "não encontrado"},
        BadConf{"garbage", "\x01\x02 not an ini file\n", "não é uma seção"},
        BadConf{"no server", "[conexao]\nDatabase=x\n[conexao_cloud]\nServer=a\nDatabase=b\n", "sem Server"},
        BadConf{"wrong password",
                "[conexao]\nServer=127.0.0.1\nPort=%PORT%\nDatabase=%DB%\nUser_Name=mercalo\nPassword=wrong\n"
                "[conexao_cloud]\nServer=127.0.0.1\nDatabase=%DB%\n",
                "Access denied"},
        BadConf{"server down",
                "[conexao]\nServer=127.0.0.1\nPort=1\nDatabase=%DB%\nUser_Name=mercalo\nPassword=%PW%\n"
                "[conexao_cloud]\nServer=127.0.0.1\nDatabase=%DB%\n",
                "Não foi possível conectar ao banco de dados em 127.0.0.1:1. Can't connect"}),
    [](const auto& info) {
        QString n = info.param.name;
        return n.replace(' ', '_').toStdString();
    });

TEST_F(DmTest, ConnectionThatFailedOpensLaterWhenTheSettingsAreMended)
{
    QFile::remove(db->settingsDir() + "/ConfBanco.ini");
    EXPECT_THROW(dm->exec("SELECT 1"), DbError);
    db->writeConfBanco();
    EXPECT_EQ(dm->first("SELECT 3").value(0).toInt(), 3);
}

} // namespace
