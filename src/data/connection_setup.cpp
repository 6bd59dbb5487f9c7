#include "data/connection_setup.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <exception>

namespace mercalo {

std::optional<DbLink> parseTypedLink(const TypedLink& typed, QString* problem)
{
    const auto fail = [problem](const QString& text) {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    DbLink link;
    link.server = typed.server.trimmed();
    link.database = typed.database.trimmed();
    link.user = typed.user.trimmed();
    link.password = typed.password;
    if (link.server.isEmpty())
        return fail(QStringLiteral("Informe o servidor."));
    bool ok = false;
    const QString port = typed.port.trimmed();
    link.port = port.toInt(&ok);
    if (!ok || port.startsWith(QLatin1Char('+')) || link.port < 1 || link.port > 65535)
        return fail(QStringLiteral("Porta inválida: informe um número de 1 a 65535."));
    if (link.database.isEmpty())
        return fail(QStringLiteral("Informe o banco de dados."));
    if (link.user.isEmpty())
        return fail(QStringLiteral("Informe o usuário."));
    return link;
}

QString checkConnection(const DbLink& link)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("connection_check_%1").arg(counter.fetchAndAddRelaxed(1));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        if (!db.isValid()) {
            error = QStringLiteral("o driver MySQL do Qt (QMYSQL) não está instalado");
        } else {
            db.setHostName(link.server);
            db.setPort(link.port);
            db.setDatabaseName(link.database);
            db.setUserName(link.user);
            db.setPassword(link.password);
            db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
            if (!db.open()) {
                const QSqlError e = db.lastError();
                error = e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText();
                if (error.trimmed().isEmpty())
                    error = QStringLiteral("o servidor não informou o motivo");
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QString writeConnectionSettings(const QString& dir, const DbLink& link)
{
    const QString path = QDir(dir).filePath(ConfBanco::fileName());
    if (!QDir().mkpath(dir))
        return QStringLiteral("Não foi possível criar a pasta %1.").arg(dir);
    ConfBanco conf;
    conf.conexao = link;
    conf.conexao.useSsl = false;
    // The reference tables live on the same server until someone points them elsewhere.
    conf.cloud = conf.conexao;
    QString error;
    try {
        if (conf.save(dir, &error))
            return QString();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    return QStringLiteral("Não foi possível gravar %1: %2").arg(path, error);
}

} // namespace mercalo
