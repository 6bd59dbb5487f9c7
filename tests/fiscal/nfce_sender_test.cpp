// NFC-e transmission against the local authorisation service on loopback:
// authorisation, rejection, offline contingency and the queue, restarts,
// cancellation and voids. The documents are signed with the test certificate
// and checked by the service against the schema and the signature.
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_queue.h"
#include "fiscal/nfce/nfce_sender.h"
#include "nfce_mock_service.h"
#include "support/db_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace mercalo::test {
namespace {

using namespace mercalo::nfce;

// Stands for a program that dies right after the service received a call.
struct Killed {};
// Passes calls on and throws once the chosen one has been answered, so the service has recorded
// the call while the caller does not see the result. With posts = 2 the first call returns
// normally and the second throws.
class DyingTransport : public Transport {
public:
    DyingTransport(Transport& inner, int posts) : inner_(inner), left_(posts) {}
    TransportResult post(const QString& url, const QByteArray& body) override
    {
        TransportResult r = inner_.post(url, body);
        // Counting comes after the inner post; throwing before it would stand for a call that was
        // not sent. Once past zero the counter goes negative and later calls pass through.
        if (--left_ == 0)
            throw Killed{};
        return r;
    }

private:
    Transport& inner_;
    int left_;
};

// The program's own signer with the test certificate: the service checks what it signs.
XmlSigner testSigner()
{
    // Captures nothing and reads the PKCS#12 file on each call, so the signer does not depend on
    // the lifetime of the fixture.
    return [](const QByteArray& xml, const QString& id) {
        QFile f(TestPki::shared().clientP12());
        f.open(QIODevice::ReadOnly);
        return signElement(xml, id, f.readAll(), TestPki::p12Password());
    };
}

// An independent check by the xmlsec1 program: the digest and signature must match, and the
// certificate must lead to the test CA. Tests use it both ways, expecting false after a signed
// value was changed.
bool xmlsecVerifies(const QByteArray& xml, const QString& idElement)
{
    QTemporaryDir dir;
    QFile f(dir.path() + "/signed.xml");
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    // Closing flushes the file, so the other process reads the whole document.
    f.close();
    QProcess p;
    p.start("xmlsec1",
            {"--verify", "--trusted-pem", TestPki::shared().caPem(), "--id-attr:Id", idElement, f.fileName()});
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Checks against the procNFe schema, which describes the nfeProc wrapper holding both the signed
// document and its protocol, so it covers the form that is stored after authorisation.
bool validatesAsProc(const QByteArray& xml)
{
    QTemporaryDir dir;
    QFile f(dir.path() + "/proc.xml");
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    f.close();
    QProcess p;
    p.start("xmllint",
            {"--noout", "--schema", QStringLiteral(MERCALO_TEST_SOURCE_DIR) + "/resources/schema/nfe/procNFe_v4.00.xsd",
             f.fileName()});
    p.waitForFinished(30000);
    return p.exitCode() == 0;
}

// Gives each test a running service, a database and a lazily built sender. The service is a member
// and is started by its constructor, so its port is already known when SetUp() builds the URLs.
class NfceSendTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        // The service stamps its answers with the real time; the cancellation window counts from it.
        clock.set(QDateTime::currentDateTime());
        // The settings must be complete before the first sender() call, as makeSender() hands them
        // over when the sender is built.
        settings.tls = service.tls();
        for (Service s : {Service::Autorizacao, Service::StatusServico, Service::ConsultaProtocolo,
                          Service::RecepcaoEvento, Service::Inutilizacao})
            settings.urls.insert(s, service.url(s));
        service.setMode("ok");
        transport = std::make_unique<CurlTransport>(settings.tls);
    }

    // The worker name tells one counter from another when documents are claimed. The restart test
    // uses "caixa1" and "caixa2" to show that the second respects the claim of the first.
    std::unique_ptr<NfceSender> makeSender(Dm& d, Transport& t, const QString& worker = "caixa1")
    {
        return std::make_unique<NfceSender>(d, t, settings, testSigner(), worker, xmlDir.path());
    }
    // Built on first use and then kept. A test that wants other settings or another transport must
    // change them before its first call here, or build a separate sender with makeSender().
    NfceSender& sender()
    {
        if (!sender_)
            sender_ = makeSender(*dm, *transport);
        return *sender_;
    }

