/*
 * Runs the Python authorisation service as a child process and talks to it through files in a
 * temporary state folder: the mode goes in as JSON, while the port, the authorised documents and
 * the request log are read back. The certificates come from one test PKI built on first use, which
 * the service, the TLS settings and the signing helper share. The port is kept across a stop, so
 * URLs built earlier stay good after a restart. Sample documents are made by rewriting fields of a
 * model XML and then signing it with the external xmlsec1 program.
 */
#include "nfce_mock_service.h"

#include "fiscal/nfce/nfce_document.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace mercalo::test {
namespace {

const QString kSource = QStringLiteral(MERCALO_TEST_SOURCE_DIR);

// A missing or unreadable file gives the same empty array as an empty one. start() relies on this
// while it polls for the port file, and state() and requests() turn it into an empty result.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// Returns an empty string on success. On failure the program name is appended to its output, so
// the text is not empty even when the program printed nothing.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput()) + " (" + program + ")";
    return {};
}

} // namespace

const TestPki& TestPki::shared()
{
    // Function-local statics are initialised once, on the first call. The folder is declared first
    // so that it exists when the script fills it.
    static QTemporaryDir dir;
    static TestPki pki = [] {
        TestPki p{dir.path() + "/pki"};
        const QString err = run("bash", {kSource + "/tools/nfce_mock/make_test_pki.sh", p.dir, p12Password()});
        if (!err.isEmpty())
            ADD_FAILURE() << "test PKI: " << err.toStdString();
        return p;
    }();
    return pki;
}

MockNfceService::MockNfceService()
{
    // QFile does not create folders, so the state folder must exist before the service starts or
    // setMode() writes to it.
    QDir().mkpath(dir_.path() + "/state");
    start();
}

MockNfceService::~MockNfceService()
{
    kill();
}

void MockNfceService::start()
{
    // Makes a call on a running service harmless; the outage test calls start() whether or not it
    // killed the process.
    if (running())
        return;
    const TestPki& pki = TestPki::shared();
    // A port file left by an earlier run would end the wait below before the new process listens.
    QFile::remove(dir_.path() + "/state/port");
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_->start("python3", {kSource + "/tools/nfce_mock/nfce_mock.py", "--state", dir_.path() + "/state", "--cert",
                             pki.dir + "/server.pem", "--key", pki.dir + "/server.key", "--ca", pki.caPem(), "--port",
                             QString::number(port_), "--schema", kSource + "/resources/schema/nfe/nfe_v4.00.xsd"});
    QByteArray p;
    // The service writes its port once it listens.
    (void)QTest::qWaitFor(
        [&] {
            // The wait ends when the port text appears, when the process exits or after ten
            // seconds, so a service that dies at once does not cost the full time.
            p = readAll(dir_.path() + "/state/port");
            return !p.isEmpty() || proc_->state() == QProcess::NotRunning;
        },
        10000);
    if (!p.isEmpty()) {
        port_ = p.toInt();
        return;
    }
    ADD_FAILURE() << "the local NFC-e service did not start";
}

void MockNfceService::kill()
{
    if (!proc_)
        return;
    // Waits for the process to end before dropping it, so that a following start() can ask for the
    // same port.
    proc_->kill();
    proc_->waitForFinished(5000);
    proc_.reset();
}

bool MockNfceService::running() const
{
    return proc_ && proc_->state() == QProcess::Running;
}

void MockNfceService::setMode(const QString& mode, int cStat, const QString& xMotivo, int seconds)
{
    // A zero cStat and an empty xMotivo are left out of the JSON instead of being written as empty
    // values.
    QJsonObject o{{"mode", mode}, {"seconds", seconds}};
    if (cStat)
        o.insert("cStat", cStat);
    if (!xMotivo.isEmpty())
        o.insert("xMotivo", xMotivo);
    // The JSON is completed under another name and then renamed, so the service does not read half
    // a file. The old file goes first because QFile::rename does not overwrite.
    writeAll(dir_.path() + "/state/mode.json.tmp", QJsonDocument(o).toJson());
    QFile::remove(dir_.path() + "/state/mode.json");
    QFile::rename(dir_.path() + "/state/mode.json.tmp", dir_.path() + "/state/mode.json");
}

// The object is keyed by access key. A missing file or key falls through to defaults, which
// authorisations() reads as 0 and cancelled() as false.
QJsonObject MockNfceService::state() const
{
    return QJsonDocument::fromJson(readAll(dir_.path() + "/state/authorised.json")).object();
}

int MockNfceService::authorisations(const QString& chave) const
{
    return state().value(chave).toObject().value("count").toInt();
}

bool MockNfceService::cancelled(const QString& chave) const
{
    return state().value(chave).toObject().value("cancelled").toBool();
}

