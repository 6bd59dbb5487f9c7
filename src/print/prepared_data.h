#pragma once
// Internal: the laid-out pages of a PreparedReport.
#include "print/barcode.h"
#include "print/report.h"
#include "print/template.h"

#include <QColor>
#include <QImage>
#include <QVector>

namespace mercalo::print {

/// Marks where the page count goes; replaced when painting.
inline const QChar kTotalPagesMark(0xE000);

struct Prim {
    enum Kind : quint8 { Text, Line, Rect, Image, Barcode } kind = Text;
    quint8 frame = 0; // bits: 1 left, 2 top, 4 right, 8 bottom
    bool totalPages = false;
    int flags = 0; // Qt alignment and wrap flags
    int font = -1; // index into fonts
    int ref = -1;  // image or barcode index
    float lineWidth = 0.2f;
    QRectF r; // mm on the page; a line runs from topLeft to bottomRight
    QString text;
    QColor color;
    QColor fill;
};

struct PreparedReport::Data {
    struct Page {
        QSizeF size;
        QVector<Prim> prims;
    };
    QString title;
    QVector<FontStyle> fonts;
    QVector<QImage> images;
    QVector<BarcodeShape> barcodes;
    QVector<Page> pages;
};

/// The font used for layout and painting: pixel size at 600 dpi, no hinting,
/// so measured and painted text agree on every device.
QFont layoutFont(const FontStyle& kind);
/// Device units per mm of the layout space (600 dpi).
inline constexpr double kLayoutPxPerMm = 600.0 / 25.4;

} // namespace mercalo::print
