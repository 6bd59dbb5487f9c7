#include "data/money.h"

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

double roundCents(double value) { return roundHalfEven(value, 2); }

qint64 toFixed4(double value) { return qint64(std::nearbyint(clean15(value * 10000.0))); }

double fromFixed4(qint64 fixed) { return double(fixed) / 10000.0; }

double fixed4(double value) { return fromFixed4(toFixed4(value)); }

double roundAbnt(double value, int decimals)
{
    const double delta = 0.00001;
    const double p = pow10i(decimals);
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

QString formatMoney(double value) { return QStringLiteral("R$ ") + formatNumber(value, 2); }

double parseNumber(const QString& text, bool* ok)
{
    QString s = text.trimmed();
    s.remove(QStringLiteral("R$")).remove(QLatin1Char(' '));
    if (s.contains(QLatin1Char(','))) {
        s.remove(QLatin1Char('.'));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool good = false;
    const double v = s.toDouble(&good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

} // namespace mercalo::money