    // The sale starts closed with ped_NF 'NÃO'. Tests watch that column turn to 'SIM' once the
    // sale is authorised or issued offline, and stay as it is after a rejection.
    int insertSale(const QString& codigo)
    {
        db->exec("INSERT INTO pedidos (ped_codigo, ped_fechado, ped_NF) VALUES (:c, 'SIM', 'NÃO')", {{"c", codigo}});
        return 0;
    }
    // Stores the document in series 1, the default of makeFakeNfce(), so the row agrees with the
    // series inside the key. A document made with another series would not match its row.
    int insertDoc(const FakeNfce& f, const QString& sale, const QString& status = "PENDENTE")
    {
        db->exec(
            "INSERT INTO nfce_documento (cod_empresa, serie, numero, ped_codigo, chave, tp_emis, tp_amb, status, xml, "
            "emitido_em) VALUES (1, 1, :n, :p, :c, :t, 2, :st, :x, :agora)",
            {{"n", f.numero},
             {"p", sale},
             {"c", f.chave},
             {"t", f.tpEmis},
             {"st", status},
             {"x", QString::fromUtf8(f.xml)},
             {"agora", clock.now()}});
        // The new id is looked up by access key, so a test must not insert the same key twice.
        return db->scalar("SELECT id FROM nfce_documento WHERE chave = :c", {{"c", f.chave}}).toInt();
    }
    QString status(int id)
    {
        return db->scalar("SELECT status FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    }
    QString pedNF(const QString& sale)
    {
        return db->scalar("SELECT ped_NF FROM pedidos WHERE ped_codigo = :c", {{"c", sale}}).toString();
    }

    // The document layer's offline re-issue: a new number, emission 9; the old one is replaced.
    std::function<IssuedDocument()> reissue(int oldId, const QString& sale)
    {
        // The sender calls this only when it goes to contingency. It keeps a copy of the new
        // document in offline, so an empty offline.chave afterwards proves that no re-issue took
        // place. The lambda uses the fixture through this and must not outlive it.
        return [this, oldId, sale] {
            const FakeNfce f = makeFakeNfce(nextNumber++, 9);
            offline = f;
            const int id = insertDoc(f, sale);
            markStatus(*dm, oldId, "SUBSTITUIDA");
            IssuedDocument d;
            d.id = id;
            d.accessKey = f.chave;
            d.signedXml = f.xml;
            d.emission = Emission::OfflineContingency;
            return d;
        };
    }

    MockNfceService service;
    TransmissionSettings settings;
    std::unique_ptr<CurlTransport> transport;
    QTemporaryDir xmlDir;
    std::unique_ptr<NfceSender> sender_;
    // Re-issued documents are numbered from 100 up, clear of the small numbers the tests give to
    // their own documents.
    int nextNumber = 100;
    FakeNfce offline;
};

// The key named by a "duplicate" rejection, also when the emitter's CNPJ has letters.
TEST(NfceDuplicate, KeyOfTheRejection)
{
    // In the second text the letters stay inside the 14 characters of the CNPJ, 12ABC34501DE35,
    // and a space follows the colon. The third has 50 characters where a key has 44, and an empty
    // result is expected, as when the text names no key.
    const struct {
        const char* xMotivo;
        const char* key;
    } cases[] = {
        {"Rejeicao: Duplicidade de NF-e [chNFe:35240312345678000195650010000000011123456789]",
         "35240312345678000195650010000000011123456789"},
        {"Rejeicao: Duplicidade de NF-e [chNFe: 35240312ABC34501DE35650010000000011123456789]",
         "35240312ABC34501DE35650010000000011123456789"},
        {"Rejeicao: Duplicidade de NF-e [chNFe:352403ABCDEFGHIJKLMNOPQRSTUV0010000000011123456789]", ""},
        {"Rejeicao: Duplicidade de NF-e", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chaveDaDuplicidade(QString::fromLatin1(c.xMotivo)), QString::fromLatin1(c.key)) << c.xMotivo;
}

TEST_F(NfceSendTest, AuthorisedSaleKeepsTheProcessedXmlInTheDatabaseAndTheDatedFolder)
{
    insertSale("24031509050703");
    const FakeNfce f = makeFakeNfce(1, 1);
    const int id = insertDoc(f, "24031509050703");

    // The re-issue callback throws, so a wrong turn into contingency would show up as an exception
    // instead of passing as an offline sale.
    const SendResult r = sender().autorizar(id, []() -> IssuedDocument { throw NfceError("não deveria"); });

    ASSERT_EQ(r.outcome, Outcome::Authorised) << r.message.toStdString();
    EXPECT_EQ(r.cStat, 100);
    EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
    EXPECT_EQ(status(id), "AUTORIZADA");
    EXPECT_EQ(pedNF("24031509050703"), "SIM");
    EXPECT_EQ(service.authorisations(f.chave), 1);
    // The row is read directly to see what was committed: protocol, processed XML and the released
    // claim, not just what the sender reported.
    QSqlQuery row = db->exec(
        "SELECT protocolo, xml_autorizado, c_stat, reservado_por FROM nfce_documento WHERE id = :i", {{"i", id}});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), r.nProt);
    EXPECT_FALSE(r.nProt.isEmpty());
    EXPECT_TRUE(row.value(3).isNull()) << "the claim is released";
    const QByteArray proc = row.value(1).toString().toUtf8();
    EXPECT_TRUE(proc.contains("<nfeProc") && proc.contains("<protNFe") && proc.contains("<cStat>100</cStat>"));
    EXPECT_TRUE(validatesAsProc(proc)) << proc.left(400).toStdString();
    // The quotes keep the letters of the folder name from being read as date fields, such as the
    // "d". On 15 March 2024 the path would be /Autorizadas/2024/03/ followed by the key.
    QFile file(xmlDir.path() + clock.today().toString("/'Autorizadas'/yyyy/MM/") + f.chave + "-procNFe.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_EQ(file.readAll(), proc);
}

TEST_F(NfceSendTest, ItemsWithoutTheIbsCbsGroupAreRefusedFromEachRegimesDate)
{
    // Rows come in pairs around each start date: CRT 3 is refused from 5 January 2026 and CRT 1
    // from 4 January 2027. The last two rows depend on the items: with the group on the first item
    // only, the refusal names item 2, and with it on two items the document passes.
    const struct {
        const char* crt;
        const char* dhEmi;
        int itemsWithGroup; // the first n items carry IBSCBS
        int cStat;
        const char* xMotivo;
    } cases[] = {
        {"3", "2026-01-04T23:59:00-03:00", 0, 100, "Autorizado o uso da NF-e"},
        {"3", "2026-01-05T08:00:00-03:00", 0, 1115, "Rejeição: IBS/CBS não informado [nItem: 1]"},
        {"1", "2027-01-03T18:00:00-03:00", 0, 100, "Autorizado o uso da NF-e"},
        {"1", "2027-01-04T08:00:00-03:00", 0, 1115, "Rejeição: IBS/CBS não informado [nItem: 1]"},
        {"4", "2027-01-05T10:00:00-03:00", 1, 1115, "Rejeição: IBS/CBS não informado [nItem: 2]"},
        {"2", "2027-01-05T10:00:00-03:00", 2, 100, "Autorizado o uso da NF-e"},
    };
    int numero = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("CRT ") + c.crt + " " + c.dhEmi);
        FakeNfce f = makeFakeNfce(numero++, 1);
        QByteArray x = f.xml;
        // These are literal replacements. They take effect only while the model holds CRT 3 and
        // exactly this issue time; with another model the text would stay unchanged and the row
        // would test the wrong case.
        x.replace("<CRT>3</CRT>", QByteArray("<CRT>") + c.crt + "</CRT>");
        x.replace("2018-10-01T07:28:14-04:00", c.dhEmi);
        qsizetype at = 0;
        for (int i = 0; i < c.itemsWithGroup; ++i) {
            // Finds the closing tag of the next item and puts the group in front of it. The
            // insertion pushes that tag to the right, so it is searched again and passed by one
            // character; otherwise the next round would find the same item.
            at = x.indexOf("</imposto>", at);
            ASSERT_GT(at, 0);
            x.insert(at, "<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib></IBSCBS>");
            at = x.indexOf("</imposto>", at) + 1;
        }
        // The edits changed signed content, so the document is signed again. The Id and the key
        // stay as they were, which is why f.chave still finds it in the service.
        f.xml = signWithTestKey(x, QStringLiteral("infNFe"));
        const int id = insertDoc(f, "");
        const SendResult r = sender().autorizar(id, reissue(id, ""));
        EXPECT_EQ(r.cStat, c.cStat) << r.message.toStdString();
        if (c.cStat != 100) {
            EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.xMotivo))) << r.message.toStdString();
        }
        // A refused document must leave no authorisation behind, so the count is 0 for code 1115
        // and 1 for code 100.
        EXPECT_EQ(service.authorisations(f.chave), c.cStat == 100 ? 1 : 0);
    }
}

