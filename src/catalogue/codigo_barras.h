#pragma once
// The internal barcode a new product gets when it has none of its own.
#include <QString>

namespace mercalo {

class Clock;

/// 13-digit internal barcode: (today + 365 days) yymmdd, now hhmmss, EAN-13 check digit.
QString GeraCodigoBarras(const Clock& clock);

} // namespace mercalo
