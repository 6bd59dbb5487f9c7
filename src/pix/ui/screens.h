#pragma once
namespace mercalo {
struct UiContext;
/// The PIX settings window ("frmConfPix").
void registerPixScreens(UiContext& ctx);
} // namespace mercalo
