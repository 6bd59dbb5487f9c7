#pragma once
// The company's PIX settings: its payment provider (PSP), the client certificate
// and the shop's key, in ConfPix.ini, one section per company; secrets protected.
#include "pix/psp_client.h"
#include "platform/error.h"

#include <QString>

namespace mercalo::pix {

struct PixConfig {
    QString baseUrl;  // PSP API address; empty: static code only
    QString tokenUrl; // empty: baseUrl + "/oauth/token"
    QString clientId;
    QString clientSecret;        // protected in the file
    QString certificatePath;     // PKCS#12
    QString certificatePassword; // protected in the file
    QString caFile;              // empty: the system's authorities
    QString chave;               // the shop's PIX key
    QString nome;                // merchant name on the code
    QString cidade;              // merchant city on the code
    int expiracaoSegundos = 300; // how long a charge at the counter stays payable

    /// A provider is set up: charges go through it and are confirmed by it.
    bool hasPsp() const { return !baseUrl.trimmed().isEmpty(); }
};

/// settingsDir + "/ConfPix.ini".
QString pixSettingsPath(const QString& settingsDir);
PixConfig loadPixConfig(const QString& settingsDir, int company);
/// Writes the company's section (secrets protected). False on a write error.
bool savePixConfig(const QString& settingsDir, int company, const PixConfig& c);

/// What the client needs, the certificate file read. Throws Error when it cannot be read.
PspSettings pspSettings(const PixConfig& c);

/// The "Testar" button: each thing checked, one line each, and whether all worked.
struct PixTestReport {
    bool ok = false;
    QString text;
};
PixTestReport testarPsp(const PixConfig& c);

} // namespace mercalo::pix
