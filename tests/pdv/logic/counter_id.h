#pragma once
// The counter the test fixtures' open sales are held by.
#include <QString>

namespace mercalo::test {
inline const QString kCaixa = QStringLiteral("teste/1/caixa");
} // namespace mercalo::test
