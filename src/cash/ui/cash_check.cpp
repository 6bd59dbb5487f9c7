#include "cash/ui/cash_check.h"

#include "platform/ui/ui_context.h"

namespace mercalo {

void CaixaVerifica(UiContext& ctx, std::function<void()> onOpen)
{
    (void)ctx;
    (void)onOpen;
}

} // namespace mercalo
