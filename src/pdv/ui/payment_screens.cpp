#include "pdv/ui/payment_screens.h"

#include "pdv/ui/f_dividir_pagamento.h"
#include "pdv/ui/f_pix_cobranca.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerPaymentScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_dividir_pagamento"), ScreenMode::Modal,
                    [](QWidget* p) { return new TF_dividir_pagamento(0, p); });
    ctx.screens.add(QStringLiteral("F_pix_cobranca"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_pix_cobranca(ctx, p); });
}

} // namespace mercalo
