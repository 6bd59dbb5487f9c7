#include "app/startup.h"

#include "app/ui/app_screens.h"
#include "app/ui/connection_dialog.h"
#include "app/ui/f_inicial.h"
#include "app/ui/f_splash.h"
#include "app/ui/nfce_queue_link.h"
#include "cash/cash_state.h"
#include "data/conf_banco.h"
#include "data/dm.h"
#include "data/session.h"
#include "mercalo_version.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/ui/desktop_shell.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include "cash/ui/screens.h"
#include "catalogue/ui/screens.h"
#include "dashboard/ui/screens.h"
#include "finance/ui/contas_pagar_screens.h"
#include "fiscal/dm_ipbt.h"
#include "fiscal/nfce/nfce_queue.h"
#include "fiscal/ui/screens.h"
#include "labels/ui/screens.h"
#include "maintenance/ui/maintenance_screens.h"
#include "parties/ui/screens.h"
#include "pdv/ui/payment_screens.h"
#include "pdv/ui/sale_change_screens.h"
#include "pdv/ui/screens.h"
#include "pix/ui/screens.h"
#include "print/ui/screens.h"
#include "purchases/ui/screens.h"
#include "reports/ui/screens.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>

namespace mercalo {

int runMercalo(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Mercalo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mercalo"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    static QtDialogs dialogs;
    static SystemClock clock;
    static DesktopShell shell;

    // A new workstation learns where its database is before anything needs it.
    if (!QFileInfo::exists(settingsFile(ConfBanco::fileName()))) {
        ConnectionDialog first(dialogs, settingsDir());
        if (first.exec() != QDialog::Accepted)
            return 0;
    }
    Dm dm(dialogs, clock, settingsDir());
    dm.busyHook = [](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    auto* enter = new EnterMovesFocus(&app);
    app.installEventFilter(enter);

    dm.create();

    Session session;
    CashState cash;
    ScreenRegistry screens;
    UiContext ctx{dm, session, cash, dialogs, clock, shell, screens};
    registerCashScreens(ctx);
    registerCatalogueScreens(ctx);
    registerLabelsScreens(ctx);
    registerFiscalScreens(ctx);
    registerPartiesScreens(ctx);
    registerPdvScreens(ctx);
    registerPaymentScreens(ctx);
    registerPixScreens(ctx);
    registerSaleChangeScreens(ctx);
    registerPrintScreens(ctx);
    registerContasPagarScreens(ctx);
    registerReportsScreens(ctx);
    registerPurchasesScreens(ctx);
    registerMaintenanceScreens(ctx);
    registerDashboardScreens(ctx);

    // The approximate-tax module lives for the whole run; it touches nothing until asked.
    TdmIPBT dmIPBT(dm, session);

    {
        TF_splash splash;
        splash.exec();
    }

    // The program ends when the main window has closed or the login was abandoned.
    QApplication::setQuitOnLastWindowClosed(false);
    TF_inicial mainWindow(ctx);
    ctx.screens.setEmbedHost(mainWindow.panelCentral);
    ctx.screens.setWindowParent(&mainWindow);
    registerAppScreens(ctx);
    QObject::connect(&mainWindow, &TF_inicial::loggedIn, &app, [&dmIPBT] { dmIPBT.BuscaFonteIBTEmpresa(); });
    // NFC-e queue: sends what was issued offline as soon as the service answers.
    nfce::NfceQueue nfceQueue(
        nfce::makeQueuePass(clock, dm.settingsDir(), nfce::workerName(), nfce::certificateSigner(dm.settingsDir())),
        15000);
    linkNfceQueue(mainWindow, ctx, nfceQueue, clock);
    QObject::connect(&mainWindow, &TF_inicial::abandoned, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&mainWindow, &TF_inicial::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

} // namespace mercalo
