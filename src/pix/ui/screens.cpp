#include "pix/ui/screens.h"

#include "pix/ui/frm_conf_pix.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerPixScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("frmConfPix"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TfrmConfPix(ctx, p); });
}

} // namespace mercalo