TEST_F(NfceSendTest, RejectedSaleIsKeptForTheOperatorAndARetryIsAuthorised)
{
    insertSale("24031509050703");
    const FakeNfce first = makeFakeNfce(1, 1);
    const int id = insertDoc(first, "24031509050703");
    service.setMode("reject", 778, "Rejeição: Informado NCM inexistente");

    // A working re-issue is passed on purpose: the later check on offline.chave means something
    // only if contingency was possible.
    const SendResult r = sender().autorizar(id, reissue(id, "24031509050703"));

    EXPECT_EQ(r.outcome, Outcome::Rejected);
    EXPECT_EQ(r.cStat, 778);
    EXPECT_TRUE(r.message.contains("778 - Rejeição: Informado NCM inexistente")) << r.message.toStdString();
    EXPECT_EQ(status(id), "REJEITADA");
    EXPECT_EQ(pedNF("24031509050703"), "NÃO");
    EXPECT_EQ(sender().estado().rejeitadas, 1);
    EXPECT_EQ(offline.chave, QString()) << "a rejection is no reason for contingency";

    // The sale corrected and issued again with the next number.
    service.setMode("ok");
    // The corrected sale takes a new number, so its key differs from the rejected one and the two
    // can be counted apart in the service.
    const FakeNfce second = makeFakeNfce(2, 1);
    const int id2 = insertDoc(second, "24031509050703");
    const SendResult again = sender().autorizar(id2, reissue(id2, "24031509050703"));
    EXPECT_EQ(again.outcome, Outcome::Authorised) << again.message.toStdString();
    EXPECT_EQ(pedNF("24031509050703"), "SIM");
    EXPECT_EQ(service.authorisations(first.chave), 0);
    EXPECT_EQ(service.authorisations(second.chave), 1);
}

