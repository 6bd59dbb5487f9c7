#pragma once

namespace mercalo {

struct UiContext;

/// Registers the print screens: "GerarComandas" (the comanda report preview).
void registerPrintScreens(UiContext& ctx);

} // namespace mercalo
