#pragma once
// Closing a sale (F10): the payment checks in their fixed order, then the
// header, the stock and either the fiscal sequence or the receipt. Messages go
// through dm.dialogs(); the outcome tells the screen what to show next.
#include "pdv/payment.h"
#include "pdv/receipt.h"

#include <QString>

namespace mercalo {

struct Session;
class Dm;
} // namespace mercalo

namespace mercalo::pdv {

class FiscalSequence;

/// The control the screen focuses after the closing.
enum class ClosingFocus { None, Dinheiro, Crediario, Cpf, Barras, ClienteNome };

struct ClosingInput {
    QString codigoVenda;                     // CODIGO_VENDA
    int clienteId = 0;                       // the current customer (ped_cliente)
    double total = 0;                        // txt_total
    Payments payments;                       // the five boxes
    PaymentForm forma;                       // lbl_forma / COD_FORMA_PAG as they stand
    QString cpf;                             // txt_cpf
    bool emitirNota = false;                 // cbEmitiNota
    QString vtEstoque = QStringLiteral("N"); // VT_ESTOQUE
    ReceiptChoice recibo = ReceiptChoice::Visualizar;
    QString totalTexto; // txt_total as shown; empty: formatted from `total`
    QString reportsDir; // empty: the usual template lookup
    QString counter;    // the counter that holds the sale
    QString pixTxid;    // the paid PIX charge behind the PIX box; empty: confirmed by hand
};

struct ClosingOutcome {
    /// The sale row is written closed and its stock taken (also when the fiscal
    /// sequence or the receipt failed afterwards).
    bool closed = false;
    /// Everything went through: clear the screen and start the next sale.
    bool reset = false;
    ClosingFocus focus = ClosingFocus::None;

    // Screen state after the closing (rounded boxes, balance, form, flags).
    double total = 0;
    Payments payments;
    Balance balance;
    PaymentForm forma;
    bool emitirNota = false;
    QString vtEstoque;
    QString vendaDesconto; // VENDA_DESCONTO "S"/"N"

    bool podeFechar = false; // verificaFechamento: every check passed
    bool fiscalRun = false;  // the fiscal sequence was started
    ReceiptResult receipt = ReceiptResult::Nothing;
};

/// Step 8 of the closing and the check box's own reaction: "Emitir Nota" may
/// stay ticked only for a company with SAT equipment (sat_ativo of the session
/// company row). Shows the refusal and returns the state the box must take.
bool confirmaEmitirNota(Dm& dm, const Session& session, bool ticked);

enum class CrediarioCheck {
    Allowed, ///< the customer may buy on store credit
    WalkIn,  ///< the walk-in customer: choose a customer first
    Blocked, ///< the customer's block date has passed or is missing
};

/// Store-credit check of a sale to the customer `clienteId` (closing step and the
/// screen's own check after taking up a sale): refuses the walk-in customer and
/// a customer whose block date (cli_vencimento) is missing or past; the date's
/// midnight is the last moment allowed. Shows its messages through dm.dialogs().
/// Throws DbError.
CrediarioCheck verificaCrediario(Dm& dm, int clienteId);

/// Closes the sale `counter` holds (open, or closed and held for alteration or
/// for a second try at its fiscal document). The total is the sum of the sale's
/// rounded lines; card, PIX and store credit may not pass it (change comes only
/// from cash). The header write and the stock each item still owes are one
/// transaction: after any failure the sale is as it was. A receipt that fails
/// leaves the sale closed, says so and offers to print again; the outcome then
/// resets the screen. Never throws; every message is shown through dm.dialogs().
ClosingOutcome fecharVenda(Dm& dm, const Session& session, const ClosingInput& input, FiscalSequence& fiscal,
                           ReportOutput& output);

/// The checks of fecharVenda alone, with their messages, writing nothing: whether the sale
/// could close as it stands (podeFechar), before its PIX part is charged. Never throws.
ClosingOutcome verificaFechamento(Dm& dm, const Session& session, const ClosingInput& input);

} // namespace mercalo::pdv
