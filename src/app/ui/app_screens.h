#pragma once

namespace mercalo {

struct UiContext;

/// Registers the screens of the program shell (users, alteration code, help).
void registerAppScreens(UiContext& ctx);

} // namespace mercalo
