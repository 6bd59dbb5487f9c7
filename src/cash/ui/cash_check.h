#pragma once
#include <functional>

namespace mercalo {

struct UiContext;

/// Checks that the session operator has a cash session opened today and sets
/// dm.CAIXA_ABERTO. When none is open it may offer the opening screen;
/// `onOpen` runs once a session is open (at once, or after the opening screen saved one).
void CaixaVerifica(UiContext& ctx, std::function<void()> onOpen = {});

} // namespace mercalo
