#pragma once
// Stored form of operator passwords: an Argon2id hash in libsodium's
// self-describing text ("$argon2id$v=19$m=...,t=...,p=...$salt$hash").
// Older rows still hold the password as typed; they are told apart by the prefix.
#include "platform/error.h"

#include <QString>

namespace mercalo {

/// The password hash could not be made (libsodium failed to start or ran out of memory).
class PasswordHashError : public Error {
public:
    using Error::Error;
};

/// Hashes `senha` with a fresh random salt. Throws PasswordHashError when
/// the hash cannot be computed (out of memory).
QString GeraSenhaHash(const QString& senha);

/// True when `stored` is in hash form (never true for a plain password of
/// up to 20 characters: the hash text is far longer).
bool isSenhaHash(const QString& stored);

/// Checks `senha` against a stored value in hash form.
bool confereSenhaHash(const QString& stored, const QString& senha);

} // namespace mercalo