TEST_F(NfceSendTest, ADocumentTheSchemaRefusesIsRejectedNotQueued)
{
    const FakeNfce f = makeFakeNfce(1, 1);
    QByteArray broken = f.xml;
    broken.replace("<mod>65</mod>", "<mod>99</mod>"); // out of the schema; the signature breaks too
    FakeNfce bad = f;
    bad.xml = broken;
    const int id = insertDoc(bad, "");

    // The document is wrong in itself and sending it again would not help, so it must end as
    // rejected and not wait in the queue.
    const SendResult r = sender().autorizar(id, reissue(id, ""));

    EXPECT_EQ(r.outcome, Outcome::Rejected);
    EXPECT_EQ(r.cStat, 225);
    EXPECT_EQ(status(id), "REJEITADA");
}

// No answer from the service, three ways: the sale is issued offline at once,
// the queue sends it when the service is back and settles the replaced one.
struct Outage {
    const char* name;
    const char* mode; // service mode during the sale; "down": the process is killed
    bool arrived;     // the normal emission reached the service and was authorised
    int cStat = 0;    // answer of a "reject" mode
};

// GoogleTest finds this overload by the argument's namespace and prints the name of the case in
// place of the raw bytes of the struct.
void PrintTo(const Outage& o, std::ostream* os)
{
    *os << o.name;
}

class NfceOutageTest : public NfceSendTest, public ::testing::WithParamInterface<Outage> {};

TEST_P(NfceOutageTest, SaleGoesOfflineAndTheQueueSettlesEverythingOnce)
{
    const Outage o = GetParam();
    // The client gives up after 1.5 seconds while the "timeout" mode holds the call for 4, so that
    // case ends on the client's side. The transport is rebuilt to take the new limit, and both
    // happen before the first sender() call.
    settings.tls.timeoutMs = 1500;
    transport = std::make_unique<CurlTransport>(settings.tls);
    insertSale("24031509050703");
    const FakeNfce normal = makeFakeNfce(1, 1);
    const int id = insertDoc(normal, "24031509050703");
    if (QString(o.mode) == "down")
        service.kill();
    else
        service.setMode(o.mode, o.cStat, {}, 4);

    const SendResult r = sender().autorizar(id, reissue(id, "24031509050703"));

    ASSERT_EQ(r.outcome, Outcome::Contingency) << r.message.toStdString();
    EXPECT_TRUE(r.message.startsWith("O serviço da SEFAZ não respondeu")) << r.message.toStdString();
    // Only the two "reject" cases carry a code. They count as an outage, but the operator still
    // sees which answer came.
    if (o.cStat) {
        EXPECT_TRUE(r.message.contains(QString::number(o.cStat))) << r.message.toStdString();
    }
    EXPECT_EQ(r.chave, offline.chave);
    EXPECT_EQ(r.xml, offline.xml) << "the offline document is what the DANFE prints";
    EXPECT_EQ(pedNF("24031509050703"), "SIM");
    EXPECT_EQ(status(id), "SUBSTITUIDA");
    EXPECT_EQ(status(r.documentId), "PENDENTE");
    // Two, because the replaced document counts as well as the offline one: it must still be found
    // out whether it reached the service.
    EXPECT_EQ(sender().estado().pendentes, 2);
    EXPECT_EQ(queueCaption(sender().estado()), "Contingência: 2 NFC-e pendente(s)");

    // Still silent: the pass leaves everything pending and backs off.
    if (QString(o.mode) == "timeout") {
        // The first pass meets silence and sets a delay, so the second, at the same clock time,
        // finds nothing due. The clock then moves 60 seconds to get past that delay. The other
        // cases have had no failed pass and need no such step.
        const QueuePass silent = sender().enviarPendentes();
        EXPECT_TRUE(silent.offline);
        EXPECT_EQ(sender().estado().pendentes, 2);
        EXPECT_EQ(sender().enviarPendentes().authorised, 0) << "backing off: not due yet";
        clock.advanceSeconds(60);
    }

    // A killed service comes back on its old port, so the URLs stored in the settings still lead
    // to it.
    service.start();
    service.setMode("ok");
    const QueuePass pass = sender().enviarPendentes();

    EXPECT_FALSE(pass.offline);
    // Only the offline document counts as authorised. The replaced one is counted under settled,
    // whether it ends cancelled or voided.
    EXPECT_EQ(pass.authorised, 1);
    EXPECT_EQ(pass.settled, 1);
    EXPECT_EQ(status(r.documentId), "AUTORIZADA");
    EXPECT_EQ(service.authorisations(offline.chave), 1);
    // Only the "drop" case authorises the normal document before the answer is lost. In the other
    // four the service has no record of it, so its number is voided.
    EXPECT_EQ(service.authorisations(normal.chave), o.arrived ? 1 : 0);
    if (o.arrived) {
        // It got there after all: cancelled, so the sale has one valid document.
        EXPECT_EQ(status(id), "CANCELADA");
        EXPECT_TRUE(service.cancelled(normal.chave));
    } else {
        // Number 1 was used by no valid document, so it is voided as a range of one, from 1 to 1,
        // in a single row.
        EXPECT_EQ(status(id), "INUTILIZADA");
        EXPECT_EQ(
            db->scalar("SELECT COUNT(*) FROM nfce_inutilizacao WHERE numero_inicial = 1 AND numero_final = 1").toInt(),
            1);
    }
    EXPECT_EQ(sender().estado().pendentes, 0);
    EXPECT_EQ(queueCaption(sender().estado()), "");
    // Settling must be final: another pass makes no call at all, not even a query.
    const int calls = service.requests().size();
    sender().enviarPendentes();
    EXPECT_EQ(service.requests().size(), calls) << "nothing left to send";
}

