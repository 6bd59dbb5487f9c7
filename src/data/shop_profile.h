#pragma once
// What a few shops do differently. Each shop is known by its company name,
// matched exactly (case-sensitive); the session resolves the profile once when
// it loads the company, and screens and logic ask the profile, never the name.
#include <QString>

namespace mercalo {

/// The receipt printer that opens the cash drawer (F12).
enum class DrawerPrinterChoice {
    Configured, ///< the printer of ConfGaveta.ini
    Epson,      ///< a fixed Epson on a raw USB queue
    Daruma,     ///< a fixed Daruma on its spooler
    Bematech,   ///< a fixed Bematech
};

/// How the counter reads a weighed label scanned as a barcode.
enum class LabelProfile {
    None,           ///< no weighed labels
    Prefix200,      ///< prefix "200", value ddd,ddd
    Prefix200or201, ///< prefix "200" or "201", value ddd,ddd
    Orvant,         ///< prefix "200", value dd,ddd, read the other way round
};

struct ShopProfile {
    DrawerPrinterChoice gaveta = DrawerPrinterChoice::Configured;
    LabelProfile etiquetaPesada = LabelProfile::None;
    /// Removals and cancellations ask the supervisor's code.
    bool perfilSupervisor = false;
    /// "Aguardar" previews the parked-sale report.
    bool imprimeRelatorioAguardar = false;
    /// The delivery receipt of the sales report uses the shop's own template.
    bool entregaModeloProprio = false;
    /// The counter's discount key (F1) is off.
    bool semDesconto = false;
    /// The counter's miscellaneous-product box is off.
    bool semDiversos = false;
    /// A miscellaneous product of zero is accepted.
    bool diversosAceitaZero = false;
    /// A double click on the counter's item list reloads it.
    bool duploCliqueAtualizaLista = false;
    /// The product register fills a new barcode's description and taxes from the shared fiscal data.
    bool buscaDadosFiscais = true;

    bool operator==(const ShopProfile&) const = default;
};

/// The profile of the company named `empresa` (emp_nome); the plain profile for any other name.
ShopProfile shopProfileFor(const QString& empresa);

} // namespace mercalo
