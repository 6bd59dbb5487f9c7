#pragma once
// The shop's payment provider (PSP) through the central bank's "API Pix":
// OAuth 2.0 client credentials over mutual TLS with the PSP's client certificate.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace mercalo::pix {

struct PspSettings {
    QString baseUrl;  // https://host:port/api/v2
    QString tokenUrl; // empty: baseUrl + "/oauth/token"
    QString clientId;
    QString clientSecret;   // never logged
    QByteArray pkcs12;      // client certificate file's content
    QString pkcs12Password; // never logged
    QString caFile;         // empty: the system's trusted authorities
    int timeoutMs = 10000;

    QString effectiveTokenUrl() const;
};

enum class PspFailure {
    None,
    Unreachable, // host unknown, connection refused, link dropped
    Timeout,
    Tls,         // certificate or handshake refused
    Credentials, // the token was refused
    Server,      // 5xx
    Refused,     // 4xx other than a refused token: the PSP said no to this call
    BadAnswer,   // not the JSON expected
};

/// The outcome of one call; never thrown.
struct PspResult {
    PspFailure failure = PspFailure::None;
    long httpCode = 0;
    QJsonObject body;
    QString message; // for the operator, in Portuguese; empty when ok

    bool ok() const { return failure == PspFailure::None; }
};

/// A received Pix, as the PSP lists it.
struct PixRecebido {
    QString e2eid;
    QString txid;
    double valor = 0;
    QString horario;
};

/// Reads the received Pix of a `GET /pix` or a CONCLUIDA charge's `pix` array.
QList<PixRecebido> pixList(const QJsonObject& body);
/// Decimal text the API wants ("12.30").
QString apiAmount(double valor);

/// Calls to one PSP. Thread-safe: a call may run off the interface thread; the
/// bearer token lives in this object only, renewed once when a call gets 401.
class PspClient {
public:
    explicit PspClient(PspSettings settings);
    virtual ~PspClient() = default;

    /// Obtains a new token (the settings' "Testar").
    PspResult autenticar();
    /// PUT /cob/{txid}: an immediate charge of `valor` to `chave`, valid `expiracaoSegundos`.
    PspResult criarCobranca(const QString& txid, double valor, const QString& chave, int expiracaoSegundos,
                            const QString& solicitacao = {});
    /// GET /cob/{txid}
    PspResult consultarCobranca(const QString& txid);
    /// PATCH /cob/{txid} to REMOVIDA_PELO_USUARIO_RECEBEDOR.
    PspResult removerCobranca(const QString& txid);
    /// GET /pix between `inicio` and `fim` (one page; `pagina` from 0), optionally of one txid.
    PspResult listarPix(const QDateTime& inicio, const QDateTime& fim, const QString& txid = {}, int pagina = 0);
    /// Every received Pix between the two times, all pages. `error` gets the failure, if any.
    QList<PixRecebido> todosPix(const QDateTime& inicio, const QDateTime& fim, PspResult* error = nullptr);
    /// PUT /pix/{e2eid}/devolucao/{id}
    PspResult devolver(const QString& e2eid, const QString& id, double valor);

    /// Whether a token is held now (for tests).
    bool hasToken() const;

protected:
    /// One HTTPS exchange; `auth` the Authorization header. Tests may replace it.
    virtual PspResult send(const QByteArray& method, const QString& url, const QByteArray& auth, const QByteArray& body,
                           const QByteArray& contentType);

private:
    PspResult api(const QByteArray& method, const QString& path, const QJsonObject* body);
    PspResult fetchToken();

    PspSettings s_;
    mutable std::mutex tokenMutex_;
    QByteArray token_; // memory only: never written anywhere
};

} // namespace mercalo::pix
