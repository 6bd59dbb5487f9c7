#include "platform/ini_file.h"
#include "platform/mailer.h"
#include "smtp_test_server.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace mercalo::test {
namespace {

class MailTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cert = new TestCertificate;
        ASSERT_TRUE(cert->make()) << "openssl could not make the test certificate";
    }
    static void TearDownTestSuite()
    {
        delete cert;
        cert = nullptr;
    }

    MailAccount account(int port, const QString& mode)
    {
        MailAccount a;
        a.host = "127.0.0.1";
        a.port = port;
        a.username = "loja@mercalo.test";
        a.password = "s3cr3t";
        a.from = "loja@mercalo.test";
        a.fromName = "Mercalo - Orvant";
        a.setSsl = mode == "ssl";
        a.setTls = mode == "starttls";
        a.caFile = cert->cert();
        a.timeoutSeconds = 10;
        return a;
    }

    SmtpTestServer::Options options(const QString& mode)
    {
        SmtpTestServer::Options o;
        o.mode = mode;
        if (mode != "plain") {
            o.cert = cert->cert();
            o.key = cert->key();
        }
        o.user = "loja@mercalo.test";
        o.password = "s3cr3t";
        o.refuse = {"recusado@contabil.test"};
        return o;
    }

    /// Binary attachment whose bytes would break a careless encoder (NULs, CR/LF, dots).
    QString writeAttachment(const QString& name)
    {
        QByteArray data;
        auto* rng = QRandomGenerator::global();
        for (int i = 0; i < 70000; ++i)
            data.append(char(rng->bounded(256)));
        static const char tail[] = "\r\n.\r\n\0\r\n..\n"; // with a NUL inside
        data.append(tail, sizeof tail - 1);
        QFile f(tmp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        attachment = data;
        return f.fileName();
    }

    static TestCertificate* cert;
    QTemporaryDir tmp;
    QByteArray attachment;
};

TestCertificate* MailTest::cert = nullptr;

TEST_F(MailTest, MessageArrivesWholeInEachSecurityMode)
{
    const struct {
        QString mode, fromName;
    } runs[] = {{"ssl", "Mercalo - Orvant"}, {"starttls", "Padaria \"Central\""}, {"plain", "Pão & Cia"}};
    for (const auto& run : runs) {
        const QString mode = run.mode;
        SCOPED_TRACE(mode.toStdString());
        SmtpTestServer server(options(mode));
        ASSERT_GT(server.port(), 0) << server.errors().toStdString();
        MailAccount a = account(server.port(), mode);
        a.fromName = run.fromName;
        SmtpMailer mailer(a);
        const QString subject = "Backup da Loja São João — relatório de março com acentuação çãõéíú e um assunto "
                                "bem comprido que passa de setenta e cinco caracteres";
        const QString body = "Segue Arquivo de Bakup - Empresa: Padaria Pão de Açúcar, CNPJ: 12.345.678/0001-90\n"
                             "Linha dois: ação, coração.\n.\nfim";
        MailMessage m{"contador@contabil.test", subject, body, writeAttachment("backup_março.sql.gz")};
        QString error;
        ASSERT_TRUE(mailer.send(m, &error)) << error.toStdString();

        const auto msgs = server.messages();
        ASSERT_EQ(msgs.size(), 1);
        const QJsonObject j = msgs.first();
        EXPECT_EQ(j["subject"].toString(), subject);
        EXPECT_EQ(j["body"].toString().replace("\r\n", "\n"), body);
        EXPECT_EQ(j["mail_from"].toString(), "loja@mercalo.test");
        EXPECT_EQ(j["rcpt_tos"].toArray().first().toString(), "contador@contabil.test");
        EXPECT_EQ(j["from_name"].toString(), run.fromName);
        EXPECT_EQ(j["from_addr"].toString(), "loja@mercalo.test");
        EXPECT_EQ(j["tls"].toBool(), mode != "plain");
        const QJsonArray atts = j["attachments"].toArray();
        ASSERT_EQ(atts.size(), 1);
        EXPECT_EQ(atts[0].toObject()["filename"].toString(), "backup_março.sql.gz");
        QFile got(atts[0].toObject()["path"].toString());
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_TRUE(got.readAll() == attachment) << "attachment bytes differ";
        // Header lines stay within the 998-octet limit; encoded words within 75.
        for (const QByteArray& line : server.raw(1).split('\n')) {
            EXPECT_LE(line.size(), 998);
            for (int at = line.indexOf("=?UTF-8?B?"); at >= 0; at = line.indexOf("=?UTF-8?B?", at + 1))
                EXPECT_LE(line.indexOf("?=", at + 10) + 2 - at, 75) << line.toStdString();
        }
    }
}

