/*
 * Fills the context's screen registry with three report dialogs, each under a text key with a
 * factory that builds it for the parent it is given.
 */
#include "reports/ui/screens.h"

#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "reports/ui/f_comissao.h"
#include "reports/ui/f_vendas_movimentos.h"
#include "reports/ui/f_vendas_receber.h"

namespace mercalo {

void registerReportsScreens(UiContext& ctx)
{
    // The factories capture ctx by reference, so it must outlive them.
    ctx.screens.add(QStringLiteral("F_vendasMovimentos"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_vendasMovimentos(ctx, p); });
    ctx.screens.add(QStringLiteral("F_vendas_receber"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_vendas_receber(ctx, p); });
    ctx.screens.add(QStringLiteral("F_comissao"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_comissao(ctx, p); });
}

} // namespace mercalo
