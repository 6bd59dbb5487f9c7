#include "support/test_database.h"

#include "data/conf_banco.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <gtest/gtest.h>
#include <stdexcept>

namespace mercalo::test {
namespace {

QString sourceDir()
{
    const QString env = qEnvironmentVariable("MERCALO_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(MERCALO_SOURCE_DIR_DEFAULT) : env;
}

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

QSqlDatabase adminConnection(const ServerParams& p)
{
    const QString name = QStringLiteral("mercalo_test_admin");
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(p.host);
    db.setPort(p.port);
    db.setUserName(p.user);
    db.setPassword(p.password);
    if (!db.open())
        fail("cannot reach the test MariaDB server (start it with `./mercalo db start`): " + db.lastError().text());
    return db;
}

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
            current = current.trimmed();
            current.chop(1);
            out << current;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace

ServerParams ServerParams::fromEnvironment()
{
    ServerParams p;
    p.host = qEnvironmentVariable("MERCALO_DB_HOST", "127.0.0.1");
    p.port = qEnvironmentVariable("MERCALO_DB_PORT").toInt();
    if (p.port == 0) {
        QFile f(sourceDir() + "/.mercalo/port");
        p.port = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed().toInt() : 0;
        if (p.port == 0)
            p.port = 3399;
    }
    p.user = qEnvironmentVariable("MERCALO_DB_USER", "mercalo");
    p.password = qEnvironmentVariable("MERCALO_DB_PASSWORD");
    if (p.password.isEmpty()) {
        QFile f(sourceDir() + "/.mercalo/db-password");
        if (f.open(QIODevice::ReadOnly))
            p.password = QString::fromUtf8(f.readAll()).trimmed();
    }
    return p;
}

QString TestDatabase::schemaDir() { return sourceDir() + "/resources/schema"; }

TestDatabase::TestDatabase(Content content) : server_(ServerParams::fromEnvironment())
{
    static int counter = 0;
    name_ = QStringLiteral("mt_%1_%2_%3")
                .arg(QCoreApplication::applicationPid())
                .arg(++counter)
                .arg(QRandomGenerator::global()->bounded(100000));
    connName_ = QStringLiteral("test_") + name_;
    QSqlDatabase admin = adminConnection(server_);
    QSqlQuery q(admin);
    if (!q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name_)))
        fail("cannot create test database: " + q.lastError().text());

    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", connName_);
    db.setHostName(server_.host);
    db.setPort(server_.port);
    db.setUserName(server_.user);
    db.setPassword(server_.password);
    db.setDatabaseName(name_);
    if (!db.open())
        fail("cannot open test database: " + db.lastError().text());

    if (content == Content::FullSchema) {
        runScript(schemaDir() + "/schema.sql");
        runScript(schemaDir() + "/reference.sql");
    }
    qputenv("MERCALO_HOME", dir_.path().toUtf8());
    qputenv("MERCALO_KEY_FILE", (dir_.path() + "/secret.key").toUtf8());
    writeConfBanco();
}

TestDatabase::~TestDatabase()
{
    {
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
        const QString text = QStringLiteral("[conexao]\r\nServer=%1\r\nPort=%2\r\nDatabase=%3\r\nUser_Name=%4\r\n"
                                            "Password=%5\r\n\r\n[conexao_cloud]\r\nServer=%1\r\nPort=%2\r\n"
                                            "Database=%3\r\nUser_Name=%4\r\nPassword=%5\r\nUseSSL=0\r\n")
                                 .arg(server_.host)
                                 .arg(server_.port)
                                 .arg(name_, server_.user, server_.password);
        f.write(text.toUtf8());
        return;
    }
    ConfBanco c;
    c.conexao = DbLink{server_.host, server_.port, name_, server_.user, server_.password, false, QString()};
    c.cloud = c.conexao;
    QString err;
    if (!c.save(dir_.path(), &err))
        fail("cannot write ConfBanco.ini: " + err);
}

QSqlDatabase TestDatabase::db() const { return QSqlDatabase::database(connName_); }

QSqlQuery TestDatabase::exec(const QString& sql, const QVariantMap& params) const
{
    QSqlQuery q(db());
    bool ok;
    if (params.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (auto it = params.cbegin(); ok && it != params.cend(); ++it)
            q.bindValue(it.key().startsWith(':') ? it.key() : ':' + it.key(), it.value());
        ok = ok && q.exec();
    }
    if (!ok)
        ADD_FAILURE() << "statement failed: " << sql.toStdString() << "\n" << q.lastError().text().toStdString();
    return q;
}

QVariant TestDatabase::scalar(const QString& sql, const QVariantMap& params) const
{
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

void TestDatabase::runScript(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("cannot read " + path);
    for (const QString& stmt : splitScript(QString::fromUtf8(f.readAll()))) {
        QSqlQuery q(db());
        if (!q.exec(stmt))
            fail("schema statement failed: " + q.lastError().text() + "\n" + stmt);
    }
}

} // namespace mercalo::test