QList<QJsonObject> MockNfceService::requests() const
{
    QList<QJsonObject> out;
    for (const QByteArray& line : readAll(dir_.path() + "/state/requests.log").split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

// Matches by substring, so a part of the service name is enough.
int MockNfceService::requestCount(const QString& service) const
{
    int n = 0;
    for (const QJsonObject& o : requests())
        if (o.value("service").toString().contains(service))
            ++n;
    return n;
}

QString MockNfceService::url(nfce::Service s) const
{
    return QStringLiteral("https://127.0.0.1:%1/ws/%2.asmx").arg(port_).arg(nfce::serviceName(s));
}

nfce::TlsSettings MockNfceService::tls(int timeoutMs) const
{
    const TestPki& pki = TestPki::shared();
    nfce::TlsSettings t;
    t.pkcs12 = readAll(pki.clientP12());
    t.pkcs12Password = TestPki::p12Password();
    t.caFile = pki.caPem();
    t.timeoutMs = timeoutMs;
    return t;
}

QByteArray signWithTestKey(const QByteArray& xml, const QString& idElement)
{
    QString text = QString::fromUtf8(xml);
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*\\?>\\s*"));
    text.remove(declaration);
    // The captured Id becomes the signature's reference, for example "NFe" plus the 44-digit key
    // gives URI "#NFe...".
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("<%1 [^>]*Id=\"([^\"]+)\"").arg(idElement)).match(text);
    if (!id.hasMatch())
        throw std::runtime_error("no Id to sign");
    // xmlsec1 fills in empty nodes, so an existing signature is turned back into a template: the
    // old values are blanked and the reference is pointed at the current Id.
    if (text.contains(QStringLiteral("<Signature"))) {
        text.replace(QRegularExpression(QStringLiteral("<DigestValue>[^<]*</DigestValue>")),
                     QStringLiteral("<DigestValue/>"));
        text.replace(QRegularExpression(QStringLiteral("<SignatureValue>[^<]*</SignatureValue>")),
                     QStringLiteral("<SignatureValue/>"));
        text.replace(QRegularExpression(QStringLiteral("<X509Certificate>[^<]*</X509Certificate>")),
                     QStringLiteral("<X509Certificate/>"));
        text.replace(QRegularExpression(QStringLiteral("<Reference URI=\"[^\"]*\"")),
                     QStringLiteral("<Reference URI=\"#%1\"").arg(id.captured(1)));
    } else {
        const QString tmpl =
            QStringLiteral(
                "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#%1\">"
                "<Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
                "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference>"
                "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>")
                .arg(id.captured(1));
        // The last "</" opens the root's closing tag, so the signature lands after the signed
        // element but still inside the root.
        const qsizetype close = text.lastIndexOf(QStringLiteral("</"));
        text.insert(close, tmpl);
    }
    QTemporaryDir dir;
    writeAll(dir.path() + "/in.xml", text.toUtf8());
    const TestPki& pki = TestPki::shared();
    // Without a DTD the parser does not know that Id is an identifier, and --id-attr is what lets
    // "#..." resolve. The certificate after the comma goes into the X509Certificate node.
    const QString err =
        run("xmlsec1", {"--sign", "--privkey-pem", pki.clientKey() + "," + pki.clientPem(), "--id-attr:Id", idElement,
                        "--output", dir.path() + "/out.xml", dir.path() + "/in.xml"});
    if (!err.isEmpty())
        throw std::runtime_error(err.toStdString());
    QByteArray out = readAll(dir.path() + "/out.xml");
    if (out.startsWith("<?xml"))
        out = out.mid(out.indexOf("?>") + 2).trimmed();
    return out;
}

FakeNfce makeFakeNfce(int numero, int tpEmis, int serie)
{
    static const QString model = QString::fromUtf8(readAll(kSource + "/tests/fiscal/data/nfce/nfce_modelo.xml"));
    nfce::KeyParts k;
    k.cUF = 29;
    k.issued = QDate(2018, 10, 1);
    k.cnpj = QStringLiteral("33657677000156");
    k.series = serie;
    k.number = numero;
    k.emission = tpEmis == 9 ? nfce::Emission::OfflineContingency : nfce::Emission::Normal;
    // Varies with number and emission: number 1 gives 10000008 for emission 1 and 10000016 for
    // emission 9, so their keys differ there too.
    k.cNF = 10000000 + numero * 7 + tpEmis;
    FakeNfce f;
    f.chave = nfce::accessKey(k);
    f.numero = numero;
    f.tpEmis = tpEmis;
    QString x = model;
    x.replace(QRegularExpression(QStringLiteral("Id=\"NFe\\d{44}\"")), QStringLiteral("Id=\"NFe%1\"").arg(f.chave));
    x.replace(QRegularExpression(QStringLiteral("<cNF>\\d+</cNF>")), QStringLiteral("<cNF>%1</cNF>").arg(k.cNF));
    x.replace(QRegularExpression(QStringLiteral("<serie>\\d+</serie>")),
              QStringLiteral("<serie>%1</serie>").arg(serie));
    x.replace(QRegularExpression(QStringLiteral("<nNF>\\d+</nNF>")), QStringLiteral("<nNF>%1</nNF>").arg(numero));
    x.replace(QRegularExpression(QStringLiteral("<tpEmis>\\d</tpEmis>")),
              QStringLiteral("<tpEmis>%1</tpEmis>").arg(tpEmis));
    // The check digit is the last digit of the key, so it is taken from there. Like the other
    // fields replaced here, it must agree with the key in the Id.
    x.replace(QRegularExpression(QStringLiteral("<cDV>\\d</cDV>")),
              QStringLiteral("<cDV>%1</cDV>").arg(f.chave.right(1)));
    // Signing comes last, since a later change inside infNFe would break the digest.
    f.xml = signWithTestKey(x.toUtf8(), QStringLiteral("infNFe"));
    return f;
}

} // namespace mercalo::test
