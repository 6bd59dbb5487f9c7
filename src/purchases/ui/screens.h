#pragma once

namespace mercalo {

struct UiContext;

/// Registers the purchase-import window ("frmImportaXML").
void registerPurchasesScreens(UiContext& ctx);

} // namespace mercalo
