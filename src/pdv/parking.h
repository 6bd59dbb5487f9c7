#pragma once
// Parking an open sale for a named customer ("Aguardar") and the parked-sale
// report some shops print. Database errors travel as DbError.
#include "print/report.h"
#include "print/report_output.h"

#include <QString>
#include <optional>

namespace mercalo {

struct Session;
class Dm;
} // namespace mercalo

namespace mercalo::pdv {

/// What the sale screen holds when "Aguardar" is pressed.
struct AguardarInput {
    QString codigoVenda; ///< CODIGO_VENDA
    int cliente = 0;     ///< cli_id of the current customer
    QString clienteNome; ///< txt_cli_nome
    QString formaNome;   ///< payment form name in use (lbl_forma)
    double dinheiro = 0; ///< cash box
    double troco = 0;    ///< balance box
    double total = 0;    ///< txt_total (the total written is read from the sale's lines)
    QString counter;     ///< the counter that holds the sale
};

struct AguardarOutcome {
    enum Kind {
        Refused,  ///< walk-in customer: show `message`, nothing written
        NotFound, ///< the sale's header is gone; nothing written
        Parked,   ///< written; the screen resets and starts the automatic sale
    } kind = Refused;
    QString message;
};

/// ped_forma_pag written for a payment form name, or none when the column is left as it was.
std::optional<int> formaPagAguardar(const QString& formaNome);

/// Writes the parking columns on the sale's header and gives up this counter's
/// hold on it, in one transaction that first locks the header (items untouched,
/// no stock moves). The total written is the sum of the sale's lines. Throws
/// SaleRefused for a sale that `counter` does not hold or that is closed.
/// The session operator and today come from `dm`.
AguardarOutcome Aguardar(Dm& dm, const Session& session, const AguardarInput& in);

/// File name of the parked-sale report template in the reports folder.
inline const QString kRelatorioAguardar = QStringLiteral("RelCliente_Tavi.fr3");

/// The sale view of `pedido` (one row per item with its computed line fields),
/// as the report data set "frxRelCliente".
print::ReportData dadosVenda(Dm& dm, const QString& pedido);

/// Loads `templatePath`, binds "frxEmpresa" (session.SQL_empresa) and "frxRelCliente"
/// (the sale view), sets `total_venda` to `totalTexto` and the company variables,
/// and prepares it. Throws ReportError or DbError.
print::PreparedReport relatorioAguardar(Dm& dm, const Session& session, const QString& pedido,
                                        const QString& templatePath, const QString& totalTexto);

/// What the sale screen does after "Aguardar".
struct ParkOutcome {
    bool parked = false;      ///< the sale is parked: clear the screen and start the next sale
    bool refreshList = false; ///< the park failed on the sale itself: reload its items
};

/// "Aguardar" of the sale screen: parks the sale (Aguardar) and, when the session's
/// shop profile asks for it, previews the parked-sale report through `output`
/// (`totalTexto` is the total as shown; `reportsDir` empty: the usual template
/// lookup). A report that fails leaves the sale parked. Every message goes
/// through dm.dialogs(); never throws.
ParkOutcome aguardarVenda(Dm& dm, const Session& session, const AguardarInput& in, print::ReportOutput& output,
                          const QString& totalTexto, const QString& reportsDir = {});

/// The customer's first open sale (ped_fechado "NÃO"), or empty when none: the one
/// the sale screen takes up again when the customer's code is entered.
QString primeiraVendaAberta(Dm& dm, int cliente);

} // namespace mercalo::pdv
