/*
 * Seals short texts with libsodium's authenticated encryption and opens them again, using one key
 * file that is created when first needed. Both directions get the key from the same loader, which
 * reads the file at each call. A prefix on the stored text tells sealed values from plain ones.
 * Sealing reports trouble by exception, opening through its ok flag.
 */
#include "platform/secret_box.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sodium.h>

namespace mercalo {
namespace {

const QString kPrefix = QStringLiteral("enc:");

QByteArray loadOrCreateKey()
{
    // sodium_init returns 1 when the library is already running, so repeated calls pass and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw SecretBoxError(QStringLiteral("libsodium could not start"));
    const QString path = SecretBox::keyFilePath();
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw SecretBoxError(QStringLiteral("cannot read key file ") + path);
        QByteArray key = f.readAll();
        if (key.size() == crypto_secretbox_KEYBYTES)
            return key;
        // A key of the wrong length is refused, not replaced: values sealed under the old key
        // could not be opened with a new one.
        throw SecretBoxError(QStringLiteral("key file is damaged: ") + path);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    if (!f.open(QIODevice::WriteOnly))
        throw SecretBoxError(QStringLiteral("cannot create key file ") + path);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(key);
    f.close();
    return key;
}

} // namespace

QString SecretBox::keyFilePath()
{
    const QString env = qEnvironmentVariable("MERCALO_KEY_FILE");
    if (!env.isEmpty())
        return env;
    // XDG_CONFIG_HOME comes before ~/.config, and MERCALO_HOME does not move the key.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/mercalo/secret.key");
}

bool SecretBox::isProtected(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

// The prefix is not checked here, so protecting a value twice seals it twice and one unprotect
// gives back the inner sealed text.
QString SecretBox::protect(const QString& plain)
{
    const QByteArray key = loadOrCreateKey();
    const QByteArray msg = plain.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A nonce must not repeat under one key, so it is drawn anew each time; the same text
    // therefore gives a different result on each call.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(msg.constData()),
                          msg.size(), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString SecretBox::unprotect(const QString& stored, bool* ok)
{
    if (ok)
        *ok = false;
    if (!isProtected(stored)) {
        if (ok)
            *ok = true;
        return stored;
    }
    QByteArray key;
    try {
        key = loadOrCreateKey();
    } catch (const SecretBoxError&) {
        return QString();
    }
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    // An empty text seals to exactly nonce plus tag, 24 + 16 = 40 bytes, and passes; anything
    // shorter would make the size of plain negative.
    if (raw.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype clen = raw.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(clen - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The tag is checked first, so a wrong key or altered bytes end here with ok still false.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   clen, nonce, reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return QString();
    if (ok)
        *ok = true;
    return QString::fromUtf8(plain);
}

} // namespace mercalo
