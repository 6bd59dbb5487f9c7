#pragma once

namespace mercalo {

struct UiContext;

/// Registers the point-of-sale screens with the screen registry.
void registerPdvScreens(UiContext& ctx);

} // namespace mercalo
