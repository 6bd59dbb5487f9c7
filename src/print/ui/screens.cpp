#include "print/ui/screens.h"

#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/comanda_tool.h"

namespace mercalo {

void registerPrintScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("GerarComandas"), ScreenMode::Modeless,
                    [&ctx](QWidget* parent) { return createComandaPreview(ctx, parent); });
}

} // namespace mercalo
