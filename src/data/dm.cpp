#include "data/dm.h"

#include "data/access_control.h"
#include "data/migration.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <QSqlDriver>
#include <QSqlError>

namespace mercalo {
namespace {

DbError toError(const QSqlError& e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (text.isEmpty())
        text = e.text();
    return DbError(text, e.nativeErrorCode().toInt());
}

struct Busy {
    const std::function<void(bool)>& hook;
    explicit Busy(const std::function<void(bool)>& h) : hook(h) { if (hook) hook(true); }
    ~Busy() { if (hook) hook(false); }
};

constexpr int kServerGoneAway = 2006;

} // namespace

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
    if (!conf.problem.isEmpty())
        throw DbError(conf.problem);
    const DbLink& link = main ? conf.conexao : conf.cloud;
    db.setHostName(link.server);
    db.setPort(link.port);
    db.setDatabaseName(link.database);
    db.setUserName(link.user);
    db.setPassword(link.password);
    QString options = QStringLiteral("MYSQL_OPT_RECONNECT=1;MYSQL_OPT_CONNECT_TIMEOUT=5");
    if (link.useSsl)
        options += QStringLiteral(";SSL_CAPATH=/etc/ssl/certs");
    db.setConnectOptions(options);
    Busy busy(busyHook);
    if (!db.open())
        throw toError(db.lastError());
    if (main)
        runMigration(db, dialogs_);
    return db;
}

QSqlDatabase Dm::conexao() { return openLink(mainName_, true); }

QSqlDatabase Dm::conexaoCloud() { return openLink(cloudName_, false); }

bool Dm::isConnected() const
{
    return QSqlDatabase::contains(mainName_) && QSqlDatabase::database(mainName_, false).isOpen();
}

void Dm::disconnect()
{
    for (const QString& n : {mainName_, cloudName_})
        if (QSqlDatabase::contains(n))
            QSqlDatabase::database(n, false).close();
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
        // The server dropped the link before the statement reached it: reopen once and resend.
        if (err.nativeCode() == kServerGoneAway && attempt == 0) {
            db.close();
            db = openLink(db.connectionName(), db.connectionName() == mainName_);
            continue;
        }
        throw err;
    }
}

QSqlQuery Dm::exec(const QString& sql, const QVariantMap& params) { return execOn(conexao(), sql, params); }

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
    QSqlDatabase db = conexao();
    if (!db.transaction())
        throw toError(db.lastError());
    try {
        body();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const DbError err = toError(db.lastError());
        db.rollback();
        throw err;
    }
}

void Dm::AtualizaContasStatus()
{
    try {
        exec("UPDATE contas_pagar_detalhe SET detalhe_status='VENCIDO' "
             "WHERE detalhe_data_vence < :DATA_ATUAL "
             "AND detalhe_status = 'AGUARDANDO' ",
             {{"DATA_ATUAL", clock_.now()}});
    } catch (const DbError&) {
        // Marking overdue instalments is a courtesy; the screens still work without it.
    }
}

int Dm::eanCheckDigit(const QString& digits)
{
    int sum = 0;
    // Weight 3 on the last digit, 1 on the one before, alternating towards the first.
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits[digits.size() - 1 - i].digitValue();
        sum += d * (i % 2 == 0 ? 3 : 1);
    }
    const int c = 10 - sum % 10;
    return c == 10 ? 0 : c;
}

QString Dm::GeraCodigoBarras() const
{
    const QDateTime now = clock_.now();
    const QString base = now.date().addDays(365).toString(QStringLiteral("yyMMdd"))
                         + now.time().toString(QStringLiteral("hhmmss"));
    return base + QString::number(eanCheckDigit(base));
}

} // namespace mercalo
