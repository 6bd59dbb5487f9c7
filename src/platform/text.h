#pragma once
// Small text helpers shared by the fiscal documents and the forms.
#include <QString>

namespace mercalo {

/// The digits of `s`, in order (masks, dots, dashes and blanks dropped).
inline QString onlyDigits(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c.isDigit())
            out += c;
    return out;
}

} // namespace mercalo
