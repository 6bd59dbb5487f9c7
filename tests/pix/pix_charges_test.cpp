#include "pix_mock_service.h"

#include "data/dm.h"
#include "pix/pix_charges.h"
#include "support/db_fixture.h"

#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

namespace mercalo::pix {
namespace {

class PixChargesTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        // The provider stamps its Pix with the real time; the charges must be of the same day.
        clock.set(QDateTime::currentDateTime());
        db->exec("INSERT INTO pedidos (ped_codigo, ped_usuario) VALUES ('V100', 1)");
    }

    QString status(const QString& txid) const
    {
        return db->scalar("SELECT status FROM pix_cobranca WHERE txid = :t", {{"t", txid}}).toString();
    }

    /// A charge opened at the provider as the counter does it.
    Cobranca abrir(PspClient& c, double valor = 25.9)
    {
        Cobranca cob = prepararCobranca(*dm, 1, QStringLiteral("V100"), valor, 300);
        PspResult erro;
        const EstadoPsp e = abrirNoPsp(c, cob, QStringLiteral("12345678000195"), 300, &erro);
        EXPECT_TRUE(erro.ok()) << erro.message.toStdString();
        registrarEstado(*dm, cob.txid, e);
        return cob;
    }

    test::PixMockService psp;
};

TEST_F(PixChargesTest, ChargeIsWrittenBeforeTheProviderIsAsked)
{
    psp.kill(); // the provider down: the row must be there all the same
    const Cobranca c = prepararCobranca(*dm, 1, QStringLiteral("V100"), 25.9, 300);
    EXPECT_TRUE(c.nova);
    EXPECT_EQ(c.txid.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{26,35}$").match(c.txid).hasMatch());
    EXPECT_EQ(status(c.txid), estado::Criando);
    PspClient client(psp.settings(1500));
    PspResult erro;
    abrirNoPsp(client, c, QStringLiteral("chave"), 300, &erro);
    EXPECT_EQ(erro.failure, PspFailure::Unreachable);
    EXPECT_EQ(status(c.txid), estado::Criando);
}

TEST_F(PixChargesTest, PaidChargeClosesItsSaleOnce)
{
    psp.setMode({{"pay", "on_poll"}, {"pay_on_poll", 2}});
    PspClient client(psp.settings());
    const Cobranca c = abrir(client);
    EXPECT_EQ(status(c.txid), estado::Ativa);
    EXPECT_THROW(vincularVenda(*dm, c.txid, "V100"), PixError); // not paid yet

    EXPECT_EQ(registrarEstado(*dm, c.txid, estadoPsp(client.consultarCobranca(c.txid))), estado::Ativa);
    EXPECT_EQ(registrarEstado(*dm, c.txid, estadoPsp(client.consultarCobranca(c.txid))), estado::Paga);
    EXPECT_THROW(vincularVenda(*dm, c.txid, "V999"), PixError); // another sale
    const QString e2e = vincularVenda(*dm, c.txid, "V100");
    EXPECT_EQ(e2e.size(), 32);
    EXPECT_EQ(status(c.txid), estado::Concluida);
    EXPECT_EQ(db->scalar("SELECT ped_pix_e2eid FROM pedidos WHERE ped_codigo = 'V100'").toString(), e2e);
    try {
        vincularVenda(*dm, c.txid, "V100");
        ADD_FAILURE() << "attached twice";
    } catch (const PixError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Este PIX já fechou a venda."));
    }
    EXPECT_EQ(pagamentoDaVenda(*dm, "V100").e2eid, e2e);
}

TEST_F(PixChargesTest, CounterRestartedFindsItsChargeWithoutASecondPut)
{
    psp.setMode({{"pay", "never"}});
    PspClient client(psp.settings());
    // The PUT went through and the counter died before recording the answer.
    const Cobranca first = prepararCobranca(*dm, 1, QStringLiteral("V100"), 25.9, 300);
    PspResult erro;
    abrirNoPsp(client, first, QStringLiteral("chave"), 300, &erro);
    ASSERT_TRUE(erro.ok());
    EXPECT_EQ(status(first.txid), estado::Criando);

    psp.command({QStringLiteral("pay"), first.txid}); // the customer paid meanwhile
    PspClient restarted(psp.settings());
    const Cobranca again = prepararCobranca(*dm, 1, QStringLiteral("V100"), 25.9, 300);
    EXPECT_EQ(again.txid, first.txid);
    EXPECT_FALSE(again.nova);
    const EstadoPsp e = abrirNoPsp(restarted, again, QStringLiteral("chave"), 300, &erro);
    EXPECT_EQ(e.status.toStdString(), "CONCLUIDA");
    EXPECT_EQ(registrarEstado(*dm, again.txid, e), estado::Paga);
    EXPECT_EQ(psp.count("PUT", "/cob/"), 1);
    EXPECT_FALSE(vincularVenda(*dm, again.txid, "V100").isEmpty());
}

TEST_F(PixChargesTest, ChangedAmountMakesANewChargeAndListsTheOldOne)
{
    psp.setMode({{"pay", "never"}});
    PspClient client(psp.settings());
    const Cobranca a = abrir(client, 10);
    const Cobranca b = prepararCobranca(*dm, 1, QStringLiteral("V100"), 12, 300);
    EXPECT_NE(a.txid, b.txid);
    const QList<Cobranca> old = cobrancasAntigas(*dm, 1, QStringLiteral("V100"), b.txid);
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old.first().txid, a.txid);
}

