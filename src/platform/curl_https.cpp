#include "platform/curl_https.h"

#include <curl/curl.h>

namespace mercalo::curl {
namespace {

size_t collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<QByteArray*>(out)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

} // namespace

void applyHttps(CURL* h, const HttpsSetup& s)
{
    curl_easy_setopt(h, CURLOPT_URL, s.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.timeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, s.timeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, s.caFile.constData());
    if (!s.pkcs12.isEmpty()) {
        // The key never touches the disk: libcurl copies the blob.
        curl_blob blob{const_cast<char*>(s.pkcs12.constData()), static_cast<size_t>(s.pkcs12.size()), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, s.password.constData());
    }
    if (s.answer) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, s.answer);
    }
}

bool tlsRefused(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return true;
    default:
        return false;
    }
}

} // namespace mercalo::curl
