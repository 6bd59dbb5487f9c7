#pragma once
// Changes to an open sale after its items were entered: the spread discount,
// removing part of an item, cancelling the whole sale, and the checks that
// guard them (grant, alteration code, supervisor). Every routine takes
// explicit inputs and returns what the sale screen has to show; each change
// runs as one transaction, so a failure leaves stock and rows as they were.
// Database errors travel as DbError (the caller shows their text).
#include <QString>

namespace mercalo {
class Dm;
}

namespace mercalo::pdv {

/// Pending protected actions (the sale screen's ACAO while the code panel shows).
inline const QString kAcaoRemoverItem = QStringLiteral("RemoverItem");
inline const QString kAcaoCancelarVenda = QStringLiteral("CancelarVenda");
inline const QString kAcaoAplicarDesconto = QStringLiteral("AplicarDesconto");

/// Sale code the screen holds right after a sale was closed, parked or cancelled.
inline const QString kSemVenda = QStringLiteral("000000000");

/// What a protected button does next.
enum class StartStep {
    RunNow,  ///< run the action at once (the company has chosen no code)
    AskCode, ///< show the alteration-code panel with this action pending
    Stop,    ///< nothing more; `message` (if any) is to be shown
};

struct StartOutcome {
    StartStep step = StartStep::Stop;
    QString message;
};

/// First check of "Remover Item" and "Cancelar Venda": the company's alteration
/// code with an empty typed code. A failed check asks for the code (never runs).
StartOutcome inicioProtegido(Dm& dm, int empresa);

/// First check of "Desconto" (F1): the grant "F_desconto" (VerificaAcesso shows
/// "Acesso não permitido" itself and the outcome is Stop without a message), a
/// total other than 0, then the same code check as inicioProtegido.
StartOutcome inicioDesconto(Dm& dm, int operador, int empresa, double totalPedido);

struct ConfirmOutcome {
    bool run = false; ///< run the pending action
    QString message;  ///< refusal to show when !run
};

/// Refusal shown for a wrong code, by pending action.
QString mensagemRecusa(const QString& acao);

/// Confirm of the code panel: runs the action only when the typed code is the
/// company's (a failed check refuses).
ConfirmOutcome ConfirmarCodigoAlteracao(Dm& dm, int empresa, const QString& codigo, const QString& acao);

/// The discount percentage typed in F_desconto: a whole number from 1 to 100.
/// Returns the message to show when it is refused, empty when it is accepted.
QString validaPercentualDesconto(int percentual);

/// Adds `percentual` % of each item's undiscounted unit price to its discount
/// (iten_desconto, per unit, rounded to cents), for every item of the sale, in
/// one transaction. Refused (returns false, nothing written) when some item
/// would end with a discount above its unit price. Throws SaleRefused when
/// `counter` does not hold the sale, DbError on a database failure.
bool DescontoRateio(Dm& dm, const QString& pedido, double percentual, const QString& counter);

/// Message when the spread discount would pass an item's price.
QString mensagemDescontoExcessivo();

/// Reads a quantity typed the Brazilian way ("1,5", "1.500,25"); a lone dot is
/// the keypad's decimal point ("0.500" is half). False for anything else and
/// for negative numbers.
bool lerQuantidade(const QString& text, double* value);

struct RemovalOutcome {
    enum Kind {
        Invalid,  ///< "Valor inválido!"
        TooMuch,  ///< "Não pode remover mais do que existe!"
        NotFound, ///< the row is no longer in the sale; nothing written
        Removed,  ///< written: refresh the list, show `message`, REMOVE_ITEM := 1
    } kind = Invalid;
    QString message;
};

/// The quantity of the sale's item row, or a negative value when the row is gone.
double quantidadeItem(Dm& dm, const QString& pedido, int itenId);

/// Removes `typed` (the input box's text; ignored when the row's quantity is not
/// above 0, where the amount is 0) from the item row `itenId` of the sale, then
/// deletes the sale's rows left at 0, as one transaction. Whatever the row had
/// taken from stock beyond what stays goes back in the same transaction.
/// Throws SaleRefused when `counter` does not hold the sale, DbError.
RemovalOutcome RemoverQuantidadeItem(Dm& dm, const QString& pedido, int itenId, const QString& typed,
                                     const QString& counter);

/// Gives back the stock every item row of the sale has taken.
/// Opens no transaction of its own; callers run it inside theirs. Throws DbError.
void VoltarEstoque(Dm& dm, const QString& pedido);

struct CancelOutcome {
    bool cancelled = false;
    QString message; ///< "Não existem itens no pedido" or "VENDA CANCELADA!"
};

/// Cancels the sale: no item rows -> the message and nothing written; otherwise,
/// in one transaction, the stock its rows took given back, the items and the
/// header deleted. Refused (SaleRefused) unless `counter` holds the sale: a
/// closed sale is cancelled only while this counter alters it. On a DbError
/// nothing changed.
CancelOutcome CancelarVendaAtual(Dm& dm, const QString& pedido, const QString& counter);

} // namespace mercalo::pdv
