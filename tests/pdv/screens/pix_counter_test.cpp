// The counter's PIX flow against the local provider: scan, F10, the charge
// window, the provider's answers, and the sale closed or left open.
#include "../../pix/pix_mock_service.h"

#include "data/dm.h"
#include "pdv/ui/f_pdv.h"
#include "pdv/ui/f_pix_cobranca.h"
#include "pdv/ui/payment_screens.h"
#include "pdv/ui/screens.h"
#include "pix/br_code.h"
#include "pix/pix_charges.h"
#include "pix/pix_settings.h"
#include "platform/ui/currency_edit.h"
#include "support/screen_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace mercalo;

namespace {

class PixCounterTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        // The provider stamps its Pix with the real time.
        clock.set(QDateTime::currentDateTime());
        db->exec("INSERT INTO empresa (emp_id, emp_nome, sat_ativo) VALUES (1, 'Mercearia', 1)");
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) VALUES "
                 "(1, 'ANA', 'Ana Souza', 1)");
        db->exec(
            "INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa, cli_celular) VALUES (1, 'CONSUMIDOR', 1, '')");
        db->exec("INSERT INTO produtos (pro_id, pro_nome, pro_barra, pro_preco, pro_preco_prazo, pro_custo, "
                 "pro_cod_empresa) VALUES (10, 'ARROZ TIO JOAO 5KG', '7891000000010', 24.9, 27.5, 18, 1)");
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        session.setEmpresa("Mercearia");
        session.USUARIO_NOME = "Ana Souza";
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        ASSERT_TRUE(pix::savePixConfig(db->settingsDir(), 1, psp.config()));
        hostScreens(false);
        registerPdvScreens(*ctx);
        registerPaymentScreens(*ctx);
    }

    TF_pdv* openWithSale()
    {
        clock.advanceSeconds(2);
        auto* w = qobject_cast<TF_pdv*>(screens.open("F_pdv"));
        settle();
        w->cbEmitiNota->setChecked(false);
        w->setReciboIndex(2); // no receipt
        w->txt_pro_barras->setFocus();
        QTest::keyClicks(w->txt_pro_barras, "7891000000010");
        test::fireTimer(w->Timer1);
        settle();
        return w;
    }
    void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        settle();
    }
    /// F10 with the PIX box filled; the charge window, polling fast.
    TF_pix_cobranca* f10(TF_pdv* w, QWidget* from)
    {
        (void)w;
        clock.advanceSeconds(2); // the next sale gets its own code
        QTest::keyClick(from, Qt::Key_F10);
        auto* j = screens.instanceAs<TF_pix_cobranca>("F_pix_cobranca");
        if (j)
            j->setIntervaloConsulta(50);
        return j;
    }
    /// A sale of one item paid all by PIX: F10, and the charge window once its code is on screen
    /// (or gone, when it was paid at once).
    struct Venda {
        TF_pdv* w = nullptr;
        QString code;
        QPointer<TF_pix_cobranca> j;
        QString txid;
    };
    Venda venderPorPix()
    {
        Venda v;
        v.w = openWithSale();
        v.code = v.w->CODIGO_VENDA;
        QTest::keyClick(v.w->txt_pro_barras, Qt::Key_P, Qt::ControlModifier);
        v.j = f10(v.w, v.w->txt_pix);
        EXPECT_TRUE(v.j);
        (void)QTest::qWaitFor([&] { return !v.j || !v.j->payload().isEmpty(); }, 10000);
        if (v.j)
            v.txid = v.j->txid();
        return v;
    }
    QString fechado(const QString& code)
    {
        return db->scalar("SELECT ped_fechado FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toString();
    }
    QString status(const QString& txid)
    {
        return db->scalar("SELECT status FROM pix_cobranca WHERE txid = :t", {{"t", txid}}).toString();
    }
    bool windowGone() { return !screens.instance("F_pix_cobranca"); }
    /// A picture of the window for a person to look at, when MERCALO_PIX_SHOTS names a folder.
    static void shot(QWidget* w, const char* name)
    {
        if (qEnvironmentVariableIsSet("MERCALO_PIX_SHOTS"))
            w->grab().save(QDir(qEnvironmentVariable("MERCALO_PIX_SHOTS")).filePath(QString::fromLatin1(name)));
    }

    test::PixMockService psp;
};

