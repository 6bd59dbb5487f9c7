#pragma once
// EAN-13 check digit, shared by the internal barcodes and the label checks.
#include <QString>

namespace mercalo {

/// EAN-13 check digit of 12 digits.
inline int eanCheckDigit(const QString& twelveDigits)
{
    int sum = 0;
    // Weight 3 on the last digit, 1 on the one before, alternating towards the first.
    for (int i = 0; i < twelveDigits.size(); ++i) {
        const int d = twelveDigits[twelveDigits.size() - 1 - i].digitValue();
        sum += d * (i % 2 == 0 ? 3 : 1);
    }
    const int c = 10 - sum % 10;
    return c == 10 ? 0 : c;
}

} // namespace mercalo
