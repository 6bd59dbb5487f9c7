#pragma once
// Check digits of CPF and CNPJ numbers (modulo 11).
#include <QString>

namespace mercalo::pdv {

/// True when the first 11 characters are digits whose last two are the CPF
/// check digits of the first nine. Repeated-digit numbers are not rejected.
bool ValidaCPF(const QString& text);
/// False below 12 characters; otherwise true when the first 14 characters are
/// digits whose last two are the CNPJ check digits of the first twelve.
bool ValidaCGC(const QString& text);

} // namespace mercalo::pdv
