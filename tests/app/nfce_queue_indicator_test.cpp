// The main window's NFC-e queue indicator fed by the production queue pass
// (its own connection, settings, libcurl, signer) against the local service:
// offline documents show "Contingência", and the indicator clears once the
// service is back and the queue has sent them.
#include "app_fixture.h"

#include "app/ui/nfce_queue_link.h"

#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_queue.h"
#include "nfce_mock_service.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QSignalSpy>
#include <QStatusBar>

using namespace mercalo;
using namespace mercalo::nfce;

namespace {

class NfceQueueIndicator : public test::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        clock.set(QDateTime::currentDateTime());
        NfceSettings s;
        s.certificatePath = test::TestPki::shared().clientP12();
        s.certificatePassword = test::TestPki::p12Password();
        ASSERT_TRUE(saveNfceSettings(db->settingsDir(), s));
        IniFile ini(nfceSettingsPath(db->settingsDir()));
        ini.writeString("Transmissao", "CA", test::TestPki::shared().caPem());
        ini.writeInt("Transmissao", "TimeoutSegundos", 2);
        for (Service sv :
             {Service::Autorizacao, Service::ConsultaProtocolo, Service::RecepcaoEvento, Service::Inutilizacao})
            ini.writeString("Transmissao", "URL_" + serviceName(sv), service.url(sv));
        ASSERT_TRUE(ini.save());
    }

    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("MERCALO_SHOT_DIR");
        if (!dir.isEmpty())
            main->grab().save(QDir(dir).filePath(name + ".png"));
    }

    test::MockNfceService service;
};

TEST(NfceQueueCaption, SaysWhatWaitsAndWhenTheServiceIsSilent)
{
    struct Case {
        int pendentes, rejeitadas;
        bool offline;
        QString error, caption;
    };
    for (const Case& c :
         {Case{0, 0, false, {}, ""}, Case{0, 0, true, {}, "Contingência"},
          Case{3, 0, true, {}, "Contingência: 3 NFC-e pendente(s)"}, Case{0, 2, false, {}, "2 NFC-e rejeitada(s)"},
          Case{1, 1, false, {}, "Contingência: 1 NFC-e pendente(s) | 1 NFC-e rejeitada(s)"},
          Case{0, 0, false, "Certificado digital da empresa não configurado.",
               "NFC-e: Certificado digital da empresa não configurado."}}) {
        QueueStatus st;
        st.state.pendentes = c.pendentes;
        st.state.rejeitadas = c.rejeitadas;
        st.offline = c.offline;
        st.error = c.error;
        EXPECT_EQ(queueStatusCaption(st), c.caption);
    }
}

TEST_F(NfceQueueIndicator, ShowsContingencyUntilTheQueueHasSentEverything)
{
    registerCompany();
    TF_inicial& m = createMain();
    login("ANA", "S1");
    ASSERT_TRUE(m.isVisible());
    QLabel* label = m.findChild<QLabel*>("lbl_nfce_fila");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());

    const test::FakeNfce doc = test::makeFakeNfce(7, 9);
    db->exec("INSERT INTO nfce_documento (cod_empresa, serie, numero, ped_codigo, chave, tp_emis, tp_amb, status, xml, "
             "emitido_em) VALUES (1, 1, 7, '', :c, 9, 2, 'PENDENTE', :x, :agora)",
             {{"c", doc.chave}, {"x", QString::fromUtf8(doc.xml)}, {"agora", clock.now()}});

    NfceQueue queue(makeQueuePass(clock, db->settingsDir(), "caixa-teste", certificateSigner(db->settingsDir())),
                    60000);
    QObject::connect(&queue, &NfceQueue::changed, &m,
                     [&m](const QueueStatus& s) { m.showNfceQueue(queueStatusCaption(s)); });

    QSignalSpy passes(&queue, &NfceQueue::changed);
    service.kill();
    queue.runNow();
    ASSERT_TRUE(passes.wait(30000));
    EXPECT_TRUE(queue.last().error.isEmpty()) << queue.last().error.toStdString();
    EXPECT_TRUE(queue.last().offline);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "Contingência: 1 NFC-e pendente(s)");
    shot("nfce_fila_contingencia");

    service.start();
    clock.advanceSeconds(600);
    queue.runNow();
    ASSERT_TRUE(passes.wait(30000));
    EXPECT_FALSE(queue.last().offline);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(service.authorisations(doc.chave), 1);
    EXPECT_EQ(db->scalar("SELECT status FROM nfce_documento WHERE chave = :c", {{"c", doc.chave}}).toString(),
              "AUTORIZADA");
    shot("nfce_fila_vazia");
}

TEST_F(NfceQueueIndicator, QueueRunsOnceTheCompanyChoosesNfceAndAfterEachSaleScreen)
{
    const int empresa = registerCompany();
    TF_inicial& m = createMain();
    int passes = 0;
    NfceQueue queue(
        [&passes] {
            ++passes;
            return QueueStatus{};
        },
        60000);
    linkNfceQueue(m, *ctx, queue, clock);
    login("ANA", "S1");
    settle();
    EXPECT_FALSE(queue.isActive()) << "a SAT company has no NFC-e queue";

    // The settings screen closes with NFC-e chosen: no new login needed.
    setFiscalDocument(*dm, empresa, FiscalDocument::Nfce);
    screens.closed("frmConfNFCe");
    EXPECT_TRUE(queue.isActive());
    QSignalSpy done(&queue, &NfceQueue::changed);
    ASSERT_TRUE(done.wait(10000));
    const int after = passes;
    screens.closed("F_pdv");
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(passes, after + 1);
}

TEST_F(NfceQueueIndicator, ALongProblemTextNeverWidensTheWindow)
{
    registerCompany();
    TF_inicial& m = createMain(QSize(1366, 768));
    login("ANA", "S1");
    const int before = m.minimumSizeHint().width();
    const QString longo =
        "NFC-e: " + QString("Não foi possível conectar ao banco de dados em 127.0.0.1:3402. ").repeated(6);
    m.showNfceQueue(longo);
    settle();
    QLabel* label = m.findChild<QLabel*>("lbl_nfce_fila");
    ASSERT_NE(label, nullptr);
    EXPECT_LE(m.minimumSizeHint().width(), std::max(before, 1366));
    EXPECT_LE(label->width(), 480);
    EXPECT_EQ(label->toolTip(), longo);
    EXPECT_TRUE(label->text().startsWith("NFC-e: Não foi possível"));
}

} // namespace
