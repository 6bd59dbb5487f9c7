#include "print/ui/screen_output.h"

#include "platform/dialogs.h"
#include "print/ui/preview.h"

namespace mercalo {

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
