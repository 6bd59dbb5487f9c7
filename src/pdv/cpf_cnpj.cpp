/*
 * Validates CPF and CNPJ numbers by extracting the leading digits, computing two weighted sums and
 * comparing the resulting check digits. The second sum includes the first computed digit, so the
 * order matters.
 */
#include "pdv/cpf_cnpj.h"

namespace mercalo::pdv {
namespace {

// Digits of the first n characters, or false when one is missing or not a digit.
bool digits(const QString& text, int n, int* out)
{
    // Text after the first n characters is ignored, but punctuation within them fails.
    if (text.size() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        out[i] = c.unicode() - '0';
    }
    return true;
}

// Sum 162 leaves 8 and gives 3; remainders 0 and 1 would give 11 and 10, which become 0.
int checkDigit(int sum)
{
    const int k = 11 - sum % 11;
    return k >= 10 ? 0 : k;
}

} // namespace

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
    // For 111444777, s1 is 162 and k1 is 3; s2 is 198, plus 3 * 2 makes 204, so k2 is 5.
    const int k1 = checkDigit(s1);
    const int k2 = checkDigit(s2 + k1 * 2);
    return d[9] == k1 && d[10] == k2;
}

bool ValidaCGC(const QString& text)
{
    if (text.size() < 12)
        return false;
    int d[14];
    if (!digits(text, 14, d))
        return false;
    // Weights run down to 2 and restart at 9; in the second sum k1 takes the final weight 2.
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

} // namespace mercalo::pdv
