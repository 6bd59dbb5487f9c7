#pragma once
// Preview window of a prepared report: page navigation, zoom, print (printer
// chosen through Dialogs) and save as PDF. objectName "frxPreview".
#include "print/report.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QSpinBox;

namespace mercalo {
class Dialogs;
}

namespace mercalo::print {

class ReportPreview : public QWidget {
    Q_OBJECT
public:
    ReportPreview(PreparedReport report, Dialogs& dialogs, QWidget* parent = nullptr);

    const PreparedReport& report() const { return report_; }
    int currentPage() const { return page_; }
    void setPage(int page);
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    /// Prints on `printerName` (default printer when empty); errors go to Dialogs.
    void printTo(const QString& printerName);
    /// Asks for a file name and writes the PDF; errors go to Dialogs.
    void saveAsPdf();

private:
    void render();

    PreparedReport report_;
    Dialogs& dialogs_;
    int page_ = 0;
    double zoom_ = 1.0;
    QLabel* pageImage_ = nullptr;
    QLabel* pageInfo_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

/// Opens a preview window (modeless, deletes itself on close) and returns it.
ReportPreview* showPreview(const PreparedReport& report, Dialogs& dialogs, QWidget* parent = nullptr);

} // namespace mercalo::print
