#pragma once
// "Pix Copia e Cola": the EMV merchant-presented payload a payer's bank app reads
// from the QR code. Static codes carry the shop's key; dynamic ones the PSP's
// location of a charge.
#include "platform/error.h"

#include <QList>
#include <QString>

namespace mercalo::pix {

/// A payload that cannot be built or does not read as a valid one; text() says why.
class BrCodeError : public Error {
public:
    using Error::Error;
};

/// CRC16-CCITT-FALSE (polynomial 0x1021, start 0xFFFF) of `data`.
quint16 crc16(const QByteArray& data);

struct StaticBrCode {
    QString chave;         // the shop's PIX key, up to 77 characters
    double valor = 0;      // 0: the payer types the amount
    QString nome;          // merchant name; cut to 25 characters, accents removed
    QString cidade;        // merchant city; cut to 15 characters, accents removed
    QString txid;          // up to 25 letters and digits; empty: "***"
    QString infoAdicional; // optional message to the payer
};

/// The payload of a static code. Throws BrCodeError for a missing key or name,
/// a key too long, a txid with other than letters and digits.
QString buildStatic(const StaticBrCode& code);

/// The payload of a dynamic code pointing at `location` (without "https://").
QString buildDynamic(const QString& location, const QString& nome, const QString& cidade);

/// Letters and digits without accents, anything else a blank, cut to `maxLength`.
QString emvText(const QString& text, int maxLength);

struct Tlv {
    QString id;
    QString value;
};

/// What a payload says, field by field.
struct ParsedBrCode {
    QList<Tlv> fields;     // top level, in order
    QString gui;           // field 26, 00
    QString chave;         // field 26, 01 (static)
    QString location;      // field 26, 25 (dynamic)
    QString valor;         // field 54 as written ("10.50"), empty when open
    QString nome, cidade;  // fields 59, 60
    QString txid;          // field 62, 05
    bool dinamico = false; // field 01 is "12"

    QString value(const QString& id) const;
};

/// Walks the TLV fields and checks the CRC and the fields every PIX code has.
/// Throws BrCodeError with the first problem found.
ParsedBrCode parse(const QString& payload);

} // namespace mercalo::pix
