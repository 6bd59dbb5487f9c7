#include "fiscal/nfce/transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace mercalo::nfce {
namespace {

size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<QByteArray*>(out)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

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
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return TransportStatus::TlsError;
    default:
        return TransportStatus::Failed;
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
    const QByteArray u = url.toUtf8();
    const QByteArray pass = s_.pkcs12Password.toUtf8();
    const QByteArray ca = s_.caFile.toLocal8Bit();
    char err[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headersGuard(headers, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, u.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, soapBody.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(soapBody.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s_.timeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(s_.timeoutMs));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
    if (!s_.pkcs12.isEmpty()) {
        // The key never touches the disk: libcurl copies the blob.
        curl_blob blob{const_cast<char*>(s_.pkcs12.constData()), static_cast<size_t>(s_.pkcs12.size()), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, pass.constData());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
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
