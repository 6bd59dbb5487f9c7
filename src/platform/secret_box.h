#pragma once
// Protection of secrets kept in settings files (database and mail passwords,
// SAT activation code): libsodium secretbox under a per-user key file.
#include "platform/error.h"

#include <QString>

namespace mercalo {

/// No key to protect secrets with: libsodium failed to start, or the key file cannot be read, is damaged or cannot be
/// made.
class SecretBoxError : public Error {
public:
    using Error::Error;
};

class SecretBox {
public:
    /// Key file: $MERCALO_KEY_FILE, else ~/.config/mercalo/secret.key (created 0600 on first use).
    static QString keyFilePath();
    /// "enc:" + base64(nonce | ciphertext). Throws SecretBoxError when no key can be had.
    static QString protect(const QString& plain);
    /// Plain text of a protected value; nullopt-like: ok=false when it cannot be opened.
    static QString unprotect(const QString& stored, bool* ok = nullptr);
    static bool isProtected(const QString& stored);
};

} // namespace mercalo