// 108 and 105 arrive as proper answers and still lead to contingency, while 778 in the rejection
// test does not. The last argument names each case in the test output.
INSTANTIATE_TEST_SUITE_P(Ways, NfceOutageTest,
                         ::testing::Values(Outage{"timeout", "timeout", false}, Outage{"dropped", "drop", true},
                                           Outage{"down", "down", false}, Outage{"paralysed", "reject", false, 108},
                                           Outage{"processing", "reject", false, 105}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NfceSendTest, DocumentsOfAKilledProgramAreSentExactlyOnceAfterRestart)
{
    QList<FakeNfce> docs;
    QList<int> ids;
    for (int n = 1; n <= 3; ++n) {
        // Emission 9 documents wait as PENDENTE, so enviarPendentes() picks them up without a sale
        // being sent first.
        docs << makeFakeNfce(n, 9);
        ids << insertDoc(docs.last(), "");
    }
    {
        // First program: dies right after the service received the second document.
        Dm first(dialogs, clock, db->settingsDir(), "primeiro");
        // The exception comes after the second post: the first document is finished, the second is
        // authorised in the service but still pending here, and the third has not been sent.
        DyingTransport dying(*transport, 2);
        auto s = makeSender(first, dying, "caixa1");
        EXPECT_THROW(s->enviarPendentes(), Killed);
    }
    EXPECT_EQ(service.authorisations(docs[1].chave), 1);
    EXPECT_EQ(status(ids[0]), "AUTORIZADA");
    EXPECT_EQ(status(ids[1]), "PENDENTE");

    // A new Dm and another worker name stand for a fresh program. It knows about the earlier one
    // only through the shared database.
    Dm second(dialogs, clock, db->settingsDir(), "segundo");
    auto restarted = makeSender(second, *transport, "caixa2");
    // The dead program's claim still stands: another counter leaves that document alone.
    EXPECT_EQ(restarted->enviarPendentes().authorised, 1);
    EXPECT_EQ(status(ids[1]), "PENDENTE");
    EXPECT_EQ(service.authorisations(docs[2].chave), 1);

    // One second past the claim's lifetime, so the claim of the dead program no longer holds and
    // the second document may be taken over.
    clock.advanceSeconds(NfceSender::kClaimSeconds + 1);
    const QueuePass pass = restarted->enviarPendentes();
    EXPECT_EQ(pass.authorised, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(status(ids[i]), "AUTORIZADA") << i;
        // A count of 1 for the second document shows that the take-over did not authorise it
        // again.
        EXPECT_EQ(service.authorisations(docs[i].chave), 1) << i;
    }
    // The lost answer came back as a duplicity; the protocol was fetched, not a second authorisation.
    EXPECT_EQ(service.requestCount("NFeConsultaProtocolo4"), 1);
    EXPECT_EQ(db->scalar("SELECT protocolo FROM nfce_documento WHERE id = :i", {{"i", ids[1]}}).toString().size(), 15);
    EXPECT_TRUE(validatesAsProc(
        db->scalar("SELECT xml_autorizado FROM nfce_documento WHERE id = :i", {{"i", ids[1]}}).toString().toUtf8()));
}

TEST_F(NfceSendTest, CancellationInsideTheWindowOnlyAndWithAJustification)
{
    const FakeNfce f = makeFakeNfce(1, 1);
    const int id = insertDoc(f, "");
    ASSERT_EQ(sender().autorizar(id, reissue(id, "")).outcome, Outcome::Authorised);
    const int calls = service.requests().size();

    // The text has 5 characters, under the minimum of 15. The check comes before any call, as the
    // unchanged request count below confirms.
    const SendResult curta = sender().cancelar(id, "curta");
    EXPECT_EQ(curta.outcome, Outcome::Failed);
    EXPECT_EQ(curta.message, "A justificativa do cancelamento deve ter de 15 a 255 caracteres.");

    // Moves the clock 31 minutes on, past the cancellation window. The document stays authorised,
    // because the refusal is made locally.
    clock.advanceSeconds(31 * 60);
    const SendResult tarde = sender().cancelar(id, "Cliente desistiu da compra");
    EXPECT_EQ(tarde.outcome, Outcome::Failed);
    EXPECT_TRUE(tarde.message.startsWith("Prazo de cancelamento esgotado")) << tarde.message.toStdString();
    EXPECT_EQ(service.requests().size(), calls) << "refused before sending";
    EXPECT_EQ(status(id), "AUTORIZADA");

    // Going back 30 minutes leaves the clock one minute after the authorisation, inside the
    // window, so the same request now passes.
    clock.advanceSeconds(-30 * 60);
    const SendResult ok = sender().cancelar(id, "Cliente desistiu da compra");
    ASSERT_EQ(ok.outcome, Outcome::Authorised) << ok.message.toStdString();
    EXPECT_EQ(ok.cStat, 135);
    EXPECT_EQ(status(id), "CANCELADA");
    EXPECT_TRUE(service.cancelled(f.chave));
    // The stored event must hold both halves, the request (tpEvento 110111) and the service's
    // answer (135), as proof of the cancellation.
    const QString evento = db->scalar("SELECT xml_evento FROM nfce_documento WHERE id = :i", {{"i", id}}).toString();
    EXPECT_TRUE(evento.contains("<procEventoNFe") && evento.contains("<tpEvento>110111</tpEvento>")
                && evento.contains("<cStat>135</cStat>"));

    // The justification and the time are still good here, so the refusal can only come from the
    // document's state, which the message names.
    const SendResult twice = sender().cancelar(id, "Cliente desistiu da compra");
    EXPECT_EQ(twice.outcome, Outcome::Failed);
    EXPECT_TRUE(twice.message.contains("CANCELADA"));
}

TEST_F(NfceSendTest, VoidOfAGapButNeverOfAUsedNumber)
{
    // Authorises 1, 2 and 4, which leaves 3 as the only gap.
    for (int n : {1, 2, 4}) {
        const FakeNfce f = makeFakeNfce(n, 1);
        const int id = insertDoc(f, "");
        ASSERT_EQ(sender().autorizar(id, reissue(id, "")).outcome, Outcome::Authorised);
    }
    const QString cnpj = "33657677000156";
    const QString just = "Falha na sequencia de numeracao";

    // The range 2 to 3 contains the used number 2, so the whole range is refused and number 3 is
    // not voided on the side. No request goes out.
    const SendResult usado = sender().inutilizar(1, cnpj, 1, 2, 3, just);
    EXPECT_EQ(usado.outcome, Outcome::Failed);
    EXPECT_TRUE(usado.message.startsWith("O número 2 da série 1 já tem NFC-e emitida")) << usado.message.toStdString();
    EXPECT_EQ(service.requestCount("NFeInutilizacao4"), 0);

    const SendResult r = sender().inutilizar(1, cnpj, 1, 3, 3, just);
    ASSERT_EQ(r.outcome, Outcome::Authorised) << r.message.toStdString();
    EXPECT_EQ(r.cStat, 102);
    // Reads the only row: the refused attempt must have left none, which the last q.next()
    // confirms.
    QSqlQuery q = db->exec("SELECT numero_inicial, numero_final, n_prot, xml FROM nfce_inutilizacao");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toInt(), 3);
    EXPECT_EQ(q.value(2).toString(), r.nProt);
    EXPECT_TRUE(q.value(3).toString().contains("<procInutNFe"));
    EXPECT_FALSE(q.next());

    // This time the request does reach the service, which answers 256. The outcome is therefore
    // Rejected and not Failed, as in the local refusal above.
    const SendResult again = sender().inutilizar(1, cnpj, 1, 3, 3, just);
    EXPECT_EQ(again.outcome, Outcome::Rejected);
    EXPECT_EQ(again.cStat, 256);
}

