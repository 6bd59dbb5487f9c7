// Report templates can be edited by hand or come from another installation.
#include "print/report.h"
#include "print/template.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const mercalo::print::Template t = mercalo::print::parseTemplate(xml, QStringLiteral("fuzz.fr3"));
        // What we write back must read again.
        (void)mercalo::print::parseTemplate(mercalo::print::writeTemplate(t), QStringLiteral("again.fr3"));
    } catch (const mercalo::print::ReportError&) {
    }
    return 0;
}
