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
/// "0.500" is half: a group that starts with 0 is never a thousands group.
double parseNumber(const QString& text, bool* ok = nullptr);
/// A quantity box: as parseNumber, but a lone dot with no comma is always the
/// keypad's decimal point ("0.500" and "1.250" are 0,5 and 1,25 kg).
double parseQuantity(const QString& text, bool* ok = nullptr);

/// One sale line in cents: the gross value, the net value the customer pays
/// and the discount between them. Each is rounded once (ABNT), so that
/// gross - discount == net and every total is the sum of its lines.
struct LineMoney {
    double bruto = 0;    // qtd x unit price
    double liquido = 0;  // qtd x (unit price - unit discount)
    double desconto = 0; // bruto - liquido
};
LineMoney lineMoney(double qtd, double preco, double descontoUnitario);

} // namespace mercalo::money
