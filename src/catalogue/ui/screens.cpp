#include "catalogue/ui/screens.h"

#include "platform/ui/ui_context.h"

namespace mercalo {

void registerCatalogueScreens(UiContext& ctx)
{
    (void)ctx;
}

} // namespace mercalo
