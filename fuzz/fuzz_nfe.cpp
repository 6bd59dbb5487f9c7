// NF-e documents come from suppliers: any bytes must end in invoices or NfeError.
#include "purchases/nfe_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        for (const auto& inv : mercalo::nfe::read(xml))
            (void)inv.itens.size();
    } catch (const mercalo::nfe::NfeError&) {
    }
    return 0;
}
