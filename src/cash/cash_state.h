#pragma once
// What the cash subsystem keeps while the program runs: whether the operator's
// register is open today, the session the next supply or withdrawal goes to,
// and what to do once an opening screen saved.
#include <functional>

namespace mercalo {

struct CashState {
    /// True when the session operator's register was found open today.
    bool CAIXA_ABERTO = false;
    /// caixa_id the supply and withdrawal screens record against.
    int currentCaixaId = 0;
    /// Run after the opening screen saved a session (the caller of the check).
    std::function<void()> pendingOnOpen;
};

} // namespace mercalo
