#pragma once
// The local authorisation service (tools/nfce_mock) run for a test: its own
// test CA and certificates, a state folder the test steers and reads, and
// signed NFC-e documents made from a model file.
#include "fiscal/nfce/transport.h"
#include "fiscal/nfce/transport_soap.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace mercalo::test {

/// A throw-away CA, server and client certificates (created once per process).
struct TestPki {
    QString dir;
    QString caPem() const { return dir + "/ca.pem"; }
    QString clientKey() const { return dir + "/client.key"; }
    QString clientPem() const { return dir + "/client.pem"; }
    QString clientP12() const { return dir + "/client.p12"; }
    static QString p12Password() { return QStringLiteral("1234"); }
    static const TestPki& shared();
};

class MockNfceService {
public:
    MockNfceService();
    ~MockNfceService();

    /// Starts the service (on the same port as before after a stop); fails the test when it cannot.
    void start();
    /// Kills it at once, as a crash or a pulled cable would.
    void kill();
    bool running() const;

    /// "ok", "reject" (with cStat/xMotivo), "timeout" (holds the call `seconds`), "drop".
    void setMode(const QString& mode, int cStat = 0, const QString& xMotivo = {}, int seconds = 30);
    /// How many times the service authorised `chave` (0: never).
    int authorisations(const QString& chave) const;
    bool cancelled(const QString& chave) const;
    /// The calls received, one JSON object each (service, key, cStat).
    QList<QJsonObject> requests() const;
    int requestCount(const QString& service) const;

    QString url(nfce::Service s) const;
    /// The client certificate and the test CA, with a short time-out.
    nfce::TlsSettings tls(int timeoutMs = 2000) const;
    int port() const { return port_; }

private:
    QJsonObject state() const;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> proc_;
    int port_ = 0;
};

/// Enveloped signature of the element with the Id attribute (xmlsec1 command
/// line, the test client key); the Signature goes last inside the root element.
QByteArray signWithTestKey(const QByteArray& xml, const QString& idElement);

/// A signed NFC-e from the model file with its own number and emission type.
struct FakeNfce {
    QString chave;
    int numero = 0;
    int tpEmis = 1;
    QByteArray xml;
};
FakeNfce makeFakeNfce(int numero, int tpEmis, int serie = 1);

} // namespace mercalo::test
