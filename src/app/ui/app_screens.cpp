#include "app/ui/app_screens.h"

#include "app/ui/f_cod_alteracao.h"
#include "app/ui/f_usuarios.h"
#include "app/ui/frm_ajuda.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerAppScreens(UiContext& ctx)
{
    ctx.screens.add("F_usuarios", ScreenMode::Embedded, [&ctx](QWidget* p) { return new TF_usuarios(ctx, p); });
    ctx.screens.add("F_cod_alteracao", ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_cod_alteracao(ctx, p); });
    ctx.screens.add("frmAjuda", ScreenMode::Modeless, [&ctx](QWidget* p) {
        auto* w = new TfrmAjuda(ctx, p);
        w->setWindowFlag(Qt::Window);
        return w;
    });
}

} // namespace mercalo
