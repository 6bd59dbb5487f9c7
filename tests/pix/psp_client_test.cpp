#include "pix_mock_service.h"

#include "pix/br_code.h"
#include "pix/psp_client.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mercalo::pix {
namespace {

using test::PixMockService;

/// The real client that also remembers each Authorization header it sent, so a test can look for the token.
class RecordingClient : public PspClient {
public:
    using PspClient::PspClient;
    QList<QByteArray> auths;

protected:
    PspResult send(const QByteArray& method, const QString& url, const QByteArray& auth, const QByteArray& body,
                   const QByteArray& contentType) override
    {
        auths << auth;
        return PspClient::send(method, url, auth, body, contentType);
    }
};

const QString kTxid = QStringLiteral("MPDV001TESTE0000000000000000001");

TEST(PspClientTest, ChargeIsCreatedReadAndPaid)
{
    PixMockService psp;
    psp.setMode({{"pay", "now"}});
    PspClient c(psp.settings());
    const PspResult put = c.criarCobranca(kTxid, 12.3, QStringLiteral("12345678000195"), 300);
    ASSERT_TRUE(put.ok()) << put.message.toStdString();
    EXPECT_EQ(put.httpCode, 201);
    EXPECT_EQ(put.body.value("valor").toObject().value("original").toString().toStdString(), "12.30");
    // The payload the provider gives reads as a dynamic code.
    EXPECT_TRUE(parse(put.body.value("pixCopiaECola").toString()).dinamico);

    const PspResult get = c.consultarCobranca(kTxid);
    ASSERT_TRUE(get.ok()) << get.message.toStdString();
    EXPECT_EQ(get.body.value("status").toString().toStdString(), "CONCLUIDA");
    const QList<PixRecebido> pagos = pixList(get.body);
    ASSERT_EQ(pagos.size(), 1);
    EXPECT_EQ(pagos.first().txid, kTxid);
    EXPECT_DOUBLE_EQ(pagos.first().valor, 12.3);

    // The list of received Pix finds it, and a refund of part of it is answered once.
    const QList<PixRecebido> todos =
        c.todosPix(QDateTime::currentDateTimeUtc().addSecs(-3600), QDateTime::currentDateTimeUtc().addSecs(3600));
    ASSERT_EQ(todos.size(), 1);
    EXPECT_EQ(todos.first().e2eid, pagos.first().e2eid);
    const PspResult dev = c.devolver(pagos.first().e2eid, QStringLiteral("D1"), 2.3);
    ASSERT_TRUE(dev.ok()) << dev.message.toStdString();
    EXPECT_EQ(dev.httpCode, 201);
    const PspResult again = c.devolver(pagos.first().e2eid, QStringLiteral("D1"), 2.3);
    EXPECT_TRUE(again.ok());
    EXPECT_EQ(again.httpCode, 200);
    // One token served all of it.
    EXPECT_EQ(psp.count("POST", "oauth/token"), 1);
}

TEST(PspClientTest, RemovalAndARefusedSecondCharge)
{
    PixMockService psp;
    psp.setMode({{"pay", "never"}});
    PspClient c(psp.settings());
    ASSERT_TRUE(c.criarCobranca(kTxid, 5, QStringLiteral("chave"), 300).ok());
    const PspResult dup = c.criarCobranca(kTxid, 5, QStringLiteral("chave"), 300);
    EXPECT_EQ(dup.failure, PspFailure::Refused);
    EXPECT_TRUE(dup.message.startsWith(QStringLiteral("O provedor PIX recusou o pedido"))) << dup.message.toStdString();
    const PspResult patch = c.removerCobranca(kTxid);
    ASSERT_TRUE(patch.ok()) << patch.message.toStdString();
    EXPECT_EQ(patch.body.value("status").toString().toStdString(), "REMOVIDA_PELO_USUARIO_RECEBEDOR");
}

TEST(PspClientTest, ExpiredTokenIsRenewedOnceAndTheCallRepeated)
{
    PixMockService psp;
    psp.setMode({{"pay", "never"}});
    PspClient c(psp.settings());
    ASSERT_TRUE(c.criarCobranca(kTxid, 5, QStringLiteral("chave"), 300).ok());
    psp.command({QStringLiteral("expire-tokens")});
    const PspResult get = c.consultarCobranca(kTxid);
    ASSERT_TRUE(get.ok()) << get.message.toStdString();
    EXPECT_EQ(get.body.value("status").toString().toStdString(), "ATIVA");
    EXPECT_EQ(psp.count("POST", "oauth/token"), 2);
    EXPECT_EQ(psp.count("GET", "/cob/"), 2); // refused once, repeated once
}

TEST(PspClientTest, EachFailureHasItsOwnMessage)
{
    PixMockService psp;
    const struct {
        const char* name;
        QJsonObject mode;
        std::function<void(PspSettings&)> change;
        PspFailure failure;
        const char* message;
    } cases[] = {
        {"bad credentials",
         {},
         [](PspSettings& s) { s.clientSecret = "errado"; },
         PspFailure::Credentials,
         "recusou as credenciais"},
        {"certificate password wrong",
         {},
         [](PspSettings& s) { s.pkcs12Password = "errada"; },
         PspFailure::Tls,
         "recusou a conexão segura"},
        {"no client certificate", {}, [](PspSettings& s) { s.pkcs12.clear(); }, PspFailure::Tls, "conexão segura"},
        {"provider unreachable",
         {},
         [](PspSettings& s) { s.baseUrl = "https://127.0.0.1:9/api/v2"; },
         PspFailure::Unreachable,
         "Provedor PIX fora do ar: não foi possível falar com 127.0.0.1:9"},
        {"5xx", {{"fail5xx", 1}}, [](PspSettings&) {}, PspFailure::Server, "está com problemas (HTTP 503)"},
        {"connection dropped", {{"drop", 1}}, [](PspSettings&) {}, PspFailure::Unreachable, "fora do ar"},
        {"timeout",
         {{"delay_ms", 3000}},
         [](PspSettings& s) { s.timeoutMs = 400; },
         PspFailure::Timeout,
         "não respondeu a tempo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psp.setMode(c.mode);
        PspSettings s = psp.settings();
        c.change(s);
        PspClient client(s);
        const PspResult r = client.consultarCobranca(kTxid);
        EXPECT_EQ(r.failure, c.failure) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(QStringLiteral("segredo-teste")));
    }
    psp.setMode({});
}

TEST(PspClientTest, TokenAndSecretsNeverReachTheDisk)
{
    PixMockService psp;
    psp.setMode({{"pay", "now"}});
    QTemporaryDir settings;
    PixConfig cfg = psp.config();
    ASSERT_TRUE(savePixConfig(settings.path(), 1, cfg));
    const PixConfig back = loadPixConfig(settings.path(), 1);
    EXPECT_EQ(back.clientSecret, cfg.clientSecret);
    EXPECT_EQ(back.certificatePassword, cfg.certificatePassword);

    RecordingClient c(pspSettings(back));
    ASSERT_TRUE(c.criarCobranca(kTxid, 1, QStringLiteral("chave"), 300).ok());
    ASSERT_TRUE(c.consultarCobranca(kTxid).ok());
    QByteArray token;
    for (const QByteArray& a : c.auths)
        if (a.startsWith("Bearer "))
            token = a.mid(7);
    ASSERT_FALSE(token.isEmpty());
    const QByteArray secrets[] = {token, "segredo-teste", cfg.certificatePassword.toUtf8()};
    for (const QString& dir : {settings.path(), psp.stateDir()}) {
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            for (const QByteArray& s : secrets)
                EXPECT_FALSE(content.contains(s)) << it.filePath().toStdString() << " holds a secret";
        }
    }
}

} // namespace
} // namespace mercalo::pix
