#pragma once
// A database failure travelling up to the screen handler. Each routine adds
// its fixed prefix, so the chained text reads "<prefix><prefix><database text>".
#include "platform/error.h"

namespace mercalo {

class DbError : public Error {
public:
    explicit DbError(const QString& text, int nativeCode = 0) : Error(text), code_(nativeCode) {}
    /// The server's error number (e.g. 1062 duplicate key), 0 when not from the server.
    int nativeCode() const { return code_; }
    /// A copy whose text starts with `prefix`.
    DbError withPrefix(const QString& prefix) const { return DbError(prefix + text(), code_); }

private:
    int code_;
};

} // namespace mercalo