TEST_F(NfceSendTest, ServiceStatusAndTransportFailuresThatAreNoOutage)
{
    EXPECT_EQ(sender().statusServico().cStat, 107);

    // A server the configured authorities do not vouch for is refused, never treated as offline.
    TlsSettings untrusted = settings.tls;
    untrusted.caFile = QString();
    CurlTransport noCa(untrusted);
    // Posts through the transport directly, without a sender, to see the raw status before it is
    // turned into an outcome.
    const TransportResult r1 =
        noCa.post(service.url(Service::StatusServico), soapEnvelope(Service::StatusServico, consStatServ(2, 35)));
    EXPECT_EQ(r1.status, TransportStatus::TlsError) << r1.error.toStdString();
    EXPECT_FALSE(r1.unreachable());

    // Without the company's certificate the service closes the handshake…
    TlsSettings anonymous = settings.tls;
    anonymous.pkcs12.clear();
    CurlTransport noCert(anonymous);
    EXPECT_NE(
        noCert.post(service.url(Service::StatusServico), soapEnvelope(Service::StatusServico, consStatServ(2, 35)))
            .status,
        TransportStatus::Ok);
    // …so the sender does not even try: a missing certificate is no reason for contingency.
    settings.tls = anonymous;
    const FakeNfce f = makeFakeNfce(1, 1);
    const int id = insertDoc(f, "");
    const int calls = service.requests().size();
    // The fixture's sender was already built by the status call above with the full settings, so a
    // new one is needed to see the settings without a certificate.
    const SendResult r = makeSender(*dm, noCert)->autorizar(id, reissue(id, ""));
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.message, "Certificado digital da empresa não configurado.");
    EXPECT_EQ(service.requests().size(), calls);
    EXPECT_EQ(status(id), "REJEITADA");
}

