// The IBPT table is downloaded by the shop: rows or IbptFormatError, nothing else.
#include "fiscal/ibpt_table.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const mercalo::IbptSheet sheet = mercalo::parseIbptText(bytes);
        (void)mercalo::ibptHasHeading(sheet);
        for (const auto& row : mercalo::ibptRows(sheet))
            (void)mercalo::ibptDate(row.vigenciaInicio);
    } catch (const mercalo::IbptFormatError&) {
    }
    return 0;
}
