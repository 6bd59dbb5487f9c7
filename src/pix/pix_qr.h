#pragma once
// The QR code of a PIX payload, as an image for the screen or the receipt.
#include <QImage>
#include <QString>

namespace mercalo::pix {

/// Black on white, quiet zone included, at least `minSide` pixels wide, whole
/// pixels per module so a phone camera reads it. Null image when it cannot be encoded.
QImage qrImage(const QString& payload, int minSide = 320);

} // namespace mercalo::pix
