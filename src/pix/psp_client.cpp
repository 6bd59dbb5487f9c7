#include "pix/psp_client.h"

#include "platform/curl_https.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <curl/curl.h>

namespace mercalo::pix {
namespace {

PspFailure classify(CURLcode c)
{
    switch (c) {
    case CURLE_OK:
        return PspFailure::None;
    case CURLE_OPERATION_TIMEDOUT:
        return PspFailure::Timeout;
    default:
        return curl::tlsRefused(c) ? PspFailure::Tls : PspFailure::Unreachable;
    }
}

QString host(const QString& url)
{
    const QUrl u(url);
    return u.port() > 0 ? QStringLiteral("%1:%2").arg(u.host()).arg(u.port()) : u.host();
}

QString messageFor(PspFailure f, const QString& url, long http, const QJsonObject& body)
{
    switch (f) {
    case PspFailure::None:
        return {};
    case PspFailure::Unreachable:
        return QStringLiteral("Provedor PIX fora do ar: não foi possível falar com %1.").arg(host(url));
    case PspFailure::Timeout:
        return QStringLiteral("O provedor PIX não respondeu a tempo (%1).").arg(host(url));
    case PspFailure::Tls:
        return QStringLiteral("O provedor PIX recusou a conexão segura: confira o certificado do cliente, a senha "
                              "dele e o endereço.");
    case PspFailure::Credentials:
        return QStringLiteral("O provedor PIX recusou as credenciais: confira o client id e o client secret.");
    case PspFailure::Server:
        return QStringLiteral("O provedor PIX está com problemas (HTTP %1). Tente de novo em instantes.").arg(http);
    case PspFailure::Refused: {
        QString detail = body.value(QStringLiteral("detail")).toString();
        if (detail.isEmpty())
            detail = body.value(QStringLiteral("title")).toString();
        return detail.isEmpty() ? QStringLiteral("O provedor PIX recusou o pedido (HTTP %1).").arg(http)
                                : QStringLiteral("O provedor PIX recusou o pedido: %1").arg(detail);
    }
    case PspFailure::BadAnswer:
        return QStringLiteral("Resposta inesperada do provedor PIX (HTTP %1).").arg(http);
    }
    return {};
}

} // namespace

QString PspSettings::effectiveTokenUrl() const
{
    if (!tokenUrl.trimmed().isEmpty())
        return tokenUrl.trimmed();
    QString b = baseUrl.trimmed();
    while (b.endsWith(u'/'))
        b.chop(1);
    return b + QStringLiteral("/oauth/token");
}

QString apiAmount(double valor)
{
    return QString::number(valor, 'f', 2);
}

QList<PixRecebido> pixList(const QJsonObject& body)
{
    QList<PixRecebido> out;
    for (const QJsonValue& v : body.value(QStringLiteral("pix")).toArray()) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QStringLiteral("endToEndId")).toString(), o.value(QStringLiteral("txid")).toString(),
                    o.value(QStringLiteral("valor")).toString().toDouble(),
                    o.value(QStringLiteral("horario")).toString()});
    }
    return out;
}

PspClient::PspClient(PspSettings settings) : s_(std::move(settings))
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool PspClient::hasToken() const
{
    std::lock_guard<std::mutex> lock(tokenMutex_);
    return !token_.isEmpty();
}

PspResult PspClient::send(const QByteArray& method, const QString& url, const QByteArray& auth, const QByteArray& body,
                          const QByteArray& contentType)
{
    PspResult r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        r.failure = PspFailure::Unreachable;
        r.message = QStringLiteral("Não foi possível iniciar a conexão com o provedor PIX.");
        return r;
    }
    CURL* h = curl.get();
    const QByteArray authHeader = "Authorization: " + auth;
    const QByteArray typeHeader = "Content-Type: " + contentType;
    curl_slist* headers = curl_slist_append(nullptr, authHeader.constData());
    headers = curl_slist_append(headers, "Accept: application/json");
    if (!body.isEmpty() || method != "GET")
        headers = curl_slist_append(headers, typeHeader.constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headersGuard(headers, &curl_slist_free_all);
    QByteArray answer;
    char err[CURL_ERROR_SIZE] = {};

    const curl::HttpsSetup https{
        url.toUtf8(), s_.pkcs12, s_.pkcs12Password.toUtf8(), s_.caFile.toLocal8Bit(), static_cast<long>(s_.timeoutMs),
        &answer};
    curl::applyHttps(h, https);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode c = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.httpCode);
    r.failure = classify(c);
    // Under TLS 1.3 a refused client certificate shows only after the handshake: the server's
    // alert on the first read, or the link closed before the request could even be sent.
    const QByteArray why = QByteArray(err).toLower();
    if ((c == CURLE_RECV_ERROR && why.contains("alert")) || c == CURLE_SEND_ERROR)
        r.failure = PspFailure::Tls;
    if (c == CURLE_OK) {
        if (!answer.trimmed().isEmpty()) {
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(answer, &pe);
            if (pe.error == QJsonParseError::NoError && doc.isObject())
                r.body = doc.object();
            else if (r.httpCode < 400)
                r.failure = PspFailure::BadAnswer;
        }
        if (r.httpCode >= 500)
            r.failure = PspFailure::Server;
        else if (r.httpCode >= 400)
            r.failure = PspFailure::Refused;
    }
    r.message = messageFor(r.failure, url, r.httpCode, r.body);
    return r;
}

