#pragma once
// The main window's "Carga Caixa" and "Sangria Caixa" tools: open the supply or
// withdrawal window for the operator's cash session of today, or say the cash
// register is not open.

namespace mercalo {

struct UiContext;

/// Returns true when the window was opened (or was already open). Throws DbError.
bool openCargaCaixa(UiContext& ctx);
bool openSangriaCaixa(UiContext& ctx);

} // namespace mercalo
