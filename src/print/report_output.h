#pragma once
// Where a prepared report goes: the preview window or the printer on screen,
// a recorder in tests.
#include "print/report.h"

namespace mercalo::print {

class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    virtual void preview(const PreparedReport& report) = 0;
    /// Prints on the default printer; with `showDialog` the operator picks the printer first.
    virtual void print(const PreparedReport& report, bool showDialog) = 0;
};

} // namespace mercalo::print
