#pragma once
// Mercalo's band-based report engine.
//
// A template is an XML file in Relatorios/ (format: docs/report-format.md).
// Typical use by a screen:
//
//   print::Report rep;
//   rep.loadFromFile(reportTemplate("Recibo.fr3"));         // throws ReportError
//   rep.setDataSet("frxEmpresa", print::ReportData::fromRecord(session.SQL_empresa));
//   rep.setDataSet("frxRelCliente", print::ReportData::fromModel(saleModel));
//   rep.setVariable("total_venda", "'1.234,50'");              // an expression, as the caller quotes it
//   rep.setPrintMode(print::PrintMode::Split);
//   rep.prepare();                                             // lays out the pages; throws ReportError
//   rep.exportPdf("/tmp/recibo.pdf");  or  rep.print();  or  print::showPreview(...) (ui/preview.h)
//
// Every failure (missing or malformed template, unknown field or data set in
// an expression, PDF not writable, no printer) is a ReportError whose text
// names the file and the problem; the engine never crashes on a bad template.
// Painting needs a QGuiApplication (fonts); the engine itself is UI-thread only.
#include "platform/error.h"
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

class QSqlQuery;
class QSqlRecord;
class QPainter;

namespace mercalo {
class QueryModel;
}

namespace mercalo::print {

/// A report failure with a message for the operator (Portuguese, names the file).
class ReportError : public Error {
public:
    using Error::Error;
};

/// A named data set as templates see it: ordered columns and rows of values.
/// Cheap to copy (implicitly shared). Column names are matched case-insensitively.
class ReportData {
public:
    ReportData();
    /// In-memory rows; `columns` gives the column order (a key missing from a row is null).
    static ReportData fromRows(const QStringList& columns, const QList<QVariantMap>& rows);
    /// One row (e.g. the session company row `dm.SQL_empresa`).
    static ReportData fromRecord(const QSqlRecord& record);
    /// Every row of a query (read from the start; a forward-only query from where it stands).
    static ReportData fromQuery(QSqlQuery& query);
    /// Every row of a model, fetching all of it first. A CalcQueryModel gives
    /// its computed columns too; names come from the records, not the headers.
    static ReportData fromModel(QueryModel& model);

    const QStringList& columns() const;
    int rowCount() const;
    int columnIndex(const QString& name) const; ///< -1 when unknown
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& name) const;
    /// Appends one row given in column order (used by generators and the command-line tool).
    void appendRow(const QVector<QVariant>& values);

private:
    struct Impl;
    QSharedPointer<Impl> d;
};

/// How pages are cut. Split: a page that would grow beyond the paper (a roll)
/// continues on further pages of the paper's size instead.
enum class PrintMode { Default, Split };

/// A laid-out report, ready to paint. Cheap to copy; the preview keeps one.
class PreparedReport {
public:
    PreparedReport();
    int pageCount() const;
    /// Page size in millimetres (roll pages have the height of their content).
    QSizeF pageSizeMm(int page) const;
    /// Paints page `page` (0-based) with 1 mm = `pxPerMm` device units, origin at the top left.
    void paintPage(QPainter& painter, int page, double pxPerMm) const;
    /// All text of a page, items in layout order (tests, search).
    QString pageText(int page) const;
    QString title() const;

    /// Writes every page to a PDF file. Throws ReportError when the file cannot be written.
    void exportPdf(const QString& path) const;
    /// Prints on the named printer, or on the default printer when empty, without
    /// any dialog. Throws ReportError when there is no such printer.
    void print(const QString& printerName = QString(), int copies = 1) const;

    struct Data;
    explicit PreparedReport(QSharedPointer<const Data> d);
    QSharedPointer<const Data> data() const { return d; }

private:
    QSharedPointer<const Data> d;
};

struct Template;

/// A report: template + data sets + variables. Not copyable; prepare() gives
/// a PreparedReport that outlives it.
class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    /// Loads a template file. Throws ReportError ("... <file>: <problem>") when
    /// the file is missing, unreadable or not a valid template. Data sets and
    /// variables already set stay.
    void loadFromFile(const QString& path);
    /// Loads a template from XML text; `origin` names it in messages and is the
    /// folder base for relative image files.
    void loadFromXml(const QByteArray& xml, const QString& origin = QStringLiteral("<memória>"));
    QString fileName() const;
    bool isLoaded() const;

    /// Binds (or replaces) a named data set: "frxEmpresa", "frxRelCliente", "Recibo" ...
    void setDataSet(const QString& name, const ReportData& data);
    void clearDataSets();
    /// Sets a report variable to an expression, e.g. "'R$ 12,00'" (a quoted string,
    /// so the template prints it as it is) or "12.5". Quotes inside a string are doubled.
    void setVariable(const QString& name, const QString& expression);
    /// The same with plain text: quotes it (doubling inner quotes) for you.
    void setVariableText(const QString& name, const QString& text);
    void clearVariables();

    /// Print mode; a template may set it too (attribute print-mode), the call wins.
    void setPrintMode(PrintMode mode);
    PrintMode printMode() const;
    /// Whether the template asks for the printer dialog before printing
    /// (attribute show-print-dialog of the page; default false).
    bool showPrintDialog() const;

    /// Lays out the pages from the current data. Throws ReportError.
    PreparedReport prepare();

    /// prepare() then write a PDF file.
    void exportPdf(const QString& path);
    /// prepare() then print without a dialog (default printer when name is empty).
    void print(const QString& printerName = QString());

    /// The loaded template (designer, tests). Null before loading.
    const Template* layout() const;

    struct Impl; // internal

private:
    Impl* d;
};

/// Quotes `text` as an expression string literal: O'Brien -> 'O''Brien'.
QString quoted(const QString& text);

/// Formats a value as a template's display format does ("%2.2m" -> "R$ 1.234,50",
/// ",0.00" / "#,##0.00" / "%2.2n" -> "1.234,50", "dd/mm/yyyy" ...). Empty format: default text.
QString formatValue(const QVariant& value, const QString& format);

} // namespace mercalo::print
