#pragma once
// What the cash screens share while the program runs: the session the next
// supply or withdrawal goes to, and what to do once an opening screen saved.
#include <QObject>
#include <functional>

namespace mercalo {

struct UiContext;

class CashState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// caixa_id the supply and withdrawal screens record against.
    int currentCaixaId = 0;
    /// Run after the opening screen saved a session (the caller of the check).
    std::function<void()> pendingOnOpen;
};

/// The state kept beside the screen registry (created on first use).
CashState& cashState(UiContext& ctx);

} // namespace mercalo
