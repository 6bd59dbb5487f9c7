#include "platform/cpf_cnpj.h"

namespace mercalo {
namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Digits of the first n characters, or false when one is missing or not a digit.
bool digits(const QString& text, int n, int* out)
{
    if (text.size() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isAsciiDigit(c))
            return false;
        out[i] = c.unicode() - '0';
    }
    return true;
}

int checkDigit(int sum)
{
    const int k = 11 - sum % 11;
    return k >= 10 ? 0 : k;
}

} // namespace

int valorDigitoVerificador(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - '0';
    if (isAsciiLetter(c))
        return c.toUpper().unicode() - '0';
    return -1;
}

bool ValidaCPF(const QString& text)
{
    int d[11];
    if (!digits(text, 11, d))
        return false;
    int s1 = 0;
    int s2 = 0;
    for (int i = 0; i < 9; ++i) {
        s1 += d[i] * (10 - i);
        s2 += d[i] * (11 - i);
    }
    const int k1 = checkDigit(s1);
    const int k2 = checkDigit(s2 + k1 * 2);
    return d[9] == k1 && d[10] == k2;
}

bool ValidaCGC(const QString& text)
{
    if (text.size() < 14)
        return false;
    int d[14];
    for (int i = 0; i < 12; ++i)
        if ((d[i] = valorDigitoVerificador(text.at(i))) < 0)
            return false;
    // The check digits are never letters.
    if (!digits(text.mid(12, 2), 2, d + 12))
        return false;
    static const int w1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    int s1 = 0;
    int s2 = 0;
    for (int i = 0; i < 12; ++i) {
        s1 += d[i] * w1[i];
        s2 += d[i] * w2[i];
    }
    const int k1 = checkDigit(s1);
    const int k2 = checkDigit(s2 + k1 * 2);
    return d[12] == k1 && d[13] == k2;
}

QString normalizaDocumento(const QString& texto)
{
    QString out;
    out.reserve(texto.size());
    for (const QChar c : texto)
        if (isAsciiDigit(c) || isAsciiLetter(c))
            out += c.toUpper();
    return out;
}

bool documentoValido(const QString& texto, bool aceitaCpf)
{
    const QString doc = normalizaDocumento(texto);
    if (doc.isEmpty())
        return texto.trimmed().isEmpty();
    for (const QChar c : texto)
        if (!isAsciiDigit(c) && !isAsciiLetter(c) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('/') && !c.isSpace())
            return false;
    if (doc.size() == 14)
        return ValidaCGC(doc);
    if (doc.size() == 11 && aceitaCpf)
        return ValidaCPF(doc);
    return false;
}

bool documentoComLetras(const QString& texto)
{
    for (const QChar c : texto)
        if (isAsciiLetter(c))
            return true;
    return false;
}

QString formataDocumento(const QString& texto)
{
    const QString d = normalizaDocumento(texto);
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.left(2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.right(2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.left(3), d.mid(3, 3), d.mid(6, 3), d.right(2));
    return texto.trimmed();
}

} // namespace mercalo
