#include "data/passwords.h"

#include <sodium.h>

namespace mercalo {
namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw PasswordHashError(QStringLiteral("libsodium could not be initialised"));
}

} // namespace

QString GeraSenhaHash(const QString& senha)
{
    ensureSodium();
    const QByteArray pw = senha.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw PasswordHashError(QStringLiteral("password hash could not be computed"));
    return QString::fromLatin1(out);
}

bool isSenhaHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

bool confereSenhaHash(const QString& stored, const QString& senha)
{
    ensureSodium();
    const QByteArray h = stored.toLatin1();
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray pw = senha.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), static_cast<unsigned long long>(pw.size())) == 0;
}

} // namespace mercalo
