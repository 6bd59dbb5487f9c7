#include "data/dm.h"

#include "data/access_control.h"
#include "data/migration.h"
#include "data/query_model.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>

namespace mercalo {
namespace {

DbError toError(const QSqlError& e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (text.isEmpty())
        text = e.text();
    const int code = e.nativeErrorCode().toInt();
    // The client library says this in English; the operator gets it in Portuguese, the original kept.
    if (code == 2006 || code == 2013)
        text = QStringLiteral("A conexão com o banco de dados foi perdida (%1). Verifique a rede e o servidor e "
                              "tente de novo.")
                   .arg(text);
    return DbError(text, code);
}

struct Busy {
    const std::function<void(bool)>& hook;
    explicit Busy(const std::function<void(bool)>& h) : hook(h)
    {
        if (hook)
            hook(true);
    }
    ~Busy()
    {
        if (hook)
            hook(false);
    }
};

constexpr int kServerGoneAway = 2006;
constexpr int kLostConnection = 2013;

bool onlyReads(const QString& sql)
{
    const QString head = sql.trimmed().left(8).toUpper();
    return head.startsWith(QLatin1String("SELECT")) || head.startsWith(QLatin1String("SHOW"));
}

struct Node {
    QString host;
    int port = 3306;
};

// The servers of a link: one, or the nodes of a cluster listed in Server
// ("a,b:3307,c"; Port, else 3306, for those without their own).
QList<Node> nodesOf(const DbLink& link)
{
    if (!link.server.contains(QLatin1Char(',')))
        return {{link.server, link.port}};
    QList<Node> out;
    for (const QString& item : link.server.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString n = item.trimmed();
        const int colon = n.lastIndexOf(QLatin1Char(':'));
        if (colon > 0)
            out.append({n.left(colon), n.mid(colon + 1).toInt()});
        else
            out.append({n, link.port});
    }
    return out;
}

// A node of a cluster takes work only when synced with the others; a server
// without the cluster's status is a plain one and always ready.
bool nodeReady(QSqlDatabase db, bool* cluster)
{
    // A server built with the cluster's code but not running as a node says so in wsrep_on;
    // one built without it has no such variable.
    QSqlQuery on(db);
    *cluster = on.exec(QStringLiteral("SELECT @@GLOBAL.wsrep_on")) && on.next() && on.value(0).toInt() != 0;
    if (!*cluster)
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_ready', "
                               "'wsrep_local_state_comment')")))
        return false;
    bool ready = true;
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString value = q.value(1).toString();
        if (name == QLatin1String("wsrep_ready") && value != QLatin1String("ON"))
            ready = false;
        if (name == QLatin1String("wsrep_local_state_comment") && value != QLatin1String("Synced"))
            ready = false;
    }
    return ready;
}

} // namespace

QString Dm::serverInUse() const
{
    if (!isConnected())
        return QString();
    const QSqlDatabase db = QSqlDatabase::database(mainName_, false);
    return QStringLiteral("%1:%2").arg(db.hostName()).arg(db.port());
}

Dm::Dm(Dialogs& dialogs, const Clock& clock, QString settingsDir, QString tag)
    : dialogs_(dialogs), clock_(clock), settingsDir_(std::move(settingsDir)),
      mainName_(QStringLiteral("conexao") + tag), cloudName_(QStringLiteral("conexao_cloud") + tag)
{
}

Dm::~Dm()
{
    disconnect();
    QSqlDatabase::removeDatabase(mainName_);
    QSqlDatabase::removeDatabase(cloudName_);
}

void Dm::create()
{
    RegistraTelas(*this);
}

