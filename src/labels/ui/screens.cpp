/*
 * The factory keeps ctx by reference, so ctx must outlive the registry entry; each call builds a
 * new screen.
 */
#include "labels/ui/screens.h"

#include "labels/ui/f_etiquetas.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerLabelsScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_etiquetas"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_etiquetas(ctx, p); });
}

} // namespace mercalo
