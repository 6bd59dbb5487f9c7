/*
 * Runs backup and restore against a real database server, through the functions and through the
 * command-line program. The tests fill the fixture's database, back it up into a temporary folder,
 * and then restore the file under a second name, damage it, or check its permissions and its
 * neighbours in the folder. The second database has one fixed name per test, and TearDown drops
 * it, so a failed test leaves nothing behind. Connections opened here are named, and every handle
 * to one must be gone before it is removed.
 */
#include "data/conf_banco.h"
#include "maintenance/backup.h"
#include "support/db_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

namespace mercalo::test {
namespace {

// Shared by the seeding, the selling thread and the check after the restore, so that a sale with
// any other number of items counts as torn.
constexpr int kItemsPerSale = 4;

// Holds the connection settings and the name of the database to restore into. The accented names
// in the seed rows show whether text survives the dump and the restore.
class BackupTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        // Read from the settings folder of the fixture's database, so the base SetUp has to run
        // first.
        link = ConfBanco::load(db->settingsDir()).conexao;
        restored = db->name() + "_r";
        db->exec("INSERT INTO empresa (emp_nome, emp_cnpj) VALUES ('Mercearia Ação', '12.345.678/0001-90')");
        db->exec(
            "INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) VALUES ('ANA', 'Ana Lima', 1)");
        db->exec("INSERT INTO produtos (pro_nome, pro_cod_empresa) VALUES ('Pão francês', 1)");
    }
    void TearDown() override
    {
        // Done while db is still connected, before the base TearDown. IF EXISTS is needed because
        // several tests never create the database.
        db->exec(QString("DROP DATABASE IF EXISTS `%1`").arg(restored));
        DbFixture::TearDown();
    }

    /// `sales` closed sales of kItemsPerSale items each, in a few big statements.
    void seedSales(int sales)
    {
        // Batches of 500 sales keep the number of statements low: 6000 sales take 12 rounds of two
        // inserts.
        for (int start = 0; start < sales; start += 500) {
            QStringList ped, itn;
            for (int i = start; i < qMin(sales, start + 500); ++i) {
                // Day and total follow from the index. Sale 30 is S30 on day 1 + 30 % 28 = 3 with
                // a total of 30.5; the day never passes 28, so it is valid in March.
                ped << QString("('S%1', '2026-03-%2', 1, 'SIM', 'SIM', %3)").arg(i).arg(1 + i % 28).arg(i % 97 + 0.5);
                for (int k = 0; k < kItemsPerSale; ++k)
                    itn << QString("('S%1', 1, %2, 2.5)").arg(i).arg(k + 1);
            }
            db->exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_usuario, ped_fechado, ped_faturado,"
                     " ped_valor_total) VALUES "
                     + ped.join(','));
            db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco) VALUES "
                     + itn.join(','));
        }
    }

    // Opens a separate named connection. Qt allows a connection to be used only in the thread that
    // created it, so the selling thread has to call this itself.
    QSqlDatabase open(const QString& database, const QString& name)
    {
        QSqlDatabase c = QSqlDatabase::addDatabase("QMYSQL", name);
        c.setHostName(link.server);
        c.setPort(link.port);
        c.setUserName(link.user);
        c.setPassword(link.password);
        c.setDatabaseName(database);
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        return c;
    }
    // Gives the first column of the first row, or an invalid QVariant when there is no row, which
    // toInt() turns into 0.
    static QVariant value(QSqlDatabase c, const QString& sql)
    {
        QSqlQuery q(c);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    static QString checksum(QSqlDatabase c, const QString& table)
    {
        QSqlQuery q(c);
        EXPECT_TRUE(q.exec("CHECKSUM TABLE `" + table + "`")) << q.lastError().text().toStdString();
        // CHECKSUM TABLE returns the table name first and the checksum second.
        return q.next() ? q.value(1).toString() : QString();
    }

    // The fixed date and time make the file name predictable and place it after the older files
    // used in the rotation test.
    BackupResult backupInto(const QString& folder, int keep = 10)
    {
        return FazBackup(link, folder, keep, QDateTime(QDate(2026, 3, 15), QTime(10, 30, 0)));
    }

    DbLink link;
    QString restored;
    QTemporaryDir tmp;
};

