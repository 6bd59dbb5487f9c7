/*
 * Rounds amounts of money, writes them as Brazilian text and reads such text back. The rounding
 * functions multiply by a power of ten, clean the product to 15 significant digits and round that
 * to a whole number. They differ in how a half is settled, so swapping one for another can move a
 * cent. Formatting settles it to even, sale lines by the ABNT rule with its tolerance.
 */
#include "platform/money.h"

#include <QRegularExpression>

#include <QLocale>
#include <cmath>

namespace mercalo::money {
namespace {

// x written with 15 significant digits and read back: removes binary noise
// such as 1.005 * 100 = 100.49999999999999.
double clean15(double x)
{
    return QString::number(x, 'g', 15).toDouble();
}

double pow10i(int n)
{
    double p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

} // namespace

double roundHalfEven(double value, int decimals)
{
    const double p = pow10i(decimals);
    const double y = clean15(value * p);
    return std::nearbyint(y) / p; // default rounding mode: to nearest, ties to even
}

double roundCents(double value)
{
    return roundHalfEven(value, 2);
}

qint64 toFixed4(double value)
{
    return qint64(std::nearbyint(clean15(value * 10000.0)));
}

double fromFixed4(qint64 fixed)
{
    return double(fixed) / 10000.0;
}

double fixed4(double value)
{
    return fromFixed4(toFixed4(value));
}

double roundAbnt(double value, int decimals)
{
    const double delta = 0.00001;
    const double p = pow10i(decimals);
    // The sign is set aside so that floor and the parity test treat both signs alike: -2.675
    // becomes 267.5, the odd 267 goes up to 268, and the result is -2.68.
    const bool negative = value < 0;
    const double y = clean15(std::fabs(value) * p);
    double whole = std::floor(y);
    const double frac = y - whole;
    if (frac > 0.5 + delta)
        whole += 1;
    else if (frac >= 0.5 - delta && std::fmod(whole, 2.0) != 0)
        whole += 1; // exactly half: keep the kept digit even
    const double r = whole / p;
    return negative ? -r : r;
}

double ArredondaValor(double value, int decimals)
{
    const double p = pow10i(decimals);
    const double y = clean15(value * p);
    // trunc cuts toward zero, so frac keeps the sign of y: -1.005 gives -100.5, then -100 and
    // -0.5, then -101 and -1.01.
    double whole = std::trunc(y);
    const double frac = y - whole;
    if (frac >= 0.5)
        whole += 1;
    else if (frac <= -0.5)
        whole -= 1;
    return whole / p;
}

QString formatNumber(double value, int decimals)
{
    static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    double v = roundHalfEven(value, decimals);
    if (v == 0)
        v = 0; // no "-0,00"
    return br.toString(v, 'f', decimals);
}

QString formatMoney(double value)
{
    return QStringLiteral("R$ ") + formatNumber(value, 2);
}

double parseNumber(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    QString s = text.trimmed();
    s.remove(QStringLiteral("R$"));
    s.remove(QLatin1Char(' ')).remove(QChar(0x00A0));
    bool negative = false;
    if (s.startsWith(QLatin1Char('-'))) {
        negative = true;
        s.remove(0, 1);
    }
    // Whole part: plain digits, or digits grouped by thousands with dots.
    static const QRegularExpression plain(QStringLiteral("^\\d+$"));
    // This pattern decides what a lone dot means: "1.234" matches and reads as 1234, while "7.85"
    // does not and is taken as a decimal.
    static const QRegularExpression grouped(QStringLiteral("^[1-9]\\d{0,2}(\\.\\d{3})+$"));
    static const QRegularExpression decimals(QStringLiteral("^\\d+$"));
    QString whole = s;
    QString frac;
    const int comma = s.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        whole = s.left(comma);
        frac = s.mid(comma + 1);
        if (!decimals.match(frac).hasMatch())
            return 0.0;
        if (whole.isEmpty())
            whole = QStringLiteral("0");
    } else if (s.count(QLatin1Char('.')) == 1 && !grouped.match(s).hasMatch()) {
        // "7.85" from a keypad's dot: a dot that cannot be a thousands mark is the decimal one.
        const int dot = s.indexOf(QLatin1Char('.'));
        whole = dot == 0 ? QStringLiteral("0") : s.left(dot);
        frac = s.mid(dot + 1);
        if (!decimals.match(frac).hasMatch())
            return 0.0;
    }
    if (grouped.match(whole).hasMatch())
        whole.remove(QLatin1Char('.'));
    else if (!plain.match(whole).hasMatch())
        return 0.0;
    bool good = false;
    double v = (whole + (frac.isEmpty() ? QString() : QLatin1Char('.') + frac)).toDouble(&good);
    if (!good || !std::isfinite(v))
        return 0.0;
    if (ok)
        *ok = true;
    return negative ? -v : v;
}

double parseQuantity(const QString& text, bool* ok)
{
    QString s = text.trimmed();
    // The dot becomes a comma before parseNumber can take it for a thousands mark; with two dots,
    // as in "1.234.567", the text stays grouped.
    if (!s.contains(QLatin1Char(',')) && s.count(QLatin1Char('.')) == 1)
        s.replace(QLatin1Char('.'), QLatin1Char(','));
    return parseNumber(s, ok);
}

LineMoney lineMoney(double qtd, double preco, double descontoUnitario)
{
    LineMoney m;
    m.bruto = roundAbnt(qtd * preco, 2);
    m.liquido = roundAbnt(qtd * (preco - descontoUnitario), 2);
    // Taken from the two rounded amounts, not from the unit discount: 0.5 x 1.01 with 0.02 off
    // gives 0.50 and 0.50, so the discount is 0. Rounding 0.5 x 0.02 by itself would give 0.01 and
    // the line would not add up.
    m.desconto = roundAbnt(m.bruto - m.liquido, 2);
    return m;
}

} // namespace mercalo::money
