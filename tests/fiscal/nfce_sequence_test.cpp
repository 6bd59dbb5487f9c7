// The counter's NFC-e: a sale closed by the real closing, issued by the
// document layer, sent to the local service (schema and signature checked
// there), the DANFE printed; rejection and offline contingency as the
// operator meets them.
#include "fiscal/nfce/nfce_ibscbs.h"
#include "fiscal/nfce/nfce_queue.h"
#include "fiscal/nfce/nfce_sender.h"
#include "nfce/nfce_fixture.h"
#include "nfce_mock_service.h"
#include "pdv/fiscal_sequence_nfce.h"
#include "platform/ini_file.h"

namespace mercalo::test {
namespace {

using namespace mercalo::nfce;

// Each test runs a sale through a real NfceFiscalSequence whose settings, certificate and service
// addresses are read from disk, so the whole path from closed sale to printed DANFE is exercised
// against the mock service.
class NfceCounter : public NfceFixture {
protected:
    void SetUp() override
    {
        NfceFixture::SetUp();
        clock.set(QDateTime::currentDateTime());
        settings.certificatePath = TestPki::shared().clientP12();
        settings.certificatePassword = TestPki::p12Password();
        // The settings are saved first, the transmission keys are added through IniFile
        // afterwards, and both are on disk before the sequence is built on that directory.
        ASSERT_TRUE(saveNfceSettings(db->settingsDir(), settings));
        IniFile ini(nfceSettingsPath(db->settingsDir()));
        ini.writeString("Transmissao", "CA", TestPki::shared().caPem());
        // Two seconds keeps the wait short in the test where the service has been killed.
        ini.writeInt("Transmissao", "TimeoutSegundos", 2);
        // Each service is looked up under its own key, "URL_" plus its name, so every kind of
        // request goes to the mock.
        for (Service s : {Service::Autorizacao, Service::StatusServico, Service::ConsultaProtocolo,
                          Service::RecepcaoEvento, Service::Inutilizacao})
            ini.writeString("Transmissao", "URL_" + serviceName(s), service.url(s));
        ASSERT_TRUE(ini.save());
        setFiscalDocument(*dm, 1, FiscalDocument::Nfce);
        sequence = std::make_unique<pdv::NfceFiscalSequence>(*dm, session, output, db->settingsDir(), reportsDir);
    }

    // Returns true for an authorised document and for an offline one, false for a rejection;
    // sequence->last() tells the first two apart.
    bool runSequence(const QString& sale)
    {
        pdv::FiscalSaleRequest r;
        r.codigoVenda = sale;
        return sequence->run(r);
    }
    QString pedNF(const QString& sale)
    {
        return db->scalar("SELECT ped_NF FROM pedidos WHERE ped_codigo = :c", {{"c", sale}}).toString();
    }
    // Looks up by document id rather than by sale, because one sale can leave several rows, such
    // as a rejected number and its successful retry.
    QString status(int id)
    {
        return db->scalar("SELECT status FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    }

    MockNfceService service;
    std::unique_ptr<pdv::NfceFiscalSequence> sequence;
};

TEST_F(NfceCounter, CompanyChoiceTurnsTheCounterToNfce)
{
    EXPECT_TRUE(pdv::empresaEmiteNfce(*dm, session.COD_EMPRESA));
    setFiscalDocument(*dm, 1, FiscalDocument::Sat);
    EXPECT_FALSE(pdv::empresaEmiteNfce(*dm, session.COD_EMPRESA));
}

TEST_F(NfceCounter, AuthorisedSalePrintsItsDanfe)
{
    const QString sale = closedSale({{arroz, 2, 25.0, 0}}, {50, 0, 0, 0, 0});
    // Counted after the sale is closed, so that only what the sequence prints shows up in the
    // difference.
    const size_t jobs = output.jobs.size();

    ASSERT_TRUE(runSequence(sale)) << dialogs.lastText().toStdString();

    EXPECT_EQ(sequence->last().outcome, Outcome::Authorised);
    EXPECT_EQ(pedNF(sale), "SIM");
    EXPECT_EQ(status(sequence->last().documentId), "AUTORIZADA");
    EXPECT_EQ(service.authorisations(sequence->last().chave), 1);
    EXPECT_EQ(output.jobs.size(), jobs + 1) << "the DANFE goes to the printer";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
}

TEST_F(NfceCounter, DocumentsWithTheIbsCbsGroupAreAuthorisedIn2027)
{
    ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {1, "000", "000001"}).isEmpty());
    clock.set(QDateTime(QDate(2027, 1, 5), QTime(10, 0)));
    // The payment matches the total: 2 x 25.00 + 8.50 - 0.50 discount = 58.00.
    const QString simples = closedSale({{arroz, 2, 25.0, 0}, {feijao, 1, 8.5, 0.5}}, {58, 0, 0, 0, 0});
    ASSERT_TRUE(runSequence(simples)) << dialogs.lastText().toStdString();
    EXPECT_EQ(sequence->last().outcome, Outcome::Authorised);

