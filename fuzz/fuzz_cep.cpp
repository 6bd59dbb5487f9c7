// Answers of the postal-code service (an outside HTTP server).
#include "platform/cep_client.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const mercalo::CepResultado r = mercalo::CepClient::parse(json, QStringLiteral("01001000"));
    if (r.ok && r.enderecos.isEmpty())
        (void)r.erro.size();
    return 0;
}
