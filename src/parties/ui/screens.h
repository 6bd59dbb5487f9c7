#pragma once

namespace mercalo {

struct UiContext;

/// Registers the screens of this subsystem with the screen registry.
void registerPartiesScreens(UiContext& ctx);

} // namespace mercalo
