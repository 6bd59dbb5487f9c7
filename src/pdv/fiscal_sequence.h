#pragma once
// The fiscal sale sequence a paid sale goes through when "Emitir Nota" is
// ticked: initialise the SAT, generate, send and print the CF-e extract.
// The SAT screen provides the real implementation.
#include "pdv/payment.h"

#include <QString>

namespace mercalo::pdv {

/// What the sequence reads from the sale screen.
struct FiscalSaleRequest {
    QString codigoVenda;  // the sale, already written closed with its stock taken
    bool preview = false; // cbPreview: ticked exactly when the receipt choice is "Visualizar"
    Payments payments;    // the boxes, rounded
    PaymentForm forma;    // lbl_forma and its code
    double troco = 0;     // txt_troco
    QString cpf;          // txt_cpf (consumer's CPF or CNPJ, may be empty)
};

class FiscalSequence {
public:
    virtual ~FiscalSequence() = default;
    /// Runs the whole sequence. Returns false when it stopped on an error that
    /// it has already shown and recorded (ped_NF "NÃO"); true when it ended.
    virtual bool run(const FiscalSaleRequest& request) = 0;
};

} // namespace mercalo::pdv
