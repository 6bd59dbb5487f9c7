/*
 * Registers a factory for each of the three party screens under a fixed name.
 */
#include "parties/ui/screens.h"

#include "parties/ui/f_clientes.h"
#include "parties/ui/f_clientes_relatorio.h"
#include "parties/ui/f_fornecedores.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

// The factories capture ctx by reference and run later, so it must live as long as they can be
// called. Each one passes the given parent on to the new screen.
void registerPartiesScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_clientes"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_clientes(ctx, p); });
    ctx.screens.add(QStringLiteral("F_fornecedores"), ScreenMode::Embedded,
                    [&ctx](QWidget* p) { return new TF_fornecedores(ctx, p); });
    ctx.screens.add(QStringLiteral("F_clientes_relatorio"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TF_clientes_relatorio(ctx, p); });
}

} // namespace mercalo
