/*
 * Encodes data with libzint into plain rectangles and text labels, then draws them scaled to a
 * target. encodeBarcode() copies what it needs out of the zint symbol before freeing it, so the
 * shape stands alone. Failures travel in the shape's error text instead of an exception, and
 * paintBarcode() shows them as a red box with the message in place of the symbol.
 */
#include "print/barcode.h"

#include <QFont>
#include <QPainter>
#include <zint.h>

namespace mercalo::print {

BarcodeShape encodeBarcode(const QString& type, const QString& data, bool showText)
{
    BarcodeShape shape;
    if (data.isEmpty()) {
        shape.error = QStringLiteral("sem dados");
        return shape;
    }
    zint_symbol* sym = ZBarcode_Create();
    if (!sym) {
        shape.error = QStringLiteral("sem memória");
        return shape;
    }
    if (type == QStringLiteral("ean13")) {
        sym->symbology = BARCODE_EANX;
    } else if (type == QStringLiteral("qr")) {
        sym->symbology = BARCODE_QRCODE;
        sym->input_mode = UNICODE_MODE;
        shape.square = true;
    } else {
        // A type name that matches neither case above is encoded as Code 128.
        sym->symbology = BARCODE_CODE128;
        sym->input_mode = UNICODE_MODE;
    }
    sym->show_hrt = showText ? 1 : 0;
    sym->output_options |= BARCODE_QUIET_ZONES;
    QByteArray bytes = data.toUtf8();
    int rc = ZBarcode_Encode_and_Buffer_Vector(sym, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                               int(bytes.size()), 0);
    // Zint warnings rank below ZINT_ERROR and still leave a usable symbol, so only real errors
    // stop here. The text lives in the symbol and is copied before the delete.
    if (rc >= ZINT_ERROR) {
        shape.error = QString::fromLatin1(sym->errtxt);
        ZBarcode_Delete(sym);
        return shape;
    }
    if (sym->vector) {
        shape.size = QSizeF(sym->vector->width, sym->vector->height);
        for (auto* r = sym->vector->rectangles; r; r = r->next)
            shape.bars.append(QRectF(r->x, r->y, r->width, r->height));
        for (auto* s = sym->vector->strings; s; s = s->next)
            shape.labels.append({QPointF(s->x, s->y), s->fsize,
                                 QString::fromUtf8(reinterpret_cast<const char*>(s->text), s->length), s->halign});
    }
    ZBarcode_Delete(sym);
    return shape;
}

void paintBarcode(QPainter& p, const BarcodeShape& shape, const QRectF& target)
{
    p.save();
    if (!shape.error.isEmpty() || shape.size.isEmpty()) {
        p.setPen(QPen(Qt::red, 0));
        p.drawRect(target);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(std::max(4, int(target.height() / 6)));
        p.setFont(f);
        p.drawText(target, Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Código de barras inválido: %1").arg(shape.error));
        p.restore();
        return;
    }
    // Linear codes stretch on each axis separately, while a square one takes the smaller factor
    // for both. A 50 x 50 symbol in a 200 x 100 target gives 4 and 2, so it is drawn at 2 from the
    // top left corner.
    double sx = target.width() / shape.size.width();
    double sy = target.height() / shape.size.height();
    if (shape.square)
        sx = sy = std::min(sx, sy);
    p.translate(target.topLeft());
    // Without an outline the bars keep their exact width.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QRectF& r : shape.bars)
        p.drawRect(QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
    if (!shape.labels.isEmpty()) {
        p.setPen(Qt::black);
        for (const auto& l : shape.labels) {
            QFont f(QStringLiteral("DejaVu Sans"));
            // The floor of 1 is needed because QFont rejects a pixel size of zero.
            f.setPixelSize(std::max(1, int(l.size * std::min(sx, sy * 1.2))));
            p.setFont(f);
            QFontMetricsF fm(f);
            double w = fm.horizontalAdvance(l.text);
            double x = l.pos.x() * sx - (l.halign == 1 ? 0 : l.halign == 2 ? w : w / 2);
            p.drawText(QPointF(x, l.pos.y() * sy), l.text);
        }
    }
    p.restore();
}

} // namespace mercalo::print
