#pragma once
// How a sale was paid, box by box. Shared by the counter, which fills it, and
// the fiscal documents, which report it.
namespace mercalo {

/// The five payment boxes.
struct Payments {
    double dinheiro = 0;  // txt_dinheiro (cash handed over)
    double debito = 0;    // txt_debito
    double credito = 0;   // txt_credito
    double crediario = 0; // txt_crediario
    double pix = 0;       // txt_pix

    double sum() const { return debito + dinheiro + credito + crediario + pix; }
    bool operator==(const Payments&) const = default;
};

} // namespace mercalo
