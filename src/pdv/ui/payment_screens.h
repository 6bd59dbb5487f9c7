#pragma once
// The payment dialogs of the sale screen and where its receipts go.
#include "pdv/receipt.h"

class QWidget;

namespace mercalo {

struct UiContext;
class Dialogs;

/// Registers "F_dividir_pagamento" (modal). The sale screen opens it through
/// the registry and hands it the total with TF_dividir_pagamento::setTotal.
void registerPaymentScreens(UiContext& ctx);

/// Receipts and quotes on screen and paper: the preview window, or the
/// default printer (the printer chosen through Dialogs when the template asks).
class ScreenReportOutput final : public pdv::ReportOutput {
public:
    ScreenReportOutput(Dialogs& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}
    void preview(const print::PreparedReport& report) override;
    /// Throws print::ReportError when the printer cannot be reached.
    void print(const print::PreparedReport& report, bool showDialog) override;

private:
    Dialogs& dialogs_;
    QWidget* parent_;
};

} // namespace mercalo