TEST_F(PixChargesTest, CancelEndsInTheRightState)
{
    const struct {
        const char* name;
        const char* pay;
        QString local;
    } cases[] = {
        {"removed", "never", estado::Cancelada},
        {"paid just before the removal", "before_cancel", estado::Paga},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        db->exec("DELETE FROM pix_cobranca");
        psp.setMode({{"pay", t.pay}});
        PspClient client(psp.settings());
        const Cobranca c = abrir(client);
        PspResult erro;
        const EstadoPsp e = cancelarNoPsp(client, c.txid, &erro);
        EXPECT_TRUE(erro.ok()) << erro.message.toStdString();
        EXPECT_EQ(registrarEstado(*dm, c.txid, e), t.local);
    }
}

TEST_F(PixChargesTest, ExpiredChargeIsRecordedSo)
{
    psp.setMode({{"pay", "never"}});
    PspClient client(psp.settings());
    Cobranca c = prepararCobranca(*dm, 1, QStringLiteral("V100"), 3, 1);
    PspResult erro;
    registrarEstado(*dm, c.txid, abrirNoPsp(client, c, QStringLiteral("chave"), 1, &erro));
    // The provider ends it after its second; poll as the counter would.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return registrarEstado(*dm, c.txid, estadoPsp(client.consultarCobranca(c.txid))) == estado::Expirada; },
        15000));
}

TEST_F(PixChargesTest, LatePaymentIsAttachedOnceAndTheOperatorTold)
{
    psp.setMode({{"pay", "after_cancel"}});
    PspClient client(psp.settings());
    const Cobranca c = abrir(client);
    PspResult erro;
    EXPECT_EQ(registrarEstado(*dm, c.txid, cancelarNoPsp(client, c.txid, &erro)), estado::Cancelada);

    const QStringList first = conciliar(*dm, 1, client);
    ASSERT_EQ(first.size(), 1) << first.join('\n').toStdString();
    EXPECT_TRUE(first.first().contains(QStringLiteral("R$ 25,90"))) << first.first().toStdString();
    EXPECT_TRUE(first.first().contains(QStringLiteral("V100")));
    EXPECT_EQ(status(c.txid), estado::RecebidaAposCancelar);
    EXPECT_FALSE(db->scalar("SELECT e2eid FROM pix_cobranca WHERE txid = :t", {{"t", c.txid}}).toString().isEmpty());
    // A second pass finds nothing new; a late Pix never closes the sale by itself.
    EXPECT_TRUE(conciliar(*dm, 1, client).isEmpty());
    EXPECT_THROW(vincularVenda(*dm, c.txid, "V100"), PixError);
}

} // namespace
} // namespace mercalo::pix

namespace mercalo::pix {
namespace {

TEST_F(PixChargesTest, RefundOfACancelledSaleHappensOnce)
{
    psp.setMode({{"pay", "now"}});
    PspClient client(psp.settings());
    const Cobranca c = abrir(client);
    registrarEstado(*dm, c.txid, estadoPsp(client.consultarCobranca(c.txid)));
    vincularVenda(*dm, c.txid, "V100");
    // Still a sale: nothing to give back.
    EXPECT_TRUE(devolviveis(*dm, 1).isEmpty());
    EXPECT_THROW(devolverPix(*dm, client, c.txid, 1), PixError);

    db->exec("DELETE FROM pedidos WHERE ped_codigo = 'V100'"); // the sale cancelled
    ASSERT_EQ(devolviveis(*dm, 1).size(), 1);
    const QString msg = devolverPix(*dm, client, c.txid, 1);
    EXPECT_TRUE(msg.contains(QStringLiteral("R$ 25,90"))) << msg.toStdString();
    EXPECT_EQ(db->scalar("SELECT devolucao_status FROM pix_cobranca WHERE txid = :t", {{"t", c.txid}}).toString(),
              "EM_PROCESSAMENTO");
    EXPECT_TRUE(devolviveis(*dm, 1).isEmpty());
    try {
        devolverPix(*dm, client, c.txid, 1);
        ADD_FAILURE() << "refunded twice";
    } catch (const PixError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Este PIX já foi devolvido."));
    }
    EXPECT_EQ(psp.count("PUT", "/devolucao/"), 1);
}

TEST_F(PixChargesTest, RefundRetriedAfterAFailureReusesItsId)
{
    psp.setMode({{"pay", "after_cancel"}});
    PspClient client(psp.settings());
    const Cobranca c = abrir(client);
    registrarEstado(*dm, c.txid, cancelarNoPsp(client, c.txid, nullptr));
    conciliar(*dm, 1, client);
    ASSERT_EQ(devolviveis(*dm, 1).size(), 1); // paid after it was cancelled: the sale was paid otherwise

    psp.setMode({{"fail5xx", 1}});
    EXPECT_THROW(devolverPix(*dm, client, c.txid, 1), PixError);
    psp.setMode({});
    EXPECT_NO_THROW(devolverPix(*dm, client, c.txid, 1));
    // Both tries asked for the same refund id.
    QStringList paths;
    for (const QJsonObject& r : psp.requests())
        if (r.value("path").toString().contains("/devolucao/"))
            paths << r.value("path").toString();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(psp.pix().first().toObject().value("devolucoes").toArray().size(), 1);
}

} // namespace
} // namespace mercalo::pix
