#include "fiscal/ui/screens.h"

#include "platform/ui/ui_context.h"

namespace mercalo {

void registerFiscalScreens(UiContext& ctx)
{
    (void)ctx;
}

} // namespace mercalo
