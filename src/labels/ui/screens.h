#pragma once

namespace mercalo {

struct UiContext;

/// Registers "F_etiquetas" (modal) with the screen registry.
void registerLabelsScreens(UiContext& ctx);

} // namespace mercalo
