/*
 * Hands the registry two factories by name, so callers such as TF_contas_pagar open a screen
 * without constructing it.
 */
#include "finance/ui/contas_pagar_screens.h"

#include "finance/ui/f_contas_pagar.h"
#include "finance/ui/frm_contas_diretorio.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerContasPagarScreens(UiContext& ctx)
{
    // The factories capture ctx by reference, so it must outlive these entries.
    ctx.screens.add(QStringLiteral("F_contas_pagar"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_contas_pagar(ctx, p); });
    ctx.screens.add(QStringLiteral("frmContasDiretorio"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TfrmContasDiretorio(ctx, p); });
}

} // namespace mercalo
