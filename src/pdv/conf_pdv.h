#pragma once
// ConfPDV.ini: the counter's five choices (section "Dados"), and the drawer
// printer the sale screen takes from ConfGaveta.ini. One file per workstation.
#include <QString>

namespace mercalo::pdv {

struct ConfPDV {
    bool imprimiNota = true;     // "Emitir Nota"
    bool ocultaValor = false;    // hides the total
    bool digitarCodigo = false;  // "Digitar"
    int impRecibo = 0;           // 0 Visualizar, 1 Imprimir, 2 Não, 3 Reduzido
    bool valorCrediario = false; // "R$ Prazo"

    /// Reads the file in `dir`. Missing file, section or key, and values that
    /// are not integers, give the defaults; an integer other than 0 is true.
    static ConfPDV LerIni(const QString& dir);
    /// Writes the five keys ("1"/"0" for the booleans). Returns false with
    /// `error` set when the file cannot be written.
    bool GerarIni(const QString& dir, QString* error = nullptr) const;
    static QString fileName() { return QStringLiteral("ConfPDV.ini"); }
};

/// The configured drawer printer as the sale screen reads ConfGaveta.ini: a
/// "Drive" that is not a known model (or none) keeps `modelo` as it was; the
/// port is taken as written, empty when missing.
struct GavetaPdv {
    QString modelo = QStringLiteral("ppEscBematech");
    QString porta;
    void ler(const QString& dir);
};

} // namespace mercalo::pdv
