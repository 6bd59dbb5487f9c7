#include "dashboard/ui/screens.h"

#include "dashboard/ui/f_painel.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerDashboardScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_painel"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_painel(ctx, p); });
}

} // namespace mercalo
