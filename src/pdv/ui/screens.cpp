#include "pdv/ui/screens.h"

#include "pdv/ui/f_pdv.h"
#include "pdv/ui/f_pdv_clientes.h"
#include "pdv/ui/f_pdv_produtos.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerPdvScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_pdv"), ScreenMode::Modal, [&ctx](QWidget* p) { return new TF_pdv(ctx, p); });
    ctx.screens.add(QStringLiteral("F_pdv_produtos"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_pdv_produtos(ctx, p); });
    ctx.screens.add(QStringLiteral("F_pdv_clientes"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_pdv_clientes(ctx, p); });
}

} // namespace mercalo