PspResult PspClient::fetchToken()
{
    const QByteArray basic =
        "Basic " + (QUrl::toPercentEncoding(s_.clientId) + ':' + QUrl::toPercentEncoding(s_.clientSecret)).toBase64();
    const QString url = s_.effectiveTokenUrl();
    PspResult r = send("POST", url, basic, "grant_type=client_credentials", "application/x-www-form-urlencoded");
    if (r.httpCode == 400 || r.httpCode == 401 || r.httpCode == 403) {
        r.failure = PspFailure::Credentials;
        r.message = messageFor(r.failure, url, r.httpCode, r.body);
    }
    if (!r.ok())
        return r;
    const QByteArray token = r.body.value(QStringLiteral("access_token")).toString().toUtf8();
    if (token.isEmpty()) {
        r.failure = PspFailure::BadAnswer;
        r.message = messageFor(r.failure, url, r.httpCode, r.body);
        return r;
    }
    std::lock_guard<std::mutex> lock(tokenMutex_);
    token_ = token;
    return r;
}

PspResult PspClient::autenticar()
{
    return fetchToken();
}

PspResult PspClient::api(const QByteArray& method, const QString& path, const QJsonObject* body)
{
    QString base = s_.baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString url = base + path;
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    // A refused token is renewed once and the call repeated; a second 401 is the PSP's answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray token;
        {
            std::lock_guard<std::mutex> lock(tokenMutex_);
            token = token_;
        }
        if (token.isEmpty()) {
            const PspResult t = fetchToken();
            if (!t.ok())
                return t;
            std::lock_guard<std::mutex> lock(tokenMutex_);
            token = token_;
        }
        PspResult r = send(method, url, "Bearer " + token, payload, "application/json");
        if (r.httpCode != 401)
            return r;
        {
            std::lock_guard<std::mutex> lock(tokenMutex_);
            if (token_ == token)
                token_.clear();
        }
        if (attempt == 1) {
            r.failure = PspFailure::Credentials;
            r.message = messageFor(r.failure, url, r.httpCode, r.body);
            return r;
        }
    }
    return {};
}

PspResult PspClient::criarCobranca(const QString& txid, double valor, const QString& chave, int expiracaoSegundos,
                                   const QString& solicitacao)
{
    QJsonObject body{{QStringLiteral("calendario"), QJsonObject{{QStringLiteral("expiracao"), expiracaoSegundos}}},
                     {QStringLiteral("valor"), QJsonObject{{QStringLiteral("original"), apiAmount(valor)}}},
                     {QStringLiteral("chave"), chave}};
    if (!solicitacao.isEmpty())
        body.insert(QStringLiteral("solicitacaoPagador"), solicitacao.left(140));
    return api("PUT", QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(txid)), &body);
}

PspResult PspClient::consultarCobranca(const QString& txid)
{
    return api("GET", QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(txid)), nullptr);
}

PspResult PspClient::removerCobranca(const QString& txid)
{
    const QJsonObject body{{QStringLiteral("status"), QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR")}};
    return api("PATCH", QStringLiteral("/cob/") + QString::fromLatin1(QUrl::toPercentEncoding(txid)), &body);
}

PspResult PspClient::listarPix(const QDateTime& inicio, const QDateTime& fim, const QString& txid, int pagina)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("inicio"), inicio.toUTC().toString(Qt::ISODate));
    q.addQueryItem(QStringLiteral("fim"), fim.toUTC().toString(Qt::ISODate));
    if (!txid.isEmpty())
        q.addQueryItem(QStringLiteral("txid"), txid);
    q.addQueryItem(QStringLiteral("paginacao.paginaAtual"), QString::number(pagina));
    q.addQueryItem(QStringLiteral("paginacao.itensPorPagina"), QStringLiteral("100"));
    return api("GET", QStringLiteral("/pix?") + q.query(QUrl::FullyEncoded), nullptr);
}

QList<PixRecebido> PspClient::todosPix(const QDateTime& inicio, const QDateTime& fim, PspResult* error)
{
    QList<PixRecebido> all;
    for (int pagina = 0; pagina < 1000; ++pagina) {
        const PspResult r = listarPix(inicio, fim, {}, pagina);
        if (!r.ok()) {
            if (error)
                *error = r;
            return all;
        }
        all += pixList(r.body);
        const QJsonObject pag =
            r.body.value(QStringLiteral("parametros")).toObject().value(QStringLiteral("paginacao")).toObject();
        if (pagina + 1 >= pag.value(QStringLiteral("quantidadeDePaginas")).toInt())
            break;
    }
    return all;
}

PspResult PspClient::devolver(const QString& e2eid, const QString& id, double valor)
{
    const QJsonObject body{{QStringLiteral("valor"), apiAmount(valor)}};
    return api(
        "PUT",
        QStringLiteral("/pix/%1/devolucao/%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(e2eid)), QString::fromLatin1(QUrl::toPercentEncoding(id))),
        &body);
}

} // namespace mercalo::pix