// A queue pass that cannot build its sender says why, and sends nothing.
TEST_F(NfceSendTest, QueuePassWithoutACertificateShowsItsError)
{
    const FakeNfce f = makeFakeNfce(1, 9);
    const int id = insertDoc(f, "");
    const QString missing = xmlDir.filePath("nao-existe.pfx");
    // A certificate that is not configured and one that cannot be read give different messages;
    // the second also names the file so that the user can find it.
    const struct {
        QString certificado;
        QString erro;
    } cases[] = {
        {QString(), QStringLiteral("Certificado digital da empresa não configurado.")},
        {missing, QStringLiteral("Não foi possível ler o certificado digital ") + missing},
    };
    const int calls = service.requests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.erro.toStdString());
        NfceSettings conf;
        conf.certificatePath = c.certificado;
        // The settings are saved to disk because the pass and the signer are given only the
        // settings folder.
        ASSERT_TRUE(saveNfceSettings(db->settingsDir(), conf));
        NfceQueue queue(makeQueuePass(clock, db->settingsDir(), "caixa-teste", certificateSigner(db->settingsDir())),
                        60000);
        // The spy is attached before runNow(), so the signal of a quick pass is not missed.
        QSignalSpy passes(&queue, &NfceQueue::changed);
        queue.runNow();
        ASSERT_TRUE(passes.wait(30000));
        EXPECT_EQ(queue.last().error, c.erro);
        // The caption shows the pending count as well, so that count has to be available even when
        // the pass fails before it has a sender.
        EXPECT_EQ(queueStatusCaption(queue.last()), "Contingência: 1 NFC-e pendente(s) | NFC-e: " + c.erro);
    }
    EXPECT_EQ(service.requests().size(), calls);
    EXPECT_EQ(status(id), "PENDENTE");
}

// While the service stays silent each retry waits twice the one before, up to ten minutes.
TEST_F(NfceSendTest, RetryDelayDoublesUpToItsCap)
{
    // The first wait equals this interval. Doubling gives 40, 80, 160 and 320; the next would be
    // 640 and is cut to 600, where it stays.
    settings.intervaloFilaSegundos = 40;
    // A fixed time is fine here: the service is down, so no answer carries a real time to compare
    // with.
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    const int id = insertDoc(makeFakeNfce(1, 9), "");
    service.kill();
    const auto next = [&] {
        return db->scalar("SELECT proxima_tentativa FROM nfce_documento WHERE id = :i", {{"i", id}}).toDateTime();
    };
    for (const int wait : {40, 80, 160, 320, 600, 600}) {
        SCOPED_TRACE(wait);
        EXPECT_TRUE(sender().enviarPendentes().offline);
        const QDateTime due = next();
        EXPECT_EQ(clock.now().secsTo(due), wait);
        // Not a second early.
        clock.set(due.addSecs(-1));
        // One second before it is due, the document must be skipped altogether: the attempt count
        // does not move and the pass does not report an outage, because it tried nothing.
        const int tries = db->scalar("SELECT tentativas FROM nfce_documento WHERE id = :i", {{"i", id}}).toInt();
        EXPECT_FALSE(sender().enviarPendentes().offline);
        EXPECT_EQ(db->scalar("SELECT tentativas FROM nfce_documento WHERE id = :i", {{"i", id}}).toInt(), tries);
        // Going exactly to the due time starts the next round, so the loop also shows that the
        // document is sent at that second and not later.
        clock.set(due);
    }
    EXPECT_EQ(status(id), "PENDENTE");
}

