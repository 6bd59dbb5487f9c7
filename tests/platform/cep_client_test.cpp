#include "platform/cep_client.h"
#include "platform/fake_http_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace mercalo;
using mercalo::test::FakeHttpServer;

namespace {

const QByteArray kSe = R"({"cep": "01001-000", "logradouro": "Praça da Sé", "complemento": "lado ímpar",
  "bairro": "Sé", "localidade": "São Paulo", "uf": "SP", "ibge": "3550308"})";

class CepClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("MERCALO_HOME", home.path().toUtf8());
        client = std::make_unique<CepClient>();
        client->setUrlTemplate(server.url("/ws/{cep}/json/"));
        client->setTimeoutMs(2000);
    }
    void TearDown() override { qunsetenv("MERCALO_HOME"); }

    /// Runs one lookup and waits (event loop running) for its callback.
    CepResultado lookup(const QString& cep, int waitMs = 5000)
    {
        std::optional<CepResultado> got;
        int calls = 0;
        client->buscarPorCep(cep, [&](const CepResultado& r) {
            got = r;
            ++calls;
        });
        (void)QTest::qWaitFor([&] { return got.has_value(); }, waitMs);
        // A second callback has no event to wait for: a short run of the loop would show it.
        QTest::qWait(20);
        EXPECT_EQ(calls, 1);
        return got.value_or(CepResultado{false, "no callback", {}});
    }

    QTemporaryDir home;
    FakeHttpServer server;
    std::unique_ptr<CepClient> client;
};

TEST_F(CepClientTest, OneAddressFillsEveryPart)
{
    server.answer("/ws/01001000/json/", {200, kSe});
    const CepResultado r = lookup("01001-000");
    ASSERT_TRUE(r.ok) << r.erro.toStdString();
    ASSERT_EQ(r.enderecos.size(), 1);
    const CepEndereco& e = r.enderecos[0];
    EXPECT_EQ(e.cep, "01001-000");
    EXPECT_EQ(e.logradouro, "Praça da Sé");
    EXPECT_EQ(e.complemento, "lado ímpar");
    EXPECT_EQ(e.bairro, "Sé");
    EXPECT_EQ(e.municipio, "São Paulo");
    EXPECT_EQ(e.uf, "SP");
    EXPECT_EQ(server.requests, QList<QByteArray>{"/ws/01001000/json/"});
}

TEST_F(CepClientTest, TwoAddressesComeInTheOrderOfTheAnswer)
{
    server.answer("/ws/70000000/json/",
                  {200, R"([{"cep": "70000-000", "tipo_logradouro": "Rua", "logradouro": "Um", "bairro": "A",
                            "cidade": "Brasília", "uf": "DF"},
                           {"cep": "70000-000", "tipo_logradouro": "Avenida", "logradouro": "Dois",
                            "complemento": "bloco B", "bairro": "B", "cidade": "Brasília", "uf": "df"}])"});
    const CepResultado r = lookup("70000000");
    ASSERT_TRUE(r.ok) << r.erro.toStdString();
    ASSERT_EQ(r.enderecos.size(), 2);
    EXPECT_EQ(r.enderecos[0].logradouro, "Um");
    EXPECT_EQ(r.enderecos[1].tipoLogradouro, "Avenida");
    EXPECT_EQ(r.enderecos[1].logradouro, "Dois");
    EXPECT_EQ(r.enderecos[1].complemento, "bloco B");
    EXPECT_EQ(r.enderecos[1].municipio, "Brasília");
    EXPECT_EQ(r.enderecos[1].uf, "DF");
}

TEST_F(CepClientTest, UnknownCodeIsReportedWhateverTheServiceSays)
{
    const struct {
        int status;
        QByteArray body;
    } cases[] = {
        {200, R"({"erro": true})"},
        {200, R"({"erro": "true"})"},
        {200, R"({"resultado": "0", "resultado_txt": "sucesso - cep não encontrado"})"},
        {200, "[]"},
        {404, "{}"},
        {400, "<html>Bad Request</html>"},
    };
    for (const auto& c : cases) {
        server.answer("/ws/99999999/json/", {c.status, c.body});
        const CepResultado r = lookup("99999-999");
        EXPECT_FALSE(r.ok) << c.body.constData();
        EXPECT_EQ(r.erro, "CEP não encontrado: 99999-999") << c.body.constData();
        EXPECT_TRUE(r.enderecos.isEmpty());
    }
}

TEST_F(CepClientTest, BrokenAnswerOrServerErrorGivesAClearMessage)
{
    server.answer("/ws/01001000/json/", {200, "{not json"});
    CepResultado r = lookup("01001000");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, "Resposta inválida do serviço de CEP.");

    server.answer("/ws/01001000/json/", {500, "oops"});
    r = lookup("01001000");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, "O serviço de CEP respondeu com erro (HTTP 500).");
}

TEST_F(CepClientTest, ServerDownFailsQuicklyWithAMessage)
{
    quint16 closedPort;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closedPort = s.serverPort();
    }
    client->setUrlTemplate(QStringLiteral("http://127.0.0.1:%1/ws/{cep}/json/").arg(closedPort));
    const CepResultado r = lookup("01001000");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.erro.startsWith("Não foi possível consultar o CEP 01001-000: ")) << r.erro.toStdString();
}

TEST_F(CepClientTest, ServiceThatNeverAnswersTimesOut)
{
    server.hang = true;
    client->setTimeoutMs(300);
    const CepResultado r = lookup("01001000", 3000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.erro, "Tempo esgotado ao consultar o CEP 01001-000. Verifique a conexão com a internet e tente "
                      "novamente.");
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(CepClientTest, IncompleteCodeIsRefusedWithoutAsking)
{
    for (const QString typed : {"123", "12345-", "", "123456789"}) {
        const CepResultado r = lookup(typed);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.erro.startsWith("CEP inválido: ")) << r.erro.toStdString();
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(CepClientTest, NewLookupDropsThePendingOne)
{
    server.hang = true;
    int firstCalls = 0;
    client->buscarPorCep("11111111", [&](const CepResultado&) { ++firstCalls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
    server.hang = false;
    server.answer("/ws/01001000/json/", {200, kSe});
    const CepResultado r = lookup("01001000");
    EXPECT_TRUE(r.ok);
    // The dropped lookup must never answer: nothing to wait for but a short run of the loop.
    QTest::qWait(50);
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(CepClientTest, AddressAndTimeOutComeFromTheSettingsFile)
{
    CepClient defaults;
    EXPECT_EQ(defaults.urlTemplate(), CepClient::kDefaultUrl);
    EXPECT_EQ(defaults.timeoutMs(), CepClient::kDefaultTimeoutMs);

    QFile f(home.filePath("ConfCEP.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[CEP]\r\nURL=" + server.url("/cep/{cep}") + "\r\nTimeoutMs=1500\r\n").toUtf8());
    f.close();
    client = std::make_unique<CepClient>();
    EXPECT_EQ(client->timeoutMs(), 1500);
    server.answer("/cep/01001000", {200, kSe});
    EXPECT_TRUE(lookup("01001000").ok);
}

} // namespace
