#pragma once
// Non-fiscal receipts and quotes of a sale: template choice, report variables
// and data sets. Where the prepared report goes (preview window, printer) is
// the caller's ReportOutput.
#include "pdv/payment.h"
#include "print/report.h"
#include "print/report_output.h"

#include <QString>

namespace mercalo {

struct Session;
class Dm;
} // namespace mercalo

namespace mercalo::pdv {

/// Item index of rg_Recibo "Recibo de venda?".
enum class ReceiptChoice { Visualizar = 0, Imprimir = 1, Nao = 2, Reduzido = 3 };

/// The index as kept in ConfPDV.ini; anything unknown reads as "Visualizar".
ReceiptChoice receiptChoiceFromIndex(int index);

/// Where a prepared receipt or quote goes.
using print::ReportOutput;

/// The template file name for a receipt choice ("Recibo.fr3" ...); empty for "Não".
QString receiptTemplate(ReceiptChoice choice, bool vendaDesconto);
inline const QString kOrcamentoTemplate = QStringLiteral("Recibo_Orcamento.fr3");

/// VENDA_DESCONTO: true when at least one item of the sale carries a discount. Throws DbError.
bool vendaTemDesconto(Dm& dm, const QString& codigoVenda);

/// The sale view: one row per item joined with header, product, customer,
/// payment form and operator, plus the computed line fields. Throws DbError.
print::ReportData saleView(Dm& dm, const QString& codigoVenda);
/// Number of rows the sale view has for the sale. Throws DbError.
int saleViewRowCount(Dm& dm, const QString& codigoVenda);

/// Binds "frxEmpresa", "frxRelCliente" and "rel_entrega" and the variables of a
/// receipt (`total_venda` and the company's address data). Throws DbError.
void bindReceiptData(print::Report& report, Dm& dm, const Session& session, const QString& codigoVenda,
                     const QString& totalTexto);

struct ReceiptRequest {
    QString codigoVenda;
    ReceiptChoice choice = ReceiptChoice::Visualizar;
    bool vendaDesconto = false; // VENDA_DESCONTO
    QString totalTexto;         // the text shown in txt_total
    QString reportsDir;         // folder of the templates; empty: the usual template lookup
};

enum class ReceiptResult { Nothing, Previewed, Printed };

/// Loads the chosen template, prepares it in split mode and previews or prints
/// it. "Não" does nothing. Throws print::ReportError (missing or broken
/// template, naming the file) and DbError; the sale is not touched.
ReceiptResult printReceipt(Dm& dm, const Session& session, const ReceiptRequest& request, ReportOutput& output);

struct QuoteRequest {
    QString codigoVenda;
    int clienteId = 0;  // the current customer
    Payments payments;  // the boxes
    double troco = 0;   // txt_troco
    QString formaNome;  // lbl_forma
    QString totalTexto; // txt_total
    QString reportsDir;
    QString counter; // the counter that holds the sale
};

struct QuoteOutcome {
    /// The receipt choice from now on: always "Visualizar" (also when refused).
    ReceiptChoice choice = ReceiptChoice::Visualizar;
    bool previewed = false;
    /// Set when the walk-in customer was refused: focus the customer-name box.
    bool focusClienteNome = false;
};

/// "Orçamento": refuses the walk-in customer and a sale `counter` does not hold
/// open (a closed sale never reopens); writes the open sale's header
/// (date, customer, operator, still open, payment form by name) and previews
/// the quote. Every message (refusal, database or template error) is shown
/// through dm.dialogs(). The caller refreshes its item list afterwards.
QuoteOutcome Orcamento(Dm& dm, const Session& session, const QuoteRequest& request, ReportOutput& output);

} // namespace mercalo::pdv
