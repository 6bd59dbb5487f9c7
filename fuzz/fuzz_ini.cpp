// Settings files are edited by hand: reading, changing and writing any file
// must neither crash nor lose the keys that were not touched.
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString scratch()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/mercalo-fuzz-ini-%1.ini").arg(getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = scratch();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    mercalo::IniFile ini(path);
    const QStringList sections = ini.sections();
    for (const QString& s : sections)
        for (const QString& k : ini.keys(s)) {
            (void)ini.readString(s, k);
            (void)ini.readInt(s, k);
            (void)ini.readFloat(s, k);
            (void)ini.readBool(s, k);
        }
    ini.writeString(QStringLiteral("Fuzz"), QStringLiteral("Chave"), QStringLiteral("C:\\a\\b;\"x\""));
    if (!sections.isEmpty() && !ini.keys(sections.first()).isEmpty())
        ini.writeInt(sections.first(), ini.keys(sections.first()).first(), 7);
    if (ini.save()) {
        mercalo::IniFile back(path);
        if (back.readString(QStringLiteral("Fuzz"), QStringLiteral("Chave")) != QStringLiteral("C:\\a\\b;\"x\""))
            abort();
    }
    return 0;
}
