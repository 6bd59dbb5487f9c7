#pragma once
// CPF/CNPJ typed on the customer and supplier registers, judged with the
// counter's check-digit routine.
#include <QString>

namespace mercalo::parties {

/// True when `texto` holds no digit (no document typed), or when it is written
/// with digits and the usual separators (". - /" and blanks) only and its digits
/// are a CNPJ (14) or, when `aceitaCpf`, a CPF (11) whose check digits hold.
bool documentoValido(const QString& texto, bool aceitaCpf);

} // namespace mercalo::parties
