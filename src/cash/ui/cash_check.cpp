/*
 * Looks up the operator's sessions of today and either runs the caller's continuation at once or
 * parks it in the shared cash state and opens the opening screen, which calls this check again
 * after saving.
 */
#include "cash/ui/cash_check.h"

#include "cash/cash_session.h"
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void CaixaVerifica(UiContext& ctx, std::function<void()> onOpen)
{
    // Database errors are left to the caller, which shows them.
    CashRegister reg(ctx.dm);
    const QList<CaixaRow> rows = reg.sessionsOfDay(ctx.session.COD_USUARIO, ctx.clock.today());
    CashState& state = ctx.cash;
    if (!rows.isEmpty()) {
        state.CAIXA_ABERTO = true;
        state.currentCaixaId = rows.first().caixa_id;
        if (onOpen)
            onOpen();
        return;
    }
    ctx.dialogs.message(QStringLiteral("Seu caixa não foi aberto na data de hoje, precisa iniciar o caixa."));
    // Cleared before the screen opens, because its constructor reads the flag to enable or disable
    // the input.
    state.CAIXA_ABERTO = false;
    if (ctx.screens.instance(QStringLiteral("F_abrir_caixa")))
        return;
    state.pendingOnOpen = std::move(onOpen);
    ctx.screens.open(QStringLiteral("F_abrir_caixa"));
}

} // namespace mercalo
