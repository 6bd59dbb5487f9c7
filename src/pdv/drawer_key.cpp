/*
 * Chooses a receipt printer and opens the cash drawer through it. AbriGaveta() refreshes the
 * configured printer from the ini file, lets drawerPrinterFor() pick between it and a fixed one,
 * and passes the model and port to the drawer.
 */
#include "pdv/drawer_key.h"

#include "cash/cash_drawer.h"
#include "cash/conf_gaveta.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"

#include <QDir>

namespace mercalo::pdv {

// Works on a copy of current, so the caller's value changes only when it assigns the result.
ConfiguredPrinter lerConfGaveta(const QString& settingsDir, const ConfiguredPrinter& current)
{
    IniFile ini(QDir(settingsDir).filePath(ConfGaveta::fileName()));
    const QString section = QStringLiteral("Gaveta");
    ConfiguredPrinter out = current;
    const QString drive = ini.readString(section, QStringLiteral("Drive"));
    if (gavetaModelos().contains(drive))
        out.model = drive;
    out.port = ini.readString(section, QStringLiteral("Impressora"));
    return out;
}

// The three named choices ignore the configured model and port; only Configured reaches the return
// after the switch.
DrawerPrinter drawerPrinterFor(DrawerPrinterChoice choice, const ConfiguredPrinter& configured)
{
    switch (choice) {
    case DrawerPrinterChoice::Epson:
        return {QStringLiteral("ACBrPosPrinter1"), QStringLiteral("ppEscPosEpson"),
                QStringLiteral("RAW:ELGIN i7(USB)")};
    case DrawerPrinterChoice::Daruma:
        return {QStringLiteral("ACBrPosPrinter2"), QStringLiteral("ppEscDaruma"),
                QStringLiteral("Daruma DR700 Spooler")};
    case DrawerPrinterChoice::Bematech:
        return {QStringLiteral("ACBrPosPrinter3"), QStringLiteral("ppEscBematech"), QStringLiteral("MP-100S TH")};
    case DrawerPrinterChoice::Configured:
        break;
    }
    return {QStringLiteral("ACBrPosPrinter"), configured.model, configured.port};
}

bool AbriGaveta(Dialogs& dialogs, const CashDrawer& drawer, const QString& settingsDir, DrawerPrinterChoice choice,
                ConfiguredPrinter& configured)
{
    // Stored before the opening attempt, so the caller keeps the fresh settings even if the drawer
    // fails. The old value goes in as the fallback model.
    configured = lerConfGaveta(settingsDir, configured);
    const DrawerPrinter p = drawerPrinterFor(choice, configured);
    try {
        drawer.open(p.model, p.port);
        return true;
    } catch (const DrawerError& e) {
        // Only DrawerError becomes a message and false; other exceptions pass to the caller.
        showError(dialogs, e);
        return false;
    }
}

} // namespace mercalo::pdv
