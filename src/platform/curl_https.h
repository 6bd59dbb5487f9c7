#pragma once
// What every HTTPS call through libcurl sets the same way: the answer collected
// in memory, the peer checked, time-outs, and a client certificate kept in
// memory (mutual TLS).
#include <QByteArray>

typedef void CURL;

namespace mercalo::curl {

struct HttpsSetup {
    QByteArray url;
    QByteArray pkcs12;   // client certificate file's content; empty: none
    QByteArray password; // of the PKCS#12; never logged
    QByteArray caFile;   // empty: the system's trusted authorities
    long timeoutMs = 8000;
    QByteArray* answer = nullptr; // receives the body
};

/// Sets `h` up from `s`, which must live until the call is performed.
void applyHttps(CURL* h, const HttpsSetup& s);

/// True for the libcurl results (a CURLcode) that mean the TLS handshake or the
/// certificates were refused, on either side.
bool tlsRefused(int curlCode);

} // namespace mercalo::curl
