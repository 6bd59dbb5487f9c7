/*
 * Gives each test a MariaDB database of its own, created by the constructor and dropped by the
 * destructor. Server-wide statements use an admin connection kept per host and port, while the
 * test's statements use a connection named after its database. For the full schema, tables are
 * cloned from a template database that is built under a server lock and looked up once per process
 * and server. The constructor then points the environment at its own directory and writes the
 * connection file there. Set-up errors throw, whereas a failing exec() only records a test
 * failure.
 */
#include "support/test_database.h"

#include "data/conf_banco.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace mercalo::test {
namespace {

QString sourceDir()
{
    const QString env = qEnvironmentVariable("MERCALO_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(MERCALO_SOURCE_DIR_DEFAULT) : env;
}

// Throws because gtest's fatal assertions only work in functions returning void, not in
// constructors or helpers that return a value.
[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

/// Client errors of a link that is gone: refused, no socket, gone away, lost.
bool linkLost(const QSqlError& e)
{
    static const QStringList codes = {QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2006"),
                                      QStringLiteral("2013")};
    return codes.contains(e.nativeErrorCode());
}

QString dataDir()
{
    const QString env = qEnvironmentVariable("MERCALO_DATA");
    return env.isEmpty() ? sourceDir() + QStringLiteral("/.mercalo") : env;
}

QString logTail(const QString& path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot read ") + path + u')';
    // Reads no more than the last 64 KiB. The seek may land inside a line or a UTF-8 character,
    // which shows only if that block holds too few lines to be cut further.
    if (f.size() > 64 * 1024)
        f.seek(f.size() - 64 * 1024);
    QStringList all = QString::fromUtf8(f.readAll()).split(u'\n');
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(u'\n');
}

/// The project's private server has stopped under the suite (a crash leaves
/// every later test failing with "connection refused"): says so with the tail
/// of its log, starts it again for the tests still to run, and fails this one.
[[noreturn]] void serverLost(const ServerParams& p, const QString& what)
{
    QString text = QStringLiteral("the test MariaDB server at %1:%2 is gone: %3").arg(p.host).arg(p.port).arg(what);
    QFile portFile(dataDir() + QStringLiteral("/port"));
    // Only a server on this machine whose port equals the one in the port file is restarted. With
    // 3399 in the file, a server at port 3307 is reported gone but left alone.
    const bool local = p.host == u"127.0.0.1" || p.host == u"localhost";
    const bool privateServer = local && portFile.open(QIODevice::ReadOnly)
                               && QString::fromUtf8(portFile.readAll()).trimmed().toInt() == p.port;
    if (privateServer) {
        const QString log = dataDir() + QStringLiteral("/mariadb.log");
        text += QStringLiteral("\n--- last lines of %1 ---\n%2\n---").arg(log, logTail(log, 40));
        QProcess start;
        // Merged so that the failure text below also holds what the script wrote to stderr.
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/db.sh"), QStringLiteral("start")});
        const bool ok =
            start.waitForFinished(120000) && start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0;
        text += ok ? QStringLiteral("\nrestarted it with scripts/db.sh start; the remaining tests use the new server")
                   : QStringLiteral("\nscripts/db.sh start failed: ") + QString::fromUtf8(start.readAll());
    }
    fail(text);
}

/// Opens connection `name` to `database` (none: the server only); fails the test otherwise.
QSqlDatabase openConnection(const ServerParams& p, const QString& name, const QString& database, const QString& what)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(p.host);
    db.setPort(p.port);
    db.setUserName(p.user);
    db.setPassword(p.password);
    if (!database.isEmpty())
        db.setDatabaseName(database);
    if (!db.open()) {
        if (linkLost(db.lastError()))
            serverLost(p, what + db.lastError().text());
        fail(what + db.lastError().text());
    }
    return db;
}

/// Which server: the links and the template kept for one never serve another
/// (a test may start a server of its own after others used the shared one).
QString serverKey(const ServerParams& p)
{
    return p.host + u':' + QString::number(p.port);
}

QSqlDatabase adminConnection(const ServerParams& p)
{
    const QString name = QStringLiteral("mercalo_test_admin@") + serverKey(p);
    if (QSqlDatabase::contains(name)) {
        // The false keeps database() from opening the link itself, so the reopening and its result
        // are handled here.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open())
            return db;
    }
    // Also reached when a kept link cannot be reopened: addDatabase() then replaces the connection
    // of the same name, whose local handle is already out of scope.
    return openConnection(p, name, QString(),
                          "cannot reach the test MariaDB server (start it with `./mercalo db start`): ");
}

// A statement ends at a line whose last visible character is a semicolon, and that semicolon is
// cut off. The lines "CREATE TABLE t (", "id INT" and ");" give one statement, but "a; b;" on one
// line would also stay one. Lines starting with -- are dropped even inside a statement, and a
// comment after a semicolon would hide the end.
QStringList splitScript(const QString& text)
{
    QStringList out;
    QString current;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String("--")) || (t.isEmpty() && current.isEmpty()))
            continue;
        current += line + QLatin1Char('\n');
        if (t.endsWith(QLatin1Char(';'))) {
            // Trimmed first so that chop() removes the semicolon and not the newline just added.
            current = current.trimmed();
            current.chop(1);
            out << current;
            current.clear();
        }
    }
    // A last statement without a semicolon still counts.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

