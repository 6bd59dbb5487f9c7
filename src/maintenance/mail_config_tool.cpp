// mercalo-mail-config: writes the outgoing e-mail account (ConfEmail.ini)
// with the password protected, and can send a test message with it. The
// password is read from an environment variable so it never shows on a
// command line.
#include "platform/mailer.h"
#include "platform/paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Has two separate runs: with --test-to the saved account is loaded and one message sent,
// otherwise an account is built from the options and written. The exit code is 0 on success, 1
// when sending or saving fails and 2 when --host or --user is missing.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Writes ConfEmail.ini (the outgoing e-mail account) and can send a test message.");
    p.addHelpOption();
    p.addOptions({
        {"dir", "Folder of the settings files (default: MERCALO_HOME or the program's folder).", "dir"},
        {"host", "SMTP server.", "host"},
        {"port", "Port (default 465).", "port", "465"},
        {"user", "User name.", "user"},
        {"password-env", "Environment variable holding the password.", "var"},
        {"from", "Sender address (default: the user name).", "address"},
        {"from-name", "Sender name (default \"Mercalo - Orvant\").", "name"},
        {"ssl", "TLS from the first byte (1/0, default 1).", "flag", "1"},
        {"tls", "STARTTLS (1/0, default 1).", "flag", "1"},
        {"ca-file", "Certificate authorities to trust instead of the system's.", "file"},
        {"test-to", "Only send a test message to this address with the saved account.", "address"},
    });
    // process() ends the program by itself for --help and for an unknown option, so nothing below
    // runs then.
    p.process(app);
    QTextStream out(stdout), err(stderr);
    const QString dir = p.isSet("dir") ? p.value("dir") : mercalo::settingsDir();

    // Comes before the check of the required options, so a test needs neither --host nor --user;
    // account options given along with it have no effect.
    if (p.isSet("test-to")) {
        mercalo::SmtpMailer mailer(mercalo::MailAccount::load(dir));
        QString error;
        if (!mailer.send({p.value("test-to"), QStringLiteral("Teste de e-mail Mercalo"),
                          QStringLiteral("Mensagem de teste enviada pelo Mercalo."), QString()},
                         &error)) {
            err << error << "\n";
            return 1;
        }
        out << "Mensagem de teste enviada.\n";
        return 0;
    }
    if (!p.isSet("host") || !p.isSet("user")) {
        err << "--host and --user are required\n";
        return 2;
    }
    // Starts from a new MailAccount, not from the saved one, so an option left out takes its
    // default here instead of the value stored earlier.
    mercalo::MailAccount a;
    a.host = p.value("host");
    a.port = p.value("port").toInt();
    a.username = p.value("user");
    if (p.isSet("password-env"))
        a.password = qEnvironmentVariable(p.value("password-env").toUtf8().constData());
    a.from = p.isSet("from") ? p.value("from") : a.username;
    // Set only when given, so that the default name of MailAccount stays otherwise.
    if (p.isSet("from-name"))
        a.fromName = p.value("from-name");
    // Only the exact text "1" switches a flag on: "true" or "yes" gives off, and leaving the
    // option out gives on through its default.
    a.setSsl = p.value("ssl") == "1";
    a.setTls = p.value("tls") == "1";
    a.caFile = p.value("ca-file");
    QString error;
    if (!a.save(dir, &error)) {
        err << error << "\n";
        return 1;
    }
    return 0;
}
