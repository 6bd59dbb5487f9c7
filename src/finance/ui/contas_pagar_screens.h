#pragma once

namespace mercalo {

struct UiContext;

/// Registers the accounts-payable screens ("F_contas_pagar", "frmContasDiretorio").
void registerContasPagarScreens(UiContext& ctx);

} // namespace mercalo