void runScriptOn(QSqlDatabase db, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + path);
    // Stops at the first failing statement; what ran before it is not undone here.
    for (const QString& stmt : splitScript(QString::fromUtf8(f.readAll()))) {
        QSqlQuery q(db);
        if (!q.exec(stmt))
            fail("schema statement failed: " + q.lastError().text() + "\n" + stmt);
    }
}

// The schema, built once per schema version in a template database and copied
// for each test: copying table definitions is cheaper than replaying the
// scripts, and stays so as the schema grows.
struct Template {
    QString name;
    QStringList tables;
    // Lets the copy for each test skip the INSERT for empty tables.
    QStringList tablesWithRows;
};

// Table created as the last step of a build. A template without it was left half built, so it is
// dropped and built again.
const QString kReadyMark = QStringLiteral("mercalo_template_ready");

// The name carries 12 hex digits of a hash over both scripts, so an edit to either one leads to a
// new template.
QString templateName()
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const char* f : {"/schema.sql", "/reference.sql"}) {
        QFile file(TestDatabase::schemaDir() + QLatin1String(f));
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read " + file.fileName());
        h.addData(file.readAll());
    }
    return QStringLiteral("mt_tpl_") + QString::fromLatin1(h.result().toHex().left(12));
}

void run(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql))
        fail("template statement failed: " + q.lastError().text() + "\n" + sql);
}

const Template& schemaTemplate(const ServerParams& server)
{
    static std::map<QString, Template> perServer; // stable references
    // Creates an entry with an empty name on first use, which marks it as not yet looked up.
    Template& t = perServer[serverKey(server)];
    if (!t.name.isEmpty())
        return t;
    const QString name = templateName();
    QSqlDatabase admin = adminConnection(server);
    QSqlQuery q(admin);
    // Parallel test processes: one builds, the others wait for it.
    run(q, QStringLiteral("SELECT GET_LOCK('mercalo_test_template', 600)"));
    // Asked only after the lock is requested, so a process that waited finds the finished template
    // and skips the build.
    q.exec(QStringLiteral("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2'")
               .arg(name, kReadyMark));
    const bool ready = q.next();
    if (!ready) {
        // Templates of older schema versions are of no further use.
        QStringList old;
        run(q, QStringLiteral(
                   "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'mt\\_tpl\\_%'"));
        while (q.next())
            old << q.value(0).toString();
        // The list can include a half-built template of the current name, which must go before the
        // CREATE DATABASE below.
        for (const QString& o : old)
            run(q, QStringLiteral("DROP DATABASE `%1`").arg(o));
        run(q, QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name));
        {
            const QString conn = QStringLiteral("mercalo_test_template_build");
            {
                // The admin link has no default database, so the scripts get a short-lived
                // connection that has one. The inner scope ends its handle before
                // removeDatabase(), which needs the connection to be out of use.
                QSqlDatabase db = openConnection(server, conn, name, "cannot open the template database: ");
                runScriptOn(db, TestDatabase::schemaDir() + "/schema.sql");
                runScriptOn(db, TestDatabase::schemaDir() + "/reference.sql");
                db.close();
            }
            QSqlDatabase::removeDatabase(conn);
        }
        run(q, QStringLiteral("CREATE TABLE `%1`.`%2` (id INT)").arg(name, kReadyMark));
    }
    q.exec(QStringLiteral("SELECT RELEASE_LOCK('mercalo_test_template')"));

    // Runs even when another process built the template, since the table list is kept per process.
    // Views are left out because CREATE TABLE LIKE copies only tables, and the ready mark so that
    // it never reaches a test database.
    run(q, QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' "
                          "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME <> '%2' ORDER BY TABLE_NAME")
               .arg(name, kReadyMark));
    Template built;
    built.name = name;
    while (q.next())
        built.tables << q.value(0).toString();
    // TABLE_ROWS is an estimate: ask each table.
    for (const QString& table : built.tables) {
        run(q, QStringLiteral("SELECT 1 FROM `%1`.`%2` LIMIT 1").arg(name, table));
        if (q.next())
            built.tablesWithRows << table;
    }
    // Stored only when complete: an exception earlier leaves the name empty, and the next call
    // tries again.
    t = built;
    return t;
}

} // namespace

