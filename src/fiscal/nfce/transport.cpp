#include "fiscal/nfce/transport.h"

#include "platform/curl_https.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace mercalo::nfce {
namespace {

TransportStatus classify(CURLcode c)
{
    switch (c) {
    case CURLE_OK:
        return TransportStatus::Ok;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportStatus::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return TransportStatus::NoConnection;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return TransportStatus::Interrupted;
    default:
        return curl::tlsRefused(c) ? TransportStatus::TlsError : TransportStatus::Failed;
    }
}

} // namespace

CurlTransport::CurlTransport(TlsSettings settings) : s_(std::move(settings))
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransportResult CurlTransport::post(const QString& url, const QByteArray& soapBody)
{
    TransportResult r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        r.error = QStringLiteral("Não foi possível iniciar a conexão.");
        return r;
    }
    CURL* h = curl.get();
    char err[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headersGuard(headers, &curl_slist_free_all);

    const curl::HttpsSetup https{
        url.toUtf8(), s_.pkcs12, s_.pkcs12Password.toUtf8(), s_.caFile.toLocal8Bit(), static_cast<long>(s_.timeoutMs),
        &r.body};
    curl::applyHttps(h, https);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, soapBody.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(soapBody.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);

    const CURLcode c = curl_easy_perform(h);
    r.status = classify(c);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.httpCode);
    if (c != CURLE_OK)
        r.error = QString::fromUtf8(err[0] ? err : curl_easy_strerror(c));
    else if (r.httpCode >= 400)
        r.error = QStringLiteral("O serviço respondeu HTTP %1.").arg(r.httpCode);
    return r;
}

} // namespace mercalo::nfce