TEST_F(PixCounterTest, PaidSaleClosesWithItsEndToEndId)
{
    const struct {
        const char* name;
        QJsonObject mode;
        int minGets;
    } cases[] = {
        {"paid at once", {{"pay", "now"}}, 1},
        {"paid after some polls", {{"pay", "on_poll"}, {"pay_on_poll", 4}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psp.setMode(c.mode);
        const int getsBefore = psp.count("GET", "/cob/");
        const Venda v = venderPorPix();
        const QString code = v.code;
        // While the sale closes, the window says the money is in and cannot be cancelled.
        QString situacao;
        bool cancelavel = true;
        const bool vista = v.j; // paid at once, the window may be gone already
        EXPECT_TRUE(vista || c.minGets == 1);
        if (vista) {
            shot(v.j, "pix_dinamico.png");
            QObject::connect(v.j, &TF_pix_cobranca::pago, v.j, [&, j = v.j] {
                situacao = j->findChild<QLabel*>("lbl_situacao")->text();
                cancelavel = j->findChild<QPushButton*>("btn_cancelar")->isEnabled();
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(fechado(code), QStringLiteral("SIM"), 15000);
        if (vista) {
            EXPECT_EQ(situacao, "PIX recebido. Fechando a venda...");
            EXPECT_FALSE(cancelavel);
        }
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
        const QString e2e =
            db->scalar("SELECT ped_pix_e2eid FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toString();
        EXPECT_EQ(e2e.size(), 32);
        EXPECT_DOUBLE_EQ(db->scalar("SELECT ped_pix FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toDouble(),
                         24.9);
        EXPECT_EQ(db->scalar("SELECT status FROM pix_cobranca WHERE ped_codigo = :c", {{"c", code}}).toString(),
                  pix::estado::Concluida);
        EXPECT_GE(psp.count("GET", "/cob/") - getsBefore, c.minGets);
        QTRY_VERIFY(windowGone());
        screens.close("F_pdv");
        settle();
    }
    EXPECT_EQ(psp.count("PUT", "/cob/"), 2); // one charge per sale
}

TEST_F(PixCounterTest, SplitPaymentChargesOnlyThePixPart)
{
    psp.setMode({{"pay", "now"}});
    TF_pdv* w = openWithSale();
    const QString code = w->CODIGO_VENDA;
    typeInto(w->txt_dinheiro, "10");
    typeInto(w->txt_pix, "14,90");
    ASSERT_TRUE(f10(w, w->txt_pix));
    QTRY_COMPARE_WITH_TIMEOUT(fechado(code), QStringLiteral("SIM"), 15000);
    const QJsonObject charges = psp.charges();
    ASSERT_EQ(charges.size(), 1);
    EXPECT_EQ(charges.begin()->toObject().value("valor").toObject().value("original").toString().toStdString(),
              "14.90");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT ped_dinheiro FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toDouble(),
                     10);
    EXPECT_EQ(db->scalar("SELECT ped_forma_pag FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toInt(), 6);
}

TEST_F(PixCounterTest, CancelledChargeLeavesTheSaleOpenAndALatePixIsTold)
{
    psp.setMode({{"pay", "after_cancel"}});
    const Venda v = venderPorPix();
    ASSERT_TRUE(v.j);
    TF_pdv* w = v.w;
    const QString code = v.code, txid = v.txid;
    QTest::mouseClick(v.j->findChild<QPushButton*>("btn_cancelar"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(windowGone(), 10000);
    EXPECT_EQ(fechado(code), QStringLiteral("NÃO"));
    EXPECT_EQ(w->CODIGO_VENDA, code);
    EXPECT_EQ(status(txid), pix::estado::Cancelada);

    // Cash instead; the next sale's pass finds the Pix that came anyway.
    typeInto(w->txt_pix, "0");
    typeInto(w->txt_dinheiro, "30");
    clock.advanceSeconds(2);
    QTest::keyClick(w->txt_dinheiro, Qt::Key_F10);
    settle();
    EXPECT_EQ(fechado(code), QStringLiteral("SIM"));
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.texts().join("|").contains("recebido depois que a cobrança da venda " + code),
                             15000);
    EXPECT_EQ(status(txid), pix::estado::RecebidaAposCancelar);
    EXPECT_EQ(db->scalar("SELECT ped_pix_e2eid FROM pedidos WHERE ped_codigo = :c", {{"c", code}}).toString(), "");
    EXPECT_EQ(psp.count("PUT", "/cob/"), 1);
}

TEST_F(PixCounterTest, ProviderDownKeepsTheSaleOpenForAnotherPayment)
{
    psp.kill();
    TF_pdv* w = openWithSale();
    const QString code = w->CODIGO_VENDA;
    QTest::keyClick(w->txt_pro_barras, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(f10(w, w->txt_pix));
    QTRY_VERIFY_WITH_TIMEOUT(windowGone(), 15000);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith("Provedor PIX fora do ar")) << dialogs.texts().first().toStdString();
    EXPECT_EQ(fechado(code), QStringLiteral("NÃO"));
    EXPECT_EQ(w->txt_pix->text(), "24,90"); // the typed payment stays

    typeInto(w->txt_pix, "0");
    typeInto(w->txt_debito, "24,90");
    clock.advanceSeconds(2);
    QTest::keyClick(w->txt_debito, Qt::Key_F10);
    settle();
    EXPECT_EQ(fechado(code), QStringLiteral("SIM"));
}

TEST_F(PixCounterTest, FailuresWhileWaitingDoNotLoseThePayment)
{
    const struct {
        const char* name;
        std::function<void()> strike;
        int tokens; // token requests in all
    } cases[] = {
        {"a 5xx answer",
         [this] {
             psp.setMode({{"pay", "never"}, {"fail5xx", 2}});
         },
         1},
        {"token expired", [this] { psp.command({"expire-tokens"}); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psp.setMode({{"pay", "never"}});
        const int tokensBefore = psp.count("POST", "oauth/token");
        const Venda v = venderPorPix();
        ASSERT_TRUE(v.j);
        const QString code = v.code, txid = v.txid;
        const int gets = psp.count("GET", "/cob/" + txid);
        c.strike();
        QTRY_VERIFY_WITH_TIMEOUT(psp.count("GET", "/cob/" + txid) >= gets + 3, 10000);
        psp.command({"pay", txid});
        QTRY_COMPARE_WITH_TIMEOUT(fechado(code), QStringLiteral("SIM"), 15000);
        EXPECT_EQ(psp.count("POST", "oauth/token") - tokensBefore, c.tokens);
        QTRY_VERIFY(windowGone());
        screens.close("F_pdv");
        settle();
    }
}

TEST_F(PixCounterTest, ExpiredChargeLeavesTheSaleOpen)
{
    pix::PixConfig cfg = psp.config();
    cfg.expiracaoSegundos = 2;
    ASSERT_TRUE(pix::savePixConfig(db->settingsDir(), 1, cfg));
    psp.setMode({{"pay", "never"}});
    const Venda v = venderPorPix();
    ASSERT_TRUE(v.j);
    const QString code = v.code, txid = v.txid;
    QTRY_VERIFY_WITH_TIMEOUT(windowGone(), 15000);
    EXPECT_EQ(fechado(code), QStringLiteral("NÃO"));
    EXPECT_TRUE(status(txid) == pix::estado::Cancelada || status(txid) == pix::estado::Expirada)
        << status(txid).toStdString();
}

TEST_F(PixCounterTest, CounterKilledWhileWaitingSettlesOnTheNextF10WithoutASecondCharge)
{
    psp.setMode({{"pay", "never"}});
    const Venda v = venderPorPix();
    ASSERT_TRUE(v.j);
    TF_pdv* w = v.w;
    const QString code = v.code, txid = v.txid;
    // The window dies without a word to the provider, as with a killed program.
    delete v.j.data();
    settle();
    psp.command({"pay", txid});

    TF_pix_cobranca* again = f10(w, w->txt_pix);
    ASSERT_TRUE(again);
    QTRY_COMPARE_WITH_TIMEOUT(fechado(code), QStringLiteral("SIM"), 15000);
    EXPECT_EQ(psp.count("PUT", "/cob/"), 1);
    EXPECT_EQ(status(txid), pix::estado::Concluida);
}

TEST_F(PixCounterTest, WithoutAProviderTheStaticCodeIsConfirmedByHand)
{
    pix::PixConfig cfg;
    cfg.chave = "fulano@example.com";
    cfg.nome = "Mercearia";
    cfg.cidade = "Recife";
    ASSERT_TRUE(pix::savePixConfig(db->settingsDir(), 1, cfg));
    TF_pdv* w = openWithSale();
    const QString code = w->CODIGO_VENDA;
    QTest::keyClick(w->txt_pro_barras, Qt::Key_P, Qt::ControlModifier);
    TF_pix_cobranca* j = f10(w, w->txt_pix);
    ASSERT_TRUE(j);
    ASSERT_TRUE(j->estatico());
    const pix::ParsedBrCode p = pix::parse(j->payload());
    EXPECT_EQ(p.chave, "fulano@example.com");
    EXPECT_EQ(p.valor, "24.90");
    EXPECT_FALSE(p.txid.isEmpty());
    EXPECT_EQ(fechado(code), QStringLiteral("NÃO"));
    // What the customer's phone reads on the screen is that payload.
    QTemporaryDir dir;
    const QString png = dir.filePath("tela.png");
    ASSERT_TRUE(j->findChild<QLabel*>("lbl_qrcode")->pixmap().save(png));
    QProcess z;
    z.start("zbarimg", {"-q", "--raw", "-Sdisable", "-Sqrcode.enable", png});
    ASSERT_TRUE(z.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(z.readAllStandardOutput()).trimmed(), j->payload());
    shot(j, "pix_estatico.png");
    QTest::mouseClick(j->findChild<QPushButton*>("btn_confirmar"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fechado(code), QStringLiteral("SIM"), 5000);
    EXPECT_EQ(psp.requests().size(), 0);
}

} // namespace
