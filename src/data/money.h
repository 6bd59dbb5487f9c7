#pragma once
// Money and rounding rules shared by the sale, the cash screen and the CF-e.
#include <QString>
#include <QtGlobal>

namespace mercalo::money {

/// Rounds to cents, ties to even (closing a sale: 2.125 -> 2.12, 2.135 -> 2.14).
double roundCents(double value);
/// Rounds to `decimals` places, ties to even, on the value's 15-significant-digit form.
double roundHalfEven(double value, int decimals);
/// Four-decimal fixed point: round(value x 10000) as an integer count of 1/10000.
qint64 toFixed4(double value);
double fromFixed4(qint64 fixed);
/// value rounded to four decimals through toFixed4.
double fixed4(double value);
/// ABNT NBR 5891: half to even, where "half" is judged with a tolerance of 0.00001
/// of the last kept place (so representation noise does not decide the rounding).
double roundAbnt(double value, int decimals = 2);
/// ArredondaValor: half away from zero after writing x * 10^n with 15
/// significant digits (1,005 to 2 places gives 1,01).
double ArredondaValor(double value, int decimals);

/// "1.234,50" (Brazilian separators, fixed decimals).
QString formatNumber(double value, int decimals = 2);
/// "R$ 1.234,50".
QString formatMoney(double value);
/// Parses "1.234,50", "1234,5" or "1234.5"; ok=false on anything else.
double parseNumber(const QString& text, bool* ok = nullptr);

} // namespace mercalo::money
