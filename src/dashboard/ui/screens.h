#pragma once

namespace mercalo {

struct UiContext;

/// Registers the dashboard screen ("F_painel").
void registerDashboardScreens(UiContext& ctx);

} // namespace mercalo
