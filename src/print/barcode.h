#pragma once
// Barcode symbols through libzint, kept as vector shapes so they print sharp
// at any resolution.
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace mercalo::print {

struct BarcodeShape {
    QVector<QRectF> bars; // in symbol units
    struct Label {
        QPointF pos;     // baseline centre, symbol units
        double size = 0; // font size, symbol units
        QString text;
        int halign = 0; // 0 centre, 1 left, 2 right
    };
    QVector<Label> labels;
    QSizeF size;         // symbol size, units
    QString error;       // not empty: the data could not be encoded
    bool square = false; // 2D symbol: keep the aspect ratio
};

/// Encodes `data` as "code128", "ean13" (12 or 13 digits) or "qr".
BarcodeShape encodeBarcode(const QString& type, const QString& data, bool showText);
/// Paints the symbol into `target` (device units).
void paintBarcode(QPainter& p, const BarcodeShape& shape, const QRectF& target);

} // namespace mercalo::print
