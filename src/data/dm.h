#pragma once
// The shared data module: the two database connections, query helpers that
// turn a database failure into a DbError, and transactions. Created
// once in main() and handed to whoever needs it; the operator session lives
// in Session (data/session.h).
#include "data/conf_banco.h"
#include "data/db_error.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace mercalo {

class Clock;
class Dialogs;

class Dm {
public:
    /// `tag` makes the connection names unique when one process holds several
    /// data modules (tests); production leaves it empty.
    Dm(Dialogs& dialogs, const Clock& clock, QString settingsDir, QString tag = QString());
    ~Dm();
    Dm(const Dm&) = delete;
    Dm& operator=(const Dm&) = delete;

    Dialogs& dialogs() const { return dialogs_; }
    const Clock& clock() const { return clock_; }
    const QString& settingsDir() const { return settingsDir_; }

    /// Creation handler: brings the screen registry up to date (first use of
    /// `conexao`, which runs the migration). Database failures are shown, not thrown.
    void create();

    /// The main connection, opened on first use. Opening runs the migration
    /// before anything else is sent. Throws DbError when it cannot be opened.
    QSqlDatabase conexao();
    /// The reference-database connection (dados_fiscais, ipbt, exit log row).
    QSqlDatabase conexaoCloud();
    QString conexaoName() const { return mainName_; }
    QString conexaoCloudName() const { return cloudName_; }
    bool isConnected() const;
    /// Closes both connections (the main window's closing).
    void disconnect();

    /// Runs `sql` on `conexao` with named parameters (":name" keys, with or
    /// without the colon). Throws DbError with the database's text.
    QSqlQuery exec(const QString& sql, const QVariantMap& params = {});
    /// The same on `conexao_cloud`.
    QSqlQuery execCloud(const QString& sql, const QVariantMap& params = {});
    /// The same on any open connection.
    QSqlQuery execOn(QSqlDatabase db, const QString& sql, const QVariantMap& params = {});
    /// First row of a query, or an empty record when there is none.
    QSqlRecord first(const QString& sql, const QVariantMap& params = {});

    /// Runs `body` in one transaction on `conexao`; rolls back and rethrows on any exception.
    /// A link lost inside it fails the whole transaction (the caller may run it again);
    /// a nested call joins the outer transaction.
    void transaction(const std::function<void()>& body);
    bool inTransaction() const { return transactionDepth_ > 0; }

    /// Called with true before and false after each statement (busy cursor).
    std::function<void(bool)> busyHook;

private:
    QSqlDatabase openLink(const QString& name, bool main);

    Dialogs& dialogs_;
    const Clock& clock_;
    QString settingsDir_;
    QString mainName_;
    QString cloudName_;
    int transactionDepth_ = 0;
};

} // namespace mercalo