TEST_F(MailTest, EachFailureGivesItsOwnMessage)
{
    struct Case {
        const char* what;
        QString mode;
        QString to;
        QString password;
        bool closedPort;
        bool trustServer;
        const char* expected;
    } cases[] = {
        {"wrong password", "ssl", "contador@contabil.test", "errada", false, true, "usuário ou senha recusados"},
        {"refused recipient", "starttls", "recusado@contabil.test", "s3cr3t", false, true,
         "recusou o destinatário recusado@contabil.test"},
        {"closed port", "ssl", "contador@contabil.test", "s3cr3t", true, true, "porta fechada"},
        {"untrusted certificate", "ssl", "contador@contabil.test", "s3cr3t", false, false, "conexão segura (TLS)"},
        {"STARTTLS refused certificate", "starttls", "contador@contabil.test", "s3cr3t", false, false,
         "conexão segura (TLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpTestServer server(options(c.mode));
        ASSERT_GT(server.port(), 0) << server.errors().toStdString();
        int port = server.port();
        if (c.closedPort) {
            port = 1; // nothing listens on port 1 of loopback
        }
        MailAccount a = account(port, c.mode);
        a.password = c.password;
        if (!c.trustServer)
            a.caFile = QString(); // the system's authorities do not know the test certificate
        SmtpMailer mailer(a);
        mailer.retryDelayMs = 10;
        QString error;
        EXPECT_FALSE(mailer.send({c.to, "Assunto", "Corpo", QString()}, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
        EXPECT_TRUE(server.messages().isEmpty());
    }
}

TEST_F(MailTest, RefusesAddressesThatWouldInjectCommands)
{
    SmtpTestServer server(options("plain"));
    ASSERT_GT(server.port(), 0);
    SmtpMailer mailer(account(server.port(), "plain"));
    for (const QString to : {"a@b.test\r\nRCPT TO:<x@y.test>", "a@b.test>, <c@d.test", "", "sem-arroba"}) {
        QString error;
        EXPECT_FALSE(mailer.send({to, "x", "y", QString()}, &error)) << to.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST(MailAccountTest, PasswordIsStoredProtectedAndPlainStillRead)
{
    QTemporaryDir dir;
    MailAccount a;
    a.host = "smtp.example.test";
    a.port = 587;
    a.username = "loja";
    a.password = "Senha#Forte1";
    a.from = "loja@example.test";
    ASSERT_TRUE(a.save(dir.path()));
    QFile f(dir.filePath("ConfEmail.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Senha#Forte1"));
    EXPECT_EQ(MailAccount::load(dir.path()).password, "Senha#Forte1");

    IniFile ini(dir.filePath("ConfEmail.ini"));
    ini.writeString("SMTP", "Password", "digitada");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(MailAccount::load(dir.path()).password, "digitada");
}

TEST(MailAccountTest, SecurityFollowsTheTwoSwitchesAndThePort)
{
    struct Case {
        bool ssl, tls;
        int port;
        MailAccount::Security expected;
    } cases[] = {
        {true, true, 465, MailAccount::Security::ImplicitTls}, {true, false, 465, MailAccount::Security::ImplicitTls},
        {true, true, 587, MailAccount::Security::StartTls},    {false, true, 587, MailAccount::Security::StartTls},
        {false, true, 25, MailAccount::Security::StartTls},    {false, false, 25, MailAccount::Security::Plain},
    };
    for (const Case& c : cases) {
        MailAccount a;
        a.setSsl = c.ssl;
        a.setTls = c.tls;
        a.port = c.port;
        EXPECT_EQ(a.security(), c.expected) << c.ssl << c.tls << c.port;
    }
    QTemporaryDir empty;
    const MailAccount d = MailAccount::load(empty.path());
    EXPECT_EQ(d.port, 465);
    EXPECT_EQ(d.fromName, "Mercalo - Orvant");
    EXPECT_EQ(d.security(), MailAccount::Security::ImplicitTls);
}

} // namespace
} // namespace mercalo::test
