#pragma once
// The local PIX provider (tools/pix_mock) run for a test: its own CA and
// certificates, a state folder the test steers and reads.
#include "pix/pix_settings.h"
#include "pix/psp_client.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace mercalo::test {

class PixMockService {
public:
    PixMockService();
    ~PixMockService();

    /// Starts the provider (the same port after a stop); fails the test when it cannot.
    void start();
    void kill();

    /// Writes mode.json at once (tmp + rename), e.g. {{"pay","never"}}.
    void setMode(const QJsonObject& mode);
    /// Control commands of the running provider ("pay TXID", "expire-tokens").
    void command(const QStringList& args);

    /// The calls received, one JSON object each (method, path, status).
    QList<QJsonObject> requests() const;
    int count(const QString& method, const QString& pathPart) const;
    /// charges.json / pix.json as the provider keeps them.
    QJsonObject charges() const;
    QJsonArray pix() const;
    QString stateDir() const { return dir_.path() + QStringLiteral("/state"); }

    /// A company's settings pointing at this provider, the test client certificate in `certDir`.
    pix::PixConfig config() const;
    pix::PspSettings settings(int timeoutMs = 5000) const;
    int port() const { return port_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> proc_;
    int port_ = 0;
};

} // namespace mercalo::test
