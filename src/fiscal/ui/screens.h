#pragma once

namespace mercalo {

struct UiContext;

/// Registers the screens of this subsystem with the screen registry.
void registerFiscalScreens(UiContext& ctx);

} // namespace mercalo
