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

/// A free text as the fiscal layouts accept it (NF-e TString: characters from
/// U+0020 to U+00FF, no blank at either end; the SAT also refuses "|"):
/// control characters and "|" become blanks, blank runs shrink to one, the ends
/// are trimmed, and a character beyond Latin-1 is replaced by its compatibility
/// form when that fits ("–" becomes "-", "“" becomes "\"") or dropped. Accents stay.
/// `max` > 0 cuts the result to that many characters.
inline QString fiscalText(const QString& s, int max = 0)
{
    auto latin = [](QChar c) {
        // Printable Latin-1 only: the C1 controls and the soft hyphen are not text.
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD);
    };
    auto typographic = [](QChar c) -> QString {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201B:
        case 0x2032:
            return QStringLiteral("'");
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x201F:
        case 0x2033:
            return QStringLiteral("\"");
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2015:
        case 0x2212:
            return QStringLiteral("-");
        default:
            return {};
        }
    };
    QString wide;
    const QString composed = s.normalized(QString::NormalizationForm_C);
    wide.reserve(composed.size());
    for (const QChar c : composed) {
        if (c == QLatin1Char('|') || c.category() == QChar::Other_Control || c.isSpace() || c.unicode() == 0xA0) {
            wide += QLatin1Char(' ');
        } else if (latin(c)) {
            wide += c;
        } else if (const QString t = typographic(c); !t.isEmpty()) {
            wide += t;
        } else {
            // "…" -> "...", "ﬁ" -> "fi"; what has no Latin-1 form is dropped.
            for (const QChar k : QString(c).normalized(QString::NormalizationForm_KC))
                if (latin(k) && k != QLatin1Char('|'))
                    wide += k;
        }
    }
    QString out = wide.simplified();
    if (max > 0 && out.size() > max)
        out = out.left(max).trimmed();
    return out;
}

} // namespace mercalo
