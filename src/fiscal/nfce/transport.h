#pragma once
// HTTPS POST of SOAP messages to the authorisation service, with the
// company's A1 certificate as client certificate (mutual TLS).
#include <QByteArray>
#include <QString>

namespace mercalo::nfce {

struct TlsSettings {
    QByteArray pkcs12;      // the A1 certificate file's content
    QString pkcs12Password; // never logged
    QString caFile;         // empty: the system's trusted authorities
    int timeoutMs = 8000;   // connection and whole answer
};

enum class TransportStatus {
    Ok,           // a complete HTTP answer arrived (any HTTP code)
    Timeout,      // no answer in time
    NoConnection, // host unknown, refused, network down
    Interrupted,  // the link closed before the answer was complete
    TlsError,     // certificate or handshake problem: not a network outage
    Failed,       // anything else
};

struct TransportResult {
    TransportStatus status = TransportStatus::Failed;
    long httpCode = 0;
    QByteArray body;
    QString error; // readable cause when status is not Ok
    /// The service did not answer at all: the document may be issued offline.
    bool unreachable() const
    {
        return status == TransportStatus::Timeout || status == TransportStatus::NoConnection
               || status == TransportStatus::Interrupted || (status == TransportStatus::Ok && httpCode >= 500);
    }
};

class Transport {
public:
    virtual ~Transport() = default;
    /// Posts a SOAP 1.2 body; never throws.
    virtual TransportResult post(const QString& url, const QByteArray& soapBody) = 0;
};

/// libcurl implementation; the certificate stays in memory.
class CurlTransport final : public Transport {
public:
    explicit CurlTransport(TlsSettings settings);
    TransportResult post(const QString& url, const QByteArray& soapBody) override;

private:
    TlsSettings s_;
};

} // namespace mercalo::nfce