ServerParams ServerParams::fromEnvironment()
{
    ServerParams p;
    p.host = qEnvironmentVariable("MERCALO_DB_HOST", "127.0.0.1");
    // An unset, non-numeric or zero value gives 0 and falls through to the port file, then to
    // 3399.
    p.port = qEnvironmentVariable("MERCALO_DB_PORT").toInt();
    if (p.port == 0) {
        QFile f(sourceDir() + "/.mercalo/port");
        p.port = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed().toInt() : 0;
        if (p.port == 0)
            p.port = 3399;
    }
    p.user = qEnvironmentVariable("MERCALO_DB_USER", "mercalo");
    p.password = qEnvironmentVariable("MERCALO_DB_PASSWORD");
    // An empty variable counts as unset. Without a readable password file the password stays
    // empty.
    if (p.password.isEmpty()) {
        QFile f(sourceDir() + "/.mercalo/db-password");
        if (f.open(QIODevice::ReadOnly))
            p.password = QString::fromUtf8(f.readAll()).trimmed();
    }
    return p;
}

QString TestDatabase::schemaDir()
{
    return sourceDir() + "/resources/schema";
}

TestDatabase::TestDatabase(Content content) : server_(ServerParams::fromEnvironment())
{
    static int counter = 0;
    // The process id separates parallel runs, the counter separates databases within one run, and
    // the random number guards against leftovers of an earlier process with the same id. An
    // example is mt_4711_3_58213.
    name_ = QStringLiteral("mt_%1_%2_%3")
                .arg(QCoreApplication::applicationPid())
                .arg(++counter)
                .arg(QRandomGenerator::global()->bounded(100000));
    connName_ = QStringLiteral("test_") + name_;
    QSqlDatabase admin = adminConnection(server_);
    QSqlQuery q(admin);
    if (!q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name_))) {
        // isOpen() can stay true after the server has died, so a kept admin link may come back
        // dead and the loss shows first at this statement.
        if (linkLost(q.lastError())) {
            // The kept admin link died with the server; the next test opens a new one.
            admin.close();
            serverLost(server_, "cannot create test database: " + q.lastError().text());
        }
        fail("cannot create test database: " + q.lastError().text());
    }

    // The returned handle is not needed: the connection stays registered under connName_, where
    // db() finds it.
    openConnection(server_, connName_, name_, "cannot open test database on " + serverKey(server_) + ": ");

    if (content == Content::FullSchema) {
        const Template& t = schemaTemplate(server_);
        QSqlQuery c(admin);
        // LIKE copies columns and indexes but neither rows nor foreign keys, so the tables can be
        // created in name order.
        for (const QString& table : t.tables)
            if (!c.exec(QStringLiteral("CREATE TABLE `%1`.`%2` LIKE `%3`.`%2`").arg(name_, table, t.name)))
                fail("cannot copy table " + table + ": " + c.lastError().text());
        for (const QString& table : t.tablesWithRows)
            if (!c.exec(QStringLiteral("INSERT INTO `%1`.`%2` SELECT * FROM `%3`.`%2`").arg(name_, table, t.name)))
                fail("cannot copy rows of " + table + ": " + c.lastError().text());
    }
    // Set for the whole process, so the TestDatabase constructed last decides both paths.
    qputenv("MERCALO_HOME", dir_.path().toUtf8());
    qputenv("MERCALO_KEY_FILE", (dir_.path() + "/secret.key").toUtf8());
    writeConfBanco();
}

