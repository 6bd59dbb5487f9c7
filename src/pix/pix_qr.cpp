#include "pix/pix_qr.h"

#include "print/barcode.h"

#include <QPainter>

#include <cmath>

namespace mercalo::pix {

QImage qrImage(const QString& payload, int minSide)
{
    const print::BarcodeShape shape = print::encodeBarcode(QStringLiteral("qr"), payload, false);
    if (!shape.error.isEmpty() || shape.size.isEmpty())
        return {};
    const int units = int(std::ceil(shape.size.width()));
    const int scale = std::max(1, (minSide + units - 1) / units);
    QImage img(units * scale, units * scale, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    print::paintBarcode(p, shape, QRectF(0, 0, img.width(), img.height()));
    return img;
}

} // namespace mercalo::pix
