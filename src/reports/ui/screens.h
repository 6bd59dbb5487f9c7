#pragma once

namespace mercalo {

struct UiContext;

/// Registers the sales movements, receivables and commission screens.
void registerReportsScreens(UiContext& ctx);

} // namespace mercalo
