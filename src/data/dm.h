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
    /// "host:port" of the server the main connection uses (with a cluster listed in
    /// ConfBanco.ini, the node this workstation reached); empty when not connected.
    QString serverInUse() const;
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

    /// The same as `transaction`, run again from its start when the server cancels it for a
    /// conflict: a deadlock (1213; on a cluster, another node committed a change to the same
    /// row first) or a lock wait timeout (1205). At most `attempts` runs; the last error is
    /// rethrown. On a cluster, a run starts again once its node has applied what the cluster
    /// committed before (the winner's change), so it reads that change. Only for bodies that do nothing but database
    /// work and keep no state from an earlier run: no dialogs, files or devices. Nested, it joins the outer
    /// transaction, whose own caller decides on running it again.
    void retryingTransaction(const std::function<void()>& body, int attempts = kConflictAttempts);
    static constexpr int kConflictAttempts = 8;
    /// Runs that were cancelled for a conflict and started again, since this module was made.
    int conflictRetries() const { return conflictRetries_; }
    /// Whether transactions guard against being dropped unseen (set on a cluster node,
    /// where a transaction cancelled by another node's commit can go unreported and the
    /// statements after it would each commit alone). Settable for tests.
    bool guardsTransactions() const { return mainOnCluster_; }
    void setGuardsTransactions(bool on) { mainOnCluster_ = on; }
    /// True for the server's errors that cancel a transaction which may succeed when run again.
    static bool isConflict(int nativeCode) { return nativeCode == 1213 || nativeCode == 1205; }

    /// Takes the turn `name` of `company` inside the current transaction: waits up to
    /// `waitSeconds` for a workstation of the same node that holds it, and writes the turn's row,
    /// so that a workstation on another node of a cluster that took it at the same time
    /// meets this one at commit (one of the two is cancelled with 1213). False when the wait
    /// ran out. Throws DbError outside a transaction.
    bool takeTurn(const QString& name, int company, int waitSeconds);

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
    int conflictRetries_ = 0;
    // The cluster node last reached, and whether its link was lost since.
    int mainNode_ = 0;
    bool mainLost_ = false;
    bool mainOnCluster_ = false;
};

} // namespace mercalo