TEST_F(BackupTest, SnapshotTakenWhileSellingRestoresWhole)
{
    seedSales(6000);
    // The seller and the main thread share these two atomics. sold counts committed sales, and -1
    // means that the seller gave up.
    std::atomic<bool> stop{false};
    std::atomic<int> sold{0};
    // Written by the seller and read only after join(), so it needs no lock.
    QString inserterError;
    // Another counter keeps selling: each sale and its items in one transaction.
    std::thread counter([&] {
        const QString name = "seller_" + QUuid::createUuid().toString(QUuid::Id128);
        {
            // The inner block destroys the query and the connection handle before removeDatabase()
            // below, which must not run while they are in use.
            QSqlDatabase c = open(db->name(), name);
            QSqlQuery q(c);
            for (int n = 0; !stop; ++n) {
                const QString code = QString("V%1").arg(n);
                bool ok = c.transaction();
                ok = ok
                     && q.exec(QString("INSERT INTO pedidos (ped_codigo, ped_data, ped_usuario, ped_fechado,"
                                       " ped_faturado, ped_valor_total) VALUES ('%1', '2026-03-15', 1, 'SIM',"
                                       " 'SIM', 10)")
                                   .arg(code));
                for (int k = 0; ok && k < kItemsPerSale; ++k)
                    ok = q.exec(QString("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco)"
                                        " VALUES ('%1', 1, %2, 2.5)")
                                    .arg(code)
                                    .arg(k + 1));
                // sold rises only after a successful commit, so the main thread never counts a
                // sale that is still open.
                if (!ok || !c.commit()) {
                    inserterError = q.lastError().text() + c.lastError().text();
                    sold = -1; // wakes the wait below
                    sold.notify_all();
                    break;
                }
                ++sold;
                sold.notify_all();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    // wait(n) sleeps until the value is no longer n. The loop ends at 20 sales, when the seller is
    // surely running, or at -1 if it failed.
    for (int n = sold; n >= 0 && n < 20; n = sold)
        sold.wait(n);
    const int soldBefore = sold;
    const BackupResult r = backupInto(tmp.filePath("bk"));
    // Read before the seller is told to stop, so the difference covers only the time the backup
    // took.
    const int soldAfter = sold;
    stop = true;
    // Joined before the first ASSERT: returning from the test with the thread still joinable would
    // terminate the program.
    counter.join();
    ASSERT_TRUE(inserterError.isEmpty()) << inserterError.toStdString();
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_GT(soldAfter, soldBefore) << "sales must go on while the backup runs";
    EXPECT_TRUE(r.file.endsWith("bk/" + db->name() + "_2026-03-15_10-30-00.sql.gz")) << r.file.toStdString();

    const BackupResult back = RestauraBackup(link, r.file, restored);
    ASSERT_TRUE(back.ok) << back.message.toStdString();

    {
        QSqlDatabase src = open(db->name(), "src_cmp"), dst = open(restored, "dst_cmp");
        // The snapshot holds the sales up to some point, every one of them whole.
        const int lastSale = value(dst, "SELECT MAX(ped_id) FROM pedidos").toInt();
        // At least the seeded sales must be there; how many of the seller's made it depends on
        // timing.
        EXPECT_GE(value(dst, "SELECT COUNT(*) FROM pedidos").toInt(), 6000);
        // Counts the sales that do not have exactly four items. Any hit means that the dump caught
        // a sale halfway.
        EXPECT_EQ(value(dst, QString("SELECT COUNT(*) FROM pedidos p WHERE (SELECT COUNT(*) FROM itens i"
                                     " WHERE i.iten_pedido = p.ped_codigo) <> %1")
                                 .arg(kItemsPerSale))
                      .toInt(),
                  0);
        // The opposite tear: items whose sale is missing from the snapshot.
        EXPECT_EQ(value(dst, "SELECT COUNT(*) FROM itens i LEFT JOIN pedidos p ON p.ped_codigo = i.iten_pedido"
                             " WHERE p.ped_id IS NULL")
                      .toInt(),
                  0);

        // The source kept growing after the snapshot, so its side is cut at the last sale id found
        // in the restored copy.
        const QString upTo = QString(" WHERE p.ped_id <= %1").arg(lastSale);
        // Sums one CRC per row, so the result does not depend on the order in which rows are read,
        // yet a changed column shows.
        const QString salesSum = "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', p.ped_id, p.ped_codigo, p.ped_data,"
                                 " p.ped_usuario, p.ped_fechado, p.ped_faturado, p.ped_valor_total))) FROM pedidos p";
        const QString itemsSum = "SELECT COUNT(*), SUM(CRC32(CONCAT_WS('|', i.iten_id, i.iten_pedido, i.iten_produto,"
                                 " i.iten_qtd_float, i.iten_preco))) FROM itens i"
                                 " JOIN pedidos p ON p.ped_codigo = i.iten_pedido";
        auto both = [&](QSqlDatabase c, const QString& sql) {
            QSqlQuery q(c);
            EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            return q.next() ? q.value(0).toString() + "/" + q.value(1).toString() : QString();
        };
        EXPECT_EQ(both(dst, salesSum), both(src, salesSum + upTo));
        EXPECT_EQ(both(dst, itemsSum), both(src, itemsSum + upTo));

        // Every other table: same rows.
        QSqlQuery tables(src);
        ASSERT_TRUE(tables.exec("SHOW TABLES"));
        int compared = 0;
        while (tables.next()) {
            const QString t = tables.value(0).toString();
            // These two were compared above up to the last sale. In the source they hold later
            // rows, so whole-table checks would differ.
            if (t == "pedidos" || t == "itens")
                continue;
            EXPECT_EQ(value(dst, "SELECT COUNT(*) FROM `" + t + "`").toInt(),
                      value(src, "SELECT COUNT(*) FROM `" + t + "`").toInt())
                << t.toStdString();
            EXPECT_EQ(checksum(dst, t), checksum(src, t)) << t.toStdString();
            ++compared;
        }
        // Guards against the loop passing because it found few or no tables.
        EXPECT_GT(compared, 10);
        EXPECT_EQ(value(dst, "SELECT emp_nome FROM empresa").toString(), QString("Mercearia Ação"));
    }
    // Only now, after the block, are src, dst and their queries destroyed, so the connections can
    // be removed.
    QSqlDatabase::removeDatabase("src_cmp");
    QSqlDatabase::removeDatabase("dst_cmp");
}

TEST_F(BackupTest, DamagedBackupIsRefusedAndNothingIsCreated)
{
    seedSales(50);
    const BackupResult r = backupInto(tmp.filePath("bk"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    QFile f(r.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    QString err;
    // The intact file must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(VerificaBackup(r.file, &err)) << err.toStdString();

    QByteArray flipped = good;
    // XOR with a non-zero value always changes the byte, and the middle lies inside the compressed
    // data.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5a);
    QByteArray cutDump;
    {
        // A well-formed gzip whose dump stops half-way.
        const QString p = tmp.filePath("meio.sql.gz");
        gzFile gz = gzopen(QFile::encodeName(p).constData(), "wb");
        // The compression is intact, but the closing "-- Dump completed" line is absent, so only a
        // check of the content can catch it.
        gzputs(gz, "CREATE TABLE x (a INT);\nINSERT INTO x VALUES (1);\n");
        gzclose(gz);
        QFile c(p);
        c.open(QIODevice::ReadOnly);
        cutDump = c.readAll();
    }
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"one byte changed", flipped},
        {"end cut off", good.left(good.size() - 12)},
        {"not compressed", "CREATE TABLE x (a INT);\n-- Dump completed\n"},
        {"empty", QByteArray()},
        {"incomplete dump", cutDump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath("ruim.sql.gz");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        err.clear();
        EXPECT_FALSE(VerificaBackup(path, &err));
        EXPECT_TRUE(err.contains("não é um backup válido")) << err.toStdString();
        // Restoring has to refuse the file by itself; the caller need not have run VerificaBackup
        // first.
        const BackupResult back = RestauraBackup(link, path, restored);
        EXPECT_FALSE(back.ok);
        EXPECT_FALSE(back.message.isEmpty());
        // Here -1 stands for a database that does not exist.
        EXPECT_EQ(tabelasNoBanco(link, restored, &err), -1) << "a refused file must not create the database";
    }
}

TEST_F(BackupTest, OnlyTheOwnerMayReadTheBackupAndTheDumpBeingWritten)
{
    // A usual umask would leave new files readable by everyone.
    const mode_t previous = ::umask(022);
    // A path that cannot be read reports 0777, so a missing file fails the comparisons instead of
    // passing them.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
    };

    const QString bk = tmp.filePath("bk");
    const BackupResult r = backupInto(bk);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // Under umask 022 ordinary creation would give 0644 for the file and 0755 for the folder, so
    // the tighter modes must be set on purpose.
    EXPECT_EQ(mode(r.file), 0600u);
    EXPECT_EQ(mode(bk), 0700u);

    // While the dump runs its output file is already private: a stand-in for the
    // dump program reports what it sees in the folder.
    const QString probeDir = tmp.filePath("probe");
    const QString script = tmp.filePath("dump.sh");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script prints the octal mode of every .part file in the folder, then the closing
        // line without which the dump would be rejected as incomplete. Its output becomes the
        // content of the backup.
        f.write(QString("#!/bin/sh\nfor p in '%1'/*.part; do echo \"-- part $(stat -c %a \"$p\")\"; done\n"
                        "echo '-- Dump completed'\n")
                    .arg(probeDir)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    BackupTools tools;
    tools.dump = script;
    // A folder that already exists keeps the mode its owner gave it.
    ASSERT_TRUE(QDir().mkpath(probeDir));
    ASSERT_TRUE(QFile::setPermissions(probeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const BackupResult p = FazBackup(link, probeDir, 10, QDateTime(QDate(2026, 3, 15), QTime(11, 0, 0)), tools);
    ::umask(previous);
    ASSERT_TRUE(p.ok) << p.message.toStdString();
    EXPECT_EQ(mode(p.file), 0600u);
    // Still the 0750 set above: only a folder that the backup creates itself is made 0700.
    EXPECT_EQ(mode(probeDir), 0750u);
    gzFile gz = gzopen(QFile::encodeName(p.file).constData(), "rb");
    ASSERT_NE(gz, nullptr);
    char text[256] = {};
    const int n = gzread(gz, text, sizeof text - 1);
    gzclose(gz);
    // Reads the script's report back out of the backup: one partial file, already at mode 600
    // while it was being written. qMax covers the negative count that gzread returns on an error.
    EXPECT_EQ(QByteArray(text, qMax(n, 0)), QByteArray("-- part 600\n-- Dump completed\n"));
}

TEST_F(BackupTest, KeepsOnlyTheNewestBackupsOfTheDatabase)
{
    const QString bk = tmp.filePath("bk");
    QDir().mkpath(bk);
    const QStringList old{db->name() + "_2026-01-01_08-00-00.sql.gz", db->name() + "_2026-02-01_08-00-00.sql.gz",
                          db->name() + "_2026-03-01_08-00-00.sql.gz"};
    // A backup of another database and an unrelated file sit in the same folder and must survive,
    // although the first is the oldest there.
    for (const QString& n : old + QStringList{"outro_2020-01-01_08-00-00.sql.gz", "notas.txt"}) {
        QFile f(QDir(bk).filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Three old backups and the new one make four. Keeping 2 leaves those of 1 March and 15 March,
    // so the new file counts towards the limit.
    const BackupResult r = backupInto(bk, 2);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    QStringList left = QDir(bk).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{db->name() + "_2026-03-01_08-00-00.sql.gz", db->name() + "_2026-03-15_10-30-00.sql.gz",
                                 "notas.txt", "outro_2020-01-01_08-00-00.sql.gz"}));
}

TEST_F(BackupTest, CommandLineBacksUpAndRestoresOnlyAfterConfirmation)
{
    seedSales(30);
    // Runs the real program in the temporary folder and returns its exit code. Closing the write
    // channel gives it end of input, so a question cannot wait for ever, and both output streams
    // are joined because a message may come on either.
    auto run = [&](const QStringList& args, const QByteArray& input, QString* out) {
        QProcess p;
        p.setWorkingDirectory(tmp.path());
        p.start(MERCALO_BACKUP_BIN, args);
        EXPECT_TRUE(p.waitForStarted(10000));
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString out;
    // Without arguments the program makes a backup in bk under the working directory.
    ASSERT_EQ(run({}, {}, &out), 0) << out.toStdString();
    const QStringList files = QDir(tmp.filePath("bk")).entryList({"*.sql.gz"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << out.toStdString();
    const QString file = tmp.filePath("bk/" + files.first());

    QString err;
    // Any answer other than the confirmation has to end with a non-zero exit code and leave the
    // server unchanged.
    EXPECT_NE(run({"--restore", file, "--database", restored}, "nao\n", &out), 0);
    EXPECT_TRUE(out.contains(restored)) << "the question names the database: " << out.toStdString();
    EXPECT_EQ(tabelasNoBanco(link, restored, &err), -1) << "declined: nothing restored";

    // The backtick would close the quoted name and let the rest run as SQL. --yes skips the
    // question, so the refusal must come from the check of the name.
    EXPECT_NE(run({"--restore", file, "--database", "x`; DROP DATABASE y; --", "--yes"}, {}, &out), 0);
    EXPECT_TRUE(out.contains("Nome de banco inválido")) << out.toStdString();

    ASSERT_EQ(run({"--restore", file, "--database", restored}, "SIM\n", &out), 0) << out.toStdString();
    QSqlDatabase dst = open(restored, "cli_dst");
    // 30 sales with 4 items each make 120 rows.
    EXPECT_EQ(value(dst, "SELECT COUNT(*) FROM itens").toInt(), 30 * kItemsPerSale);
    dst.close();
    // Assigning an empty handle releases the last reference to the connection, which
    // removeDatabase() needs.
    dst = QSqlDatabase();
    QSqlDatabase::removeDatabase("cli_dst");
}

} // namespace
} // namespace mercalo::test
