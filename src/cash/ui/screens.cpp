#include "cash/ui/screens.h"

#include "platform/ui/ui_context.h"

namespace mercalo {

void registerCashScreens(UiContext& ctx)
{
    (void)ctx;
}

} // namespace mercalo
