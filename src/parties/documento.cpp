/*
 * Judges a typed CNPJ or CPF by its separators, digit count and check digits, with a blank text
 * counting as no document given.
 */
#include "parties/documento.h"

#include "pdv/cpf_cnpj.h"
#include "platform/text.h"

namespace mercalo::parties {

bool documentoValido(const QString& texto, bool aceitaCpf)
{
    const QString digitos = onlyDigits(texto);
    // Separators alone, such as "--", are not blank and are refused.
    if (digitos.isEmpty())
        return texto.trimmed().isEmpty();
    for (const QChar c : texto)
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/') && !c.isSpace())
            return false;
    if (digitos.size() == 14)
        return pdv::ValidaCGC(digitos);
    if (digitos.size() == 11 && aceitaCpf)
        return pdv::ValidaCPF(digitos);
    return false;
}

} // namespace mercalo::parties