QSqlDatabase Dm::openLink(const QString& name, bool main)
{
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    if (db.isOpen())
        return db;
    if (!db.isValid())
        throw DbError(QStringLiteral("o driver MySQL do Qt (QMYSQL) não está instalado"));
    const ConfBanco conf = ConfBanco::load(settingsDir_);
    const DbLink& link = main ? conf.conexao : conf.cloud;
    const QString problem = conf.linkProblem(link);
    if (!problem.isEmpty())
        throw DbError(problem);
    db.setDatabaseName(link.database);
    db.setUserName(link.user);
    db.setPassword(link.password);
    // No client-side auto-reconnect: a link lost inside a transaction must fail
    // the transaction, so only execOn decides when a statement may be resent.
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5");
    if (link.useSsl)
        options += QStringLiteral(";SSL_CAPATH=/etc/ssl/certs");
    db.setConnectOptions(options);
    Busy busy(busyHook);
    const QList<Node> nodes = nodesOf(link);
    // After a lost link the next node is tried first: the one that was in use may be the one that died.
    const int first = main && mainLost_ ? (mainNode_ + 1) % int(nodes.size()) : (main ? mainNode_ : 0);
    QStringList failures;
    DbError last(QString{});
    for (int i = 0; i < int(nodes.size()); ++i) {
        const int k = (first + i) % int(nodes.size());
        db.setHostName(nodes[k].host);
        db.setPort(nodes[k].port);
        if (!db.open()) {
            last = toError(db.lastError());
            failures << QStringLiteral("%1:%2: %3").arg(nodes[k].host).arg(nodes[k].port).arg(last.text());
            continue;
        }
        bool cluster = false;
        if (!nodeReady(db, &cluster)) {
            closeLink(db);
            last = DbError(QStringLiteral("o servidor não está sincronizado com o cluster"));
            failures << QStringLiteral("%1:%2: %3").arg(nodes[k].host).arg(nodes[k].port).arg(last.text());
            continue;
        }
        if (main) {
            mainNode_ = k;
            mainLost_ = false;
            mainOnCluster_ = cluster;
        }
        break;
    }
    if (!db.isOpen()) {
        if (nodes.size() == 1)
            throw DbError(QStringLiteral("Não foi possível conectar ao banco de dados em %1:%2. ")
                                  .arg(nodes[0].host)
                                  .arg(nodes[0].port)
                              + last.text(),
                          last.nativeCode());
        throw DbError(QStringLiteral("Não foi possível conectar a nenhum dos servidores do banco de dados. ")
                          + failures.join(QStringLiteral("; ")),
                      last.nativeCode());
    }
    if (main)
        runMigration(db, dialogs_);
    return db;
}

QSqlDatabase Dm::conexao()
{
    return openLink(mainName_, true);
}

QSqlDatabase Dm::conexaoCloud()
{
    return openLink(cloudName_, false);
}

bool Dm::isConnected() const
{
    return QSqlDatabase::contains(mainName_) && QSqlDatabase::database(mainName_, false).isOpen();
}

void Dm::disconnect()
{
    for (const QString& n : {mainName_, cloudName_})
        if (QSqlDatabase::contains(n))
            if (QSqlDatabase db = QSqlDatabase::database(n, false); db.isValid())
                closeLink(db);
}

QSqlQuery Dm::execOn(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    Busy busy(busyHook);
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(db);
        q.setForwardOnly(false);
        bool ok;
        if (params.isEmpty()) {
            ok = q.exec(sql);
        } else {
            ok = q.prepare(sql);
            if (ok) {
                for (auto it = params.cbegin(); it != params.cend(); ++it) {
                    const QString key = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
                    q.bindValue(key, it.value());
                }
                ok = q.exec();
            }
        }
        if (ok)
            return q;
        DbError err = toError(q.lastError());
        const bool linkLost = err.nativeCode() == kServerGoneAway || err.nativeCode() == kLostConnection;
        if (linkLost && db.connectionName() == mainName_)
            mainLost_ = true;
        if (linkLost && transactionDepth_ > 0 && db.connectionName() == mainName_) {
            // Whatever the transaction wrote died with the link; resending the rest
            // on a new link would commit half of it.
            closeLink(db);
            throw err;
        }
        // Reopen once and resend when the statement surely did nothing: the link was
        // gone before it was sent, or it only reads. A write whose link died on the
        // way may have run, so it is reported instead of being run twice.
        if (linkLost && attempt == 0 && (err.nativeCode() == kServerGoneAway || onlyReads(sql))) {
            closeLink(db);
            db = openLink(db.connectionName(), db.connectionName() == mainName_);
            continue;
        }
        throw err;
    }
}

QSqlQuery Dm::exec(const QString& sql, const QVariantMap& params)
{
    return execOn(conexao(), sql, params);
}

QSqlQuery Dm::execCloud(const QString& sql, const QVariantMap& params)
{
    return execOn(conexaoCloud(), sql, params);
}

QSqlRecord Dm::first(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.record() : QSqlRecord();
}