    // The whole list is read, only the last entry's CBS rate is changed, and the full list is
    // saved back.
    QList<IbsCbsRates> rates = ibsCbsRates(*dm);
    rates.last().cbs = 8.8;
    ASSERT_TRUE(saveIbsCbsRates(*dm, rates).isEmpty());
    ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {3, "000", "000001"}).isEmpty());
    // Products are switched before the second sale is closed, so that sale is built under the
    // company's new tax code 3.
    db->exec("UPDATE produtos SET pro_csosn = 0, pro_aliquota = 18");
    // 0.333 x 42.00 = 13.986, which rounds to the 13.99 paid; a fractional weight puts the
    // rounding to the test as well.
    const QString normal = closedSale({{queijo, 0.333, 42.0, 0}}, {13.99, 0, 0, 0, 0});
    ASSERT_TRUE(runSequence(normal)) << dialogs.lastText().toStdString();
    EXPECT_EQ(sequence->last().outcome, Outcome::Authorised);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento WHERE status = 'AUTORIZADA' AND xml LIKE '%<IBSCBSTot>%'"), 2);
}

// The key of a shop whose CNPJ carries letters carries them too; the service must know it as a key.
TEST_F(NfceCounter, ShopWithLettersInItsCnpjIsAuthorised)
{
    db->exec("UPDATE empresa SET emp_cnpj = '12.ABC.345/01DE-35' WHERE emp_id = 1");
    const QString sale = closedSale({{arroz, 2, 25.0, 0}}, {50, 0, 0, 0, 0});
    ASSERT_TRUE(runSequence(sale)) << dialogs.lastText().toStdString();
    EXPECT_EQ(sequence->last().outcome, Outcome::Authorised);
    // In the access key the CNPJ follows two digits of state and four of year and month, hence
    // offset 6 and length 14. The punctuation of 12.ABC.345/01DE-35 is dropped and the letters
    // stay.
    EXPECT_EQ(sequence->last().chave.mid(6, 14), "12ABC34501DE35");
    EXPECT_EQ(service.authorisations(sequence->last().chave), 1);
    EXPECT_EQ(status(sequence->last().documentId), "AUTORIZADA");
}

TEST_F(NfceCounter, RejectionLeavesTheSaleWithoutDocumentAndTheRetryWorks)
{
    const QString sale = closedSale({{feijao, 1, 8.5, 0}}, {10, 0, 0, 0, 0});
    service.setMode("reject", 778, "Rejeição: Informado NCM inexistente");
    const size_t jobs = output.jobs.size();

    EXPECT_FALSE(runSequence(sale));
    EXPECT_EQ(pedNF(sale), "NÃO");
    // The operator sees the service's code and reason word for word, after a fixed first line.
    EXPECT_EQ(dialogs.lastText(), "NFC-e rejeitada pela SEFAZ.\n778 - Rejeição: Informado NCM inexistente");
    EXPECT_EQ(output.jobs.size(), jobs) << "nothing printed for a rejected document";

    // The same sale is run again without being closed anew. The retry adds a second document and
    // leaves the rejected row in place, so one of each status is expected below.
    service.setMode("ok");
    EXPECT_TRUE(runSequence(sale)) << dialogs.lastText().toStdString();
    EXPECT_EQ(pedNF(sale), "SIM");
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento WHERE status = 'AUTORIZADA'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento WHERE status = 'REJEITADA' AND atencao = 1"), 1)
        << "the rejected number waits for the operator's void";
}

TEST_F(NfceCounter, SilentServiceIssuesOfflineAndTheQueueCatchesUp)
{
    const QString sale = closedSale({{arroz, 1, 25.0, 0}}, {25, 0, 0, 0, 0});
    // Stopped only after the sale is closed, so the failure falls on the transmission alone.
    service.kill();
    const size_t jobs = output.jobs.size();

    ASSERT_TRUE(runSequence(sale)) << dialogs.lastText().toStdString();

    EXPECT_EQ(sequence->last().outcome, Outcome::Contingency);
    EXPECT_EQ(pedNF(sale), "SIM");
    EXPECT_TRUE(dialogs.lastText().startsWith("A SEFAZ não respondeu: NFC-e emitida em contingência off-line."));
    EXPECT_EQ(output.jobs.size(), jobs + 1) << "the offline DANFE is printed at once";
    // Kept now because the queue below works on its own and the status of this very document is
    // checked after it.
    const int offline = sequence->last().documentId;
    // Emission type 9 is the NFC-e offline contingency. The first online attempt keeps its own
    // row, marked SUBSTITUIDA.
    EXPECT_EQ(db->scalar("SELECT tp_emis FROM nfce_documento WHERE id = :i", {{"i", offline}}).toInt(), 9);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento WHERE status = 'SUBSTITUIDA'"), 1);

    // The addresses were written in SetUp and are read again below, so the restarted service has
    // to answer where it did before.
    service.start();
    TransmissionSettings ts = readTransmissionSettings(db->settingsDir());
    CurlTransport transport(ts.tls);
    NfceSender queue(*dm, transport, ts, certificateSigner(db->settingsDir()), "fila", work.path());
    // One pass does two jobs: it gets the offline document authorised, and it voids the number of
    // the replaced online attempt, which counts as settled and ends as INUTILIZADA.
    const QueuePass pass = queue.enviarPendentes();
    EXPECT_EQ(pass.authorised, 1);
    EXPECT_EQ(pass.settled, 1);
    EXPECT_EQ(status(offline), "AUTORIZADA");
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento WHERE status = 'INUTILIZADA'"), 1);
    EXPECT_EQ(queue.estado().pendentes, 0);
}

} // namespace
} // namespace mercalo::test
