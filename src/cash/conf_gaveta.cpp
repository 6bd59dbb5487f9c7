/*
 * Loads and stores the workstation's cash drawer settings as two keys of one INI section, and
 * supplies the printer models to choose from. Reading and writing build the path from the same
 * file name and share the section constant, so what one stores the other finds.
 */
#include "cash/conf_gaveta.h"

#include "platform/ini_file.h"

#include <QDir>

namespace mercalo {

namespace {
const QString kSection = QStringLiteral("Gaveta");
}

ConfGaveta ConfGaveta::read(const QString& dir)
{
    ConfGaveta c;
    IniFile ini(QDir(dir).filePath(fileName()));
    // The member's initial value doubles as the fallback, so an absent key leaves the default in
    // place.
    c.drive = ini.readString(kSection, QStringLiteral("Drive"), c.drive);
    c.impressora = ini.readString(kSection, QStringLiteral("Impressora"), c.impressora);
    return c;
}

bool ConfGaveta::write(const QString& dir, QString* error) const
{
    IniFile ini(QDir(dir).filePath(fileName()));
    ini.writeString(kSection, QStringLiteral("Drive"), drive);
    ini.writeString(kSection, QStringLiteral("Impressora"), impressora);
    // The result of the save decides the return value; the caller's error text is left untouched
    // on success.
    const bool ok = ini.save();
    if (!ok && error)
        *error = ini.error();
    return ok;
}

QStringList gavetaModelos()
{
    return {QStringLiteral("ppCustomPos"),   QStringLiteral("ppEscBematech"), QStringLiteral("ppEscDaruma"),
            QStringLiteral("ppEscDatecs"),   QStringLiteral("ppEscDiebold"),  QStringLiteral("ppEscEpsonP2"),
            QStringLiteral("ppEscGPrinter"), QStringLiteral("ppEscPosEpson"), QStringLiteral("ppEscPosStar"),
            QStringLiteral("ppEscSunmi"),    QStringLiteral("ppEscVox"),      QStringLiteral("ppEscZJiang"),
            QStringLiteral("ppTexto")};
}

} // namespace mercalo