TEST(NfceSignature, EventsAndVoidsCarryAValidSignatureThatBreaksWhenTouched)
{
    // The justification holds characters that could go wrong: "&" must be escaped, the quotes may
    // stay, and "%1" must come through untouched although QString::arg() would treat it as a place
    // marker.
    const QByteArray inut = inutNFe(2, 35, 2024, "33657677000156", 1, 3, 5, "Falha na sequencia & \"numeracao\" 100%1");
    const QByteArray signedInut = testSigner()(inut, "infInut");
    EXPECT_TRUE(signedInut.contains("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
    EXPECT_TRUE(signedInut.trimmed().endsWith("</Signature></inutNFe>"));
    EXPECT_TRUE(signedInut.contains("<xJust>Falha na sequencia &amp; \"numeracao\" 100%1</xJust>"));
    // The Id is put together from fixed-width parts: 35, year 24, the CNPJ, model 65, series 001,
    // then 000000003 and 000000005.
    EXPECT_TRUE(signedInut.contains("<infInut Id=\"ID35243365767700015665001000000003000000005\">"));
    EXPECT_TRUE(xmlsecVerifies(signedInut, "infInut")) << signedInut.toStdString();
    QByteArray touched = signedInut;
    // One changed digit must break the digest. This also shows that xmlsecVerifies() can fail, so
    // the positive checks carry weight.
    touched.replace("<nNFFin>5</nNFFin>", "<nNFFin>6</nNFFin>");
    EXPECT_FALSE(xmlsecVerifies(touched, "infInut"));

    const QByteArray evento = eventoCancelamento(2, 35, "33657677000156", QString(44, '1'), "2024-03-15T09:05:07-03:00",
                                                 "135240000000001", "Cliente desistiu da compra 50%1");
    // The event Id is the type 110111, the 44-character key and the sequence 01. Forty-four ones
    // serve as a key that is easy to recognise.
    EXPECT_TRUE(evento.contains("<infEvento Id=\"ID110111" + QByteArray(44, '1') + "01\">"));
    EXPECT_TRUE(evento.contains("<xJust>Cliente desistiu da compra 50%1</xJust>"));
    EXPECT_TRUE(xmlsecVerifies(testSigner()(evento, "infEvento"), "infEvento"));

    // Bad certificate data and an element that is not in the document must both throw; an unsigned
    // result handed back quietly would go on to be sent.
    EXPECT_THROW(signElement(inut, "infInut", "not a certificate", "1234"), NfceError);
    EXPECT_THROW(testSigner()(inut, "infEvento"), NfceError);
}

TEST(NfceAnswer, ReadsAnswersWhateverThePrefixes)
{
    // Uses a different prefix for the envelope, the result and the answer. It also has two codes,
    // 104 for the batch and 100 for the document, which the parser must keep apart.
    const QByteArray soap =
        "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
        "<w:nfeResultMsg xmlns:w=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">"
        "<n:retEnviNFe xmlns:n=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><n:cStat>104</n:cStat>"
        "<n:xMotivo>Lote processado</n:xMotivo><n:protNFe "
        "versao=\"4.00\"><n:infProt><n:chNFe>35240311222333000181650010000000011000000010</n:chNFe>"
        "<n:dhRecbto>2024-03-15T09:05:10-03:00</n:dhRecbto><n:nProt>135240000000001</n:nProt><n:cStat>100</n:cStat>"
        "<n:xMotivo>Autorizado o uso da NF-e</n:xMotivo></n:infProt></n:protNFe></n:retEnviNFe></w:nfeResultMsg>"
        "</env:Body></env:Envelope>";
    const ServiceAnswer a = parseAnswer(soap);
    ASSERT_TRUE(a.valid) << a.error.toStdString();
    EXPECT_EQ(a.cStat, 104);
    EXPECT_EQ(a.protCStat, 100);
    EXPECT_EQ(a.nProt, "135240000000001");
    EXPECT_EQ(a.protDhRecbto, "2024-03-15T09:05:10-03:00");
    // The protocol is handed back without its "n:" prefix, in the plain form that the processed
    // document wraps.
    EXPECT_TRUE(a.protXml.startsWith("<protNFe versao=\"4.00\"><infProt>")) << a.protXml.toStdString();
    EXPECT_TRUE(a.protXml.endsWith("</protNFe>"));

    struct Bad {
        const char* body;
    };
    // Covers an empty body, a well-formed page that is no answer, a document type with an external
    // entity and a message cut off in the middle. None may pass as valid, and each must explain
    // itself in error.
    for (const Bad& b :
         {Bad{""}, Bad{"<html><body>Proxy error</body></html>"},
          Bad{"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"},
          Bad{"<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><retEnviNFe><cSt"}}) {
        const ServiceAnswer bad = parseAnswer(b.body);
        EXPECT_FALSE(bad.valid) << b.body;
        EXPECT_FALSE(bad.error.isEmpty()) << b.body;
    }
}

TEST_F(NfceSendTest, QueuePassesRunOnTheQueueThreadOneAtATime)
{
    const FakeNfce f = makeFakeNfce(1, 9);
    insertDoc(f, "");
    const QThread* ui = QThread::currentThread();
    // Atomic because the pass runs on the queue's thread while the test reads the count on its
    // own.
    std::atomic<int> onUiThread{0};
    // The pass opens its own link, as the production pass does.
    struct Own {
        std::unique_ptr<Dm> dm;
        std::unique_ptr<NfceSender> sender;
    };
    // Held by a shared pointer, so copies of the lambda work on the same link and sender.
    auto own = std::make_shared<Own>();
    NfceQueue queue(
        [this, ui, own, &onUiThread] {
            if (QThread::currentThread() == ui)
                ++onUiThread;
            // Opened inside the pass and not beforehand, because a Qt database connection may be
            // used only from the thread that created it. Later passes use it again.
            if (!own->dm) {
                own->dm = std::make_unique<Dm>(dialogs, clock, db->settingsDir(), "fila_teste");
                own->sender = makeSender(*own->dm, *transport);
            }
            QueueStatus st;
            st.offline = own->sender->enviarPendentes().offline;
            st.state = own->sender->estado();
            return st;
        },
        60000);
    QSignalSpy spy(&queue, &NfceQueue::changed);
    service.kill();
    queue.runNow();
    EXPECT_TRUE(queue.running());
    // The second call must not line up another pass; the signal count of 2 at the end, one for
    // each finished pass, would otherwise be higher.
    queue.runNow(); // one under way already
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_FALSE(queue.running());
    EXPECT_TRUE(queue.last().offline);
    EXPECT_EQ(queue.last().state.pendentes, 1);
    service.start();
    // Ten minutes is the longest retry delay, so the document is due whatever wait the failed pass
    // had set.
    clock.advanceSeconds(600);
    queue.runNow();
    ASSERT_TRUE(spy.wait(30000));
    EXPECT_FALSE(queue.last().offline);
    EXPECT_EQ(queue.last().state.pendentes, 0);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(onUiThread, 0);
    EXPECT_EQ(service.authorisations(f.chave), 1);
}

} // namespace
} // namespace mercalo::test
