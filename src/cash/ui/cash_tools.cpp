#include "cash/ui/cash_tools.h"

#include "cash/cash_session.h"
#include "cash/cash_state.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

namespace {

bool openMovement(UiContext& ctx, const QString& screen)
{
    CashRegister reg(ctx.dm);
    const int id = reg.firstSessionOfDay(ctx.session.COD_USUARIO, ctx.clock.today());
    if (id == 0) {
        ctx.dialogs.message(QStringLiteral("Este caixa não está Aberto"));
        return false;
    }
    if (ctx.screens.instance(screen))
        return true;
    // The tool always works on the operator's own session of today, whatever
    // session the cash screen happens to show.
    ctx.cash.currentCaixaId = id;
    return ctx.screens.open(screen) != nullptr;
}

} // namespace

bool openCargaCaixa(UiContext& ctx)
{
    return openMovement(ctx, QStringLiteral("F_carga"));
}

bool openSangriaCaixa(UiContext& ctx)
{
    return openMovement(ctx, QStringLiteral("F_sangria"));
}

} // namespace mercalo
