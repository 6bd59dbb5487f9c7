#pragma once
// A database failure travelling up to the screen handler. Each routine adds
// its fixed prefix, so the chained text reads "<prefix><prefix><database text>".
#include <QString>
#include <stdexcept>

namespace mercalo {

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text, int nativeCode = 0)
        : std::runtime_error(text.toStdString()), text_(text), code_(nativeCode) {}
    /// The message as shown to the operator.
    const QString& text() const { return text_; }
    /// The server's error number (e.g. 1062 duplicate key), 0 when not from the server.
    int nativeCode() const { return code_; }
    /// A copy whose text starts with `prefix`.
    DbError withPrefix(const QString& prefix) const { return DbError(prefix + text_, code_); }

private:
    QString text_;
    int code_;
};

} // namespace mercalo
