#pragma once
// A fresh database on the private test server for one test, built from
// resources/schema/, dropped afterwards; plus a settings folder whose
// ConfBanco.ini points both connections at it.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace mercalo::test {

struct ServerParams {
    QString host;
    int port = 3399;
    QString user;
    QString password;
    /// From MERCALO_DB_HOST/PORT/USER/PASSWORD, else the project's private server files.
    static ServerParams fromEnvironment();
};

class TestDatabase {
public:
    enum class Content { FullSchema, Empty };
    explicit TestDatabase(Content content = Content::FullSchema);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const QString& name() const { return name_; }
    const ServerParams& server() const { return server_; }
    /// Folder holding ConfBanco.ini (also set as MERCALO_HOME).
    QString settingsDir() const { return dir_.path(); }
    /// Writes ConfBanco.ini for this database (done by the constructor; call again after changing it).
    void writeConfBanco(bool protectPassword = true) const;

    /// A connection of the test's own to the database, for set-up and checks.
    QSqlDatabase db() const;
    /// Runs a statement; fails the test on error. Returns the positioned-before-first query.
    QSqlQuery exec(const QString& sql, const QVariantMap& params = {}) const;
    /// First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, const QVariantMap& params = {}) const;
    /// Runs every statement of a .sql file (";" at line end separates statements).
    void runScript(const QString& path) const;
    /// Makes the database look as an older program left it: no schema version
    /// is recorded, so the next migration runs every step.
    void forgetSchemaVersion() const;

    static QString schemaDir();

private:
    ServerParams server_;
    QString name_;
    QString connName_;
    QTemporaryDir dir_;
};

} // namespace mercalo::test
