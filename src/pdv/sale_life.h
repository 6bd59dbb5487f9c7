#pragma once
// The life of one sale: who holds it, which moves its state allows, and the
// stock it has taken. Every move that changes a sale runs in a transaction
// that first locks the sale's header through lockSale, so two counters, a
// retry or a second path can never change a sale behind another's back.
//
// States: open (not closed, held by a counter), parked (not closed, held by
// none), closed (held by none), being altered or awaiting its document
// (closed, held by the counter that altered or closed it), cancelled (gone).
//
// Stock is a ledger: each item row records in iten_qtd_baixada how much of it
// has left stock. Closing takes exactly what is missing; removing and
// cancelling give back exactly what was taken.
#include "platform/error.h"

#include <QString>

namespace mercalo {
class Dm;
}

namespace mercalo::pdv {

/// A move the sale's state does not allow; text() is the message for the operator.
class SaleRefused : public Error {
public:
    using Error::Error;
};

/// A name for this program's counter, unique among running counters: host,
/// process and a random part. Each sale screen takes one when it is built.
QString newCounterId();

enum class SaleMove {
    Change, ///< add or remove items, discount (open, or closed and held for alteration)
    Close,  ///< F10 (open, or closed and held: a re-close after alteration or a failed document)
    Cancel, ///< delete the sale (open, or closed and held)
    Park,   ///< "Aguardar" (open only)
    Quote,  ///< "Orçamento" (open only)
};

struct LockedSale {
    bool fechado = false;
    QString emUso;
    int usuario = 0;
};

/// Inside the caller's transaction: locks the sale's header row and checks
/// that `counter` holds it and that `move` may start from its state. Throws
/// SaleRefused with the reason otherwise (also when the sale is gone).
LockedSale lockSale(Dm& dm, const QString& codigo, const QString& counter, SaleMove move);

/// Claims the sale for `counter`: taking up a parked sale, or a closed sale
/// for alteration. Refused (SaleRefused) when another live counter holds it.
/// A claim left by a counter of this machine that is no longer running is
/// taken over. Returns whether the sale is closed.
bool claimSale(Dm& dm, const QString& codigo, const QString& counter);

/// Gives up this counter's hold on the sale (the counter moves on). A sale
/// left without items is deleted, as nothing refers to it. Refused
/// (SaleRefused) for a closed sale changed while altered and not closed again.
void releaseSale(Dm& dm, const QString& codigo, const QString& counter);

/// Gives up every sale this counter holds (the sale screen closes).
void releaseAll(Dm& dm, const QString& counter);

/// Takes out of stock, for every item row, what it has not taken yet, and
/// records it. Runs inside the caller's transaction.
void takeStock(Dm& dm, const QString& codigo);

/// Gives back what every row of the sale has taken. Inside the caller's transaction.
void giveBackStock(Dm& dm, const QString& codigo);

/// Rewrites iten_valor_total of the sale's rows as each line's net value
/// rounded to cents, and returns their sum (the sale total).
double refreshLineTotals(Dm& dm, const QString& codigo);

/// The sale total: the sum of its lines, each rounded to cents.
double saleTotal(Dm& dm, const QString& codigo);

/// True when some item of the sale has taken stock (the screen's VT_ESTOQUE).
bool stockTaken(Dm& dm, const QString& codigo);

} // namespace mercalo::pdv
