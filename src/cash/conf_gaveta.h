#pragma once
// ConfGaveta.ini: which receipt-printer model and which printer/port the
// counter uses to open the cash drawer. One file per workstation.
#include <QString>
#include <QStringList>

namespace mercalo {

struct ConfGaveta {
    QString drive = QStringLiteral("ppEscBematech");
    QString impressora = QStringLiteral("MP-100S TH");

    /// Reads the file in `dir`; a missing file or key gives the default.
    static ConfGaveta read(const QString& dir);
    /// Writes both keys (the model is stored as typed, even when not in the list).
    /// Returns false with `error` set when the file cannot be written.
    bool write(const QString& dir, QString* error = nullptr) const;

    static QString fileName() { return QStringLiteral("ConfGaveta.ini"); }
};

/// The printer models offered, in the order shown.
QStringList gavetaModelos();

} // namespace mercalo
