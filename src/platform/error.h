#pragma once
// The base of Mercalo's own exceptions: each carries the text to show the
// operator, so a screen can catch one type and show it.
#include <QString>
#include <stdexcept>

namespace mercalo {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    /// The message as shown to the operator.
    const QString& text() const { return text_; }

private:
    QString text_;
};

} // namespace mercalo
