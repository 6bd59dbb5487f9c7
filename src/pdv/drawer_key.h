#pragma once
// F12 "Abrir Gaveta": opens cash drawer 1 through the receipt printer that the
// shop profile names, or through the printer configured in ConfGaveta.ini.
#include "data/shop_profile.h"

#include <QString>

namespace mercalo {
class CashDrawer;
class Dialogs;
} // namespace mercalo

namespace mercalo::pdv {

/// The configured printer component: model and port as last read from ConfGaveta.ini.
struct ConfiguredPrinter {
    QString model = QStringLiteral("ppEscBematech"); // as delivered
    QString port;
};

/// Reads ConfGaveta.ini in `settingsDir` the way the sale screen does: a "Drive"
/// that is not a known model (or none) keeps `current.model`; "Impressora" is
/// taken as it is, empty when missing.
ConfiguredPrinter lerConfGaveta(const QString& settingsDir, const ConfiguredPrinter& current);

/// The printer that opens the drawer.
struct DrawerPrinter {
    QString component; // ACBrPosPrinter1, ACBrPosPrinter2, ACBrPosPrinter3 or ACBrPosPrinter
    QString model;
    QString port;
};

/// The shop profile's fixed printer, or the configured one.
DrawerPrinter drawerPrinterFor(DrawerPrinterChoice choice, const ConfiguredPrinter& configured);

/// F12 after the screen has re-read its own settings: re-reads ConfGaveta.ini
/// into `configured`, picks the printer and sends the drawer-1 kick. A printer
/// that cannot be reached shows its message through `dialogs`; returns whether
/// the kick was sent.
bool AbriGaveta(Dialogs& dialogs, const CashDrawer& drawer, const QString& settingsDir, DrawerPrinterChoice choice,
                ConfiguredPrinter& configured);

} // namespace mercalo::pdv
