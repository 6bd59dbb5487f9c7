#include "catalogue/ui/screens.h"

#include "catalogue/ui/f_produtos.h"
#include "catalogue/ui/register_screen.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerCatalogueScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_produtos"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_produtos(ctx, p); });
    ctx.screens.add(QStringLiteral("frmProdutoCategoria"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmProdutoCategoria(ctx, p); });
    ctx.screens.add(QStringLiteral("frmUnidade"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmUnidade(ctx, p); });
    ctx.screens.add(QStringLiteral("frmCentroCusto"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmCentroCusto(ctx, p); });
}

} // namespace mercalo
