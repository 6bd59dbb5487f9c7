#include "pdv/ui/screens.h"

#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerPdvScreens(UiContext& ctx)
{
    (void)ctx;
}

} // namespace mercalo
