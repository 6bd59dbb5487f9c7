// mercalo-config: writes ConfBanco.ini for an installation, with the
// password protected. The password is read from an environment variable so it
// never shows on a command line.
#include "data/conf_banco.h"
#include "mercalo_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(mercalo::kVersion));
    QCommandLineParser p;
    p.setApplicationDescription(
        "Writes ConfBanco.ini (both connections to the same server unless --cloud-* is given).");
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"dir", "Folder of the settings files.", "dir"},
        {"server", "Database server.", "host"},
        {"port", "Port (default 3306).", "port", "3306"},
        {"database", "Database name.", "name"},
        {"user", "User name.", "user"},
        {"password-env", "Environment variable holding the password.", "var"},
        {"cloud-server", "Reference database server.", "host"},
        {"cloud-database", "Reference database name.", "name"},
        {"cloud-ssl", "Use TLS on the reference connection (1/0, default 0 when it is the same server).", "flag"},
    });
    p.process(app);
    QTextStream err(stderr);
    if (!p.isSet("dir") || !p.isSet("server") || !p.isSet("database") || !p.isSet("user")) {
        err << "--dir, --server, --database and --user are required\n";
        return 2;
    }
    mercalo::ConfBanco c;
    c.conexao.server = p.value("server");
    c.conexao.port = p.value("port").toInt();
    c.conexao.database = p.value("database");
    c.conexao.user = p.value("user");
    if (p.isSet("password-env"))
        c.conexao.password = qEnvironmentVariable(p.value("password-env").toUtf8().constData());
    c.cloud = c.conexao;
    if (p.isSet("cloud-server"))
        c.cloud.server = p.value("cloud-server");
    if (p.isSet("cloud-database"))
        c.cloud.database = p.value("cloud-database");
    c.cloud.useSsl = p.isSet("cloud-ssl") ? p.value("cloud-ssl") == "1" : p.isSet("cloud-server");
    QString error;
    if (!c.save(p.value("dir"), &error)) {
        err << error << "\n";
        return 1;
    }
    return 0;
}