TestDatabase::~TestDatabase()
{
    {
        // Fetched without reopening a closed link, and scoped so that no handle is left when the
        // connection is removed.
        QSqlDatabase db = QSqlDatabase::database(connName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connName_);
    QSqlDatabase admin = adminConnection(server_);
    QSqlQuery q(admin);
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name_));
}

void TestDatabase::writeConfBanco(bool protectPassword) const
{
    if (!protectPassword) {
        QFile f(dir_.path() + "/ConfBanco.ini");
        if (!f.open(QIODevice::WriteOnly))
            fail("cannot write ConfBanco.ini");
        // arg() replaces every occurrence of a number, so both sections get the same values. Name,
        // user and password go in together, which keeps a password containing something like %4
        // from being taken for a placeholder.
        const QString text = QStringLiteral("[conexao]\r\nServer=%1\r\nPort=%2\r\nDatabase=%3\r\nUser_Name=%4\r\n"
                                            "Password=%5\r\n\r\n[conexao_cloud]\r\nServer=%1\r\nPort=%2\r\n"
                                            "Database=%3\r\nUser_Name=%4\r\nPassword=%5\r\nUseSSL=0\r\n")
                                 .arg(server_.host)
                                 .arg(server_.port)
                                 .arg(name_, server_.user, server_.password);
        f.write(text.toUtf8());
        return;
    }
    // Here ConfBanco writes the file itself, with both links on this database.
    ConfBanco c;
    c.conexao = DbLink{server_.host, server_.port, name_, server_.user, server_.password, false, QString()};
    c.cloud = c.conexao;
    QString err;
    if (!c.save(dir_.path(), &err))
        fail("cannot write ConfBanco.ini: " + err);
}

QSqlDatabase TestDatabase::db() const
{
    // Opens the connection again if it was closed, as database() does by default.
    return QSqlDatabase::database(connName_);
}

QSqlQuery TestDatabase::exec(const QString& sql, const QVariantMap& params) const
{
    QSqlQuery q(db());
    bool ok;
    if (params.isEmpty()) {
        // Without parameters the text is not prepared, so a colon in it is not read as a
        // placeholder.
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        // Keys work with or without the colon: "id" and ":id" bind the same placeholder. A failed
        // prepare skips the binding and the execution.
        for (auto it = params.cbegin(); ok && it != params.cend(); ++it)
            q.bindValue(it.key().startsWith(':') ? it.key() : ':' + it.key(), it.value());
        ok = ok && q.exec();
    }
    // The test goes on after this failure, so callers get a query without rows.
    if (!ok)
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << "\n" << q.lastError().text().toStdString();
    return q;
}

QVariant TestDatabase::scalar(const QString& sql, const QVariantMap& params) const
{
    QSqlQuery q = exec(sql, params);
    // No row or a failed statement gives an invalid QVariant, whereas an SQL NULL gives a null one
    // of the column's type.
    return q.next() ? q.value(0) : QVariant();
}

void TestDatabase::runScript(const QString& path) const
{
    // Unlike exec(), this throws at an unreadable file or a failing statement.
    runScriptOn(db(), path);
}

void TestDatabase::forgetSchemaVersion() const
{
    // The table itself stays, so a reader finds no version row instead of a missing table.
    exec(QStringLiteral("DELETE FROM versao_schema"));
}

} // namespace mercalo::test
