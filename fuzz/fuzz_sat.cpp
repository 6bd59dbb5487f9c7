// Answers of a manufacturer's SAT library: first byte picks the function.
#include "fiscal/sat_answer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int fn = 4 + data[0] % 16; // AtivarSAT .. ConsultarUltimaSessaoFiscal
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        const auto a = mercalo::fiscal::parseSatAnswer(static_cast<mercalo::fiscal::SatFunction>(fn), text);
        (void)a.resumo();
        (void)a.arquivoTexto();
    } catch (const mercalo::fiscal::SatError&) {
    }
    return 0;
}
