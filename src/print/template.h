#pragma once
// In-memory form of a report template: page, bands and items, all lengths in
// millimetres. Read from and written to XML by template_xml.h; the designer
// edits it directly.
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace mercalo::print {

enum class ItemKind { Text, Line, Rect, Image, Barcode };
enum class BandKind { Title, PageHeader, ColumnHeader, GroupHeader, MasterData, GroupFooter, Summary, PageFooter };

struct FontStyle {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 8; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct Item {
    ItemKind kind = ItemKind::Text;
    QString name;
    QRectF rect;    // relative to the band; a line goes from topLeft to bottomRight
    QString text;   // text with [expressions]; barcode data expression; image file
    QString format; // display format of the expressions' values
    FontStyle font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = true;       // word wrap inside the width
    bool stretch = false;   // grows downwards (and the band with it) to fit the text
    QString visible;        // expression; empty means always
    QString frame;          // sides of the frame: any of "ltrb", or "all"
    double lineWidth = 0.2; // mm, frames, lines and rectangles
    QColor color = Qt::black;
    QColor fill;          // invalid: no fill
    QString barcodeType;  // "code128", "ean13", "qr"
    bool showText = true; // barcode human-readable text
    QImage image;         // decoded image (inline data or the file)
    QString imageData;    // base64 PNG kept for saving
};

struct Band {
    BandKind kind = BandKind::MasterData;
    QString name;
    double height = 5;
    QString dataSet;      // MasterData: the data set it runs over
    QString condition;    // GroupHeader: expression whose change starts a group
    QString group;        // GroupFooter: name of its header (default: innermost open)
    QString visible;      // expression; empty means always
    bool stretch = false; // grows with its stretching items
    bool keepTogether = true;
    QList<Item> items;
};

struct PageSpec {
    double width = 210;  // mm, as printed (after orientation)
    double height = 297; // roll: the paper's length for split mode
    double marginLeft = 10, marginRight = 10, marginTop = 10, marginBottom = 10;
    bool landscape = false;
    bool roll = false; // height grows with the content (one page unless split)
    int columns = 1;
    double columnWidth = 0; // 0: content width / columns
    double columnGap = 0;
    bool splitMode = false;
    bool showPrintDialog = false;
};

struct Template {
    QString title;
    PageSpec page;
    QList<Band> bands;
    QList<QPair<QString, QString>> variables; // name, default expression
    QString fileName;                         // where it was read from (messages, relative images)
};

/// Parses template XML. Throws ReportError naming `origin` on any problem.
Template parseTemplate(const QByteArray& xml, const QString& origin);
/// Reads a template file. Throws ReportError naming the file.
Template readTemplateFile(const QString& path);
/// XML text of a template (the designer's save).
QByteArray writeTemplate(const Template& t);
/// Writes a template file. Throws ReportError naming the file.
void writeTemplateFile(const Template& t, const QString& path);

QString bandKindName(BandKind k);
QString itemKindName(ItemKind k);

} // namespace mercalo::print
