/*
 * Registers the cash screens by name, each with its display mode and a function that builds the
 * form for a given parent.
 */
#include "cash/ui/screens.h"

#include "cash/cash_state.h"
#include "cash/ui/f_abrir_caixa.h"
#include "cash/ui/f_caixa.h"
#include "cash/ui/f_carga_sangria.h"
#include "cash/ui/f_conf_gaveta.h"
#include "data/dm.h"
#include "platform/paths.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

// The functions hold a reference to ctx, so ctx must outlive the registry entries.
void registerCashScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_abrir_caixa"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_abrir_caixa(ctx, p); });
    // The session id is read when the function runs, not at registration, so a new form gets the
    // session current at that moment and keeps it.
    ctx.screens.add(QStringLiteral("F_carga"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TF_carga(ctx, ctx.cash.currentCaixaId, p); });
    ctx.screens.add(QStringLiteral("F_sangria"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TF_sangria(ctx, ctx.cash.currentCaixaId, p); });
    ctx.screens.add(QStringLiteral("F_caixa"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_caixa(ctx, p); });
    // Next to the executable, like every settings file of the workstation.
    ctx.screens.add(QStringLiteral("F_confGaveta"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TF_confGaveta(ctx.dialogs, ctx.dm.settingsDir(), p); });
}

} // namespace mercalo
