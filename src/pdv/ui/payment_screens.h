#pragma once
// The payment dialogs of the sale screen and where its receipts go.
#include "pdv/receipt.h"
#include "print/ui/screen_output.h"

class QWidget;

namespace mercalo {

struct UiContext;

/// Registers "F_dividir_pagamento" (modal). The sale screen opens it through
/// the registry and hands it the total with TF_dividir_pagamento::setTotal.
void registerPaymentScreens(UiContext& ctx);

} // namespace mercalo
