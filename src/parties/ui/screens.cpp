#include "parties/ui/screens.h"

#include "platform/ui/ui_context.h"

namespace mercalo {

void registerPartiesScreens(UiContext& ctx)
{
    (void)ctx;
}

} // namespace mercalo
