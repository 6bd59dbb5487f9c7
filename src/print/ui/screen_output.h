#pragma once
// Reports on screen and paper for the screens that print.
#include "print/report_output.h"

class QWidget;

namespace mercalo {

class Dialogs;

/// Receipts and quotes on screen and paper: the preview window, or the
/// default printer (the printer chosen through Dialogs when the template asks).
class ScreenReportOutput final : public print::ReportOutput {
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
