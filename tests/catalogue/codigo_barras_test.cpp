#include "catalogue/codigo_barras.h"
#include "platform/clock.h"
#include "platform/ean.h"

#include <gtest/gtest.h>

using namespace mercalo;

namespace {

TEST(CodigoBarras, GeraCodigoBarrasOnTheExample)
{
    FixedClock clock(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    EXPECT_EQ(GeraCodigoBarras(clock), "2503150905075");
    EXPECT_EQ(eanCheckDigit("250315090507"), 5);
    // Two calls within one second give the same code.
    EXPECT_EQ(GeraCodigoBarras(clock), GeraCodigoBarras(clock));
    clock.advanceSeconds(1);
    EXPECT_EQ(GeraCodigoBarras(clock), "250315090508" + QString::number(eanCheckDigit("250315090508")));
}

TEST(CodigoBarras, EanCheckDigitOfKnownCodes)
{
    EXPECT_EQ(eanCheckDigit("789100031550"), 7); // 7891000315507
    EXPECT_EQ(eanCheckDigit("400638133393"), 1); // 4006381333931
    EXPECT_EQ(eanCheckDigit("000000000000"), 0);
}

} // namespace
