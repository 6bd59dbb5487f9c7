#pragma once
// Contains-searches typed by the operator: the typed text is a bound value and
// its own wildcard characters must match themselves.
#include <QString>

namespace mercalo {

/// "%text%" for a contains search, with the text's own % _ and \ taken literally.
inline QString likeContains(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace mercalo
