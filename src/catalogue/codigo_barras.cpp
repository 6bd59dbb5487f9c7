/*
 * Builds the code from the clock alone, so two calls within the same second return the same code.
 */
#include "catalogue/codigo_barras.h"

#include "platform/clock.h"
#include "platform/ean.h"

namespace mercalo {

QString GeraCodigoBarras(const Clock& clock)
{
    const QDateTime now = clock.now();
    // 10 March 2024 at 14:05:09 gives "250310" + "140509".
    const QString base =
        now.date().addDays(365).toString(QStringLiteral("yyMMdd")) + now.time().toString(QStringLiteral("hhmmss"));
    return base + QString::number(eanCheckDigit(base));
}

} // namespace mercalo