void Dm::transaction(const std::function<void()>& body)
{
    // A transaction inside another one is part of it.
    if (transactionDepth_ > 0) {
        body();
        return;
    }
    QSqlDatabase db = conexao();
    if (!db.transaction()) {
        // Nothing has been written yet, so a link lost while idle may be reopened once.
        const DbError err = toError(db.lastError());
        if (err.nativeCode() != kServerGoneAway && err.nativeCode() != kLostConnection)
            throw err;
        mainLost_ = true;
        closeLink(db);
        db = conexao();
        if (!db.transaction())
            throw toError(db.lastError());
    }
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    };
    // On a cluster the server may cancel the transaction for another node's commit and
    // the error can get lost; the statements after it would then each commit alone. With
    // autocommit off they gather in a new transaction instead, and the savepoint, gone
    // with the cancelled one, tells at the end: that new one is rolled back, not committed.
    const bool guard = mainOnCluster_;
    const auto guardOff = [&] {
        // A link left with autocommit off would keep every later write uncommitted.
        if (guard && db.isOpen() && !QSqlQuery(db).exec(QStringLiteral("SET SESSION autocommit = 1")))
            closeLink(db);
    };
    {
        Depth depth(transactionDepth_);
        try {
            if (guard) {
                execOn(db, QStringLiteral("SET SESSION autocommit = 0"));
                execOn(db, QStringLiteral("SAVEPOINT mercalo_transacao"));
            }
            body();
            if (guard) {
                try {
                    execOn(db, QStringLiteral("RELEASE SAVEPOINT mercalo_transacao"));
                } catch (const DbError& e) {
                    if (e.nativeCode() == kServerGoneAway || e.nativeCode() == kLostConnection)
                        throw;
                    throw DbError(QStringLiteral("a transação foi cancelada pelo servidor (conflito com outro "
                                                 "servidor do cluster); nada dela foi gravado"),
                                  1213);
                }
            }
        } catch (...) {
            db.rollback();
            guardOff();
            throw;
        }
    }
    if (!db.commit()) {
        const DbError err = toError(db.lastError());
        db.rollback();
        if (err.nativeCode() == kServerGoneAway || err.nativeCode() == kLostConnection) {
            mainLost_ = true;
            closeLink(db);
        }
        guardOff();
        throw err;
    }
    guardOff();
}

void Dm::retryingTransaction(const std::function<void()>& body, int attempts)
{
    if (transactionDepth_ > 0) {
        body();
        return;
    }
    for (int run = 1;; ++run) {
        try {
            transaction(body);
            return;
        } catch (const DbError& e) {
            if (!isConflict(e.nativeCode()) || run >= attempts)
                throw;
            ++conflictRetries_;
        }
        if (mainOnCluster_) {
            // A causal read waits until this node has applied every commit the cluster
            // ordered before it: the next run sees the change it lost to instead of an
            // older copy (and the other's turn row no longer held by the applier).
            try {
                execOn(conexao(), QStringLiteral("SET STATEMENT wsrep_sync_wait = 1 FOR SELECT 1"));
            } catch (const DbError&) {
                // Without it the run may read stale rows; certification still refuses
                // whatever it would write over them.
            }
        }
    }
}

bool Dm::takeTurn(const QString& name, int company, int waitSeconds)
{
    if (transactionDepth_ == 0)
        throw DbError(QStringLiteral("a vez de \"%1\" só pode ser tomada dentro de uma transação").arg(name));
    const QVariantMap key{{QStringLiteral("nome"), name}, {QStringLiteral("emp"), company}};
    // The row exists before anyone waits on it: a wait on a missing row would lock a gap
    // instead. Both waits are bounded alike (the number of seconds is ours, never input).
    const int wait = std::max(0, waitSeconds);
    try {
        execOn(conexao(),
               QStringLiteral("SET STATEMENT innodb_lock_wait_timeout = %1 FOR "
                              "INSERT IGNORE INTO trava (nome, cod_empresa, vez) VALUES (:nome, :emp, 0)")
                   .arg(wait),
               key);
        execOn(conexao(),
               QStringLiteral("SELECT vez FROM trava WHERE nome = :nome AND cod_empresa = :emp FOR UPDATE WAIT %1")
                   .arg(wait),
               key);
    } catch (const DbError& e) {
        if (e.nativeCode() == 1205)
            return false;
        throw;
    }
    execOn(conexao(), QStringLiteral("UPDATE trava SET vez = vez + 1 WHERE nome = :nome AND cod_empresa = :emp"), key);
    return true;
}

} // namespace mercalo
