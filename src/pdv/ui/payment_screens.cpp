#include "pdv/ui/payment_screens.h"

#include "pdv/ui/f_dividir_pagamento.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"

namespace mercalo {

void registerPaymentScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("F_dividir_pagamento"), ScreenMode::Modal,
                    [](QWidget* p) { return new TF_dividir_pagamento(0, p); });
}

void ScreenReportOutput::preview(const print::PreparedReport& report)
{
    print::showPreview(report, dialogs_, parent_);
}

void ScreenReportOutput::print(const print::PreparedReport& report, bool showDialog)
{
    QString printer;
    if (showDialog) {
        printer = dialogs_.choosePrinter(QString());
        if (printer.isEmpty())
            return; // the operator cancelled the printer dialog
    }
    report.print(printer);
}

} // namespace mercalo
