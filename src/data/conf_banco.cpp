#include "data/conf_banco.h"

#include "platform/ini_file.h"

#include <QDir>

namespace mercalo {
namespace {

DbLink readLink(const IniFile& ini, const QString& section, bool sslDefault)
{
    DbLink l;
    QStringList problems;
    if (!ini.hasSection(section)) {
        l.problem = QStringLiteral("sem a seção [%1]").arg(section);
        return l;
    }
    QString server = ini.readString(section, "Server").trimmed();
    l.port = 3306;
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    // A list of cluster nodes ("a,b:3307,c") stays whole: the data module tries each in turn.
    if (server.contains(QLatin1Char(','))) {
        for (const QString& node : server.split(QLatin1Char(','))) {
            const QString n = node.trimmed();
            const int c = n.lastIndexOf(QLatin1Char(':'));
            bool ok = true;
            if (n.isEmpty() || (c > 0 && (n.mid(c + 1).toInt(&ok) <= 0 || !ok || n.mid(c + 1).toInt() > 65535)))
                problems << QStringLiteral("[%1] Server \"%2\" tem um servidor inválido").arg(section, n);
        }
    } else if (colon > 0 && !server.contains(QLatin1Char(']'))) {
        bool ok = false;
        const int p = server.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            l.port = p;
            server = server.left(colon);
        } else {
            problems << QStringLiteral("[%1] Server \"%2\" tem uma porta inválida").arg(section, server);
        }
    }
    if (ini.hasKey(section, "Port")) {
        const int p = ini.readInt(section, "Port", -1);
        if (p > 0 && p < 65536)
            l.port = p;
        else
            problems << QStringLiteral("[%1] Port inválida").arg(section);
    }
    l.server = server;
    l.database = ini.readString(section, "Database").trimmed();
    l.user = ini.readString(section, "User_Name").trimmed();
    bool ok = true;
    l.password = ini.readSecret(section, "Password", QString(), &ok);
    if (!ok)
        problems << QStringLiteral("[%1] a senha gravada não pode ser lida neste usuário do computador").arg(section);
    l.useSsl = ini.readBool(section, "UseSSL", sslDefault);
    if (l.server.isEmpty())
        problems << QStringLiteral("[%1] sem Server").arg(section);
    if (l.database.isEmpty())
        problems << QStringLiteral("[%1] sem Database").arg(section);
    l.problem = problems.join(QStringLiteral("; "));
    return l;
}

void writeLink(IniFile& ini, const QString& section, const DbLink& l, bool withSsl)
{
    ini.writeString(section, "Server", l.server);
    if (l.port != 3306)
        ini.writeInt(section, "Port", l.port);
    else
        ini.deleteKey(section, "Port");
    ini.writeString(section, "Database", l.database);
    ini.writeString(section, "User_Name", l.user);
    ini.writeSecret(section, "Password", l.password);
    if (withSsl)
        ini.writeBool(section, "UseSSL", l.useSsl);
}

} // namespace

ConfBanco ConfBanco::load(const QString& dir)
{
    ConfBanco c;
    const QString path = QDir(dir).filePath(fileName());
    IniFile ini(path);
    if (!ini.exists()) {
        c.problem = QStringLiteral("Arquivo de configuração %1 não encontrado").arg(path);
        return c;
    }
    if (!ini.error().isEmpty()) {
        c.problem = QStringLiteral("Arquivo de configuração %1 com problema: %2").arg(path, ini.error());
        return c;
    }
    c.conexao = readLink(ini, "conexao", false);
    c.cloud = readLink(ini, "conexao_cloud", true);
    c.path_ = path;
    return c;
}

QString ConfBanco::linkProblem(const DbLink& link) const
{
    if (!problem.isEmpty())
        return problem;
    if (link.problem.isEmpty())
        return QString();
    return QStringLiteral("Arquivo de configuração %1 com problema: %2").arg(path_, link.problem);
}

bool ConfBanco::save(const QString& dir, QString* error) const
{
    IniFile ini(QDir(dir).filePath(fileName()));
    writeLink(ini, "conexao", conexao, false);
    writeLink(ini, "conexao_cloud", cloud, true);
    if (!ini.save()) {
        if (error)
            *error = ini.error();
        return false;
    }
    return true;
}

} // namespace mercalo
