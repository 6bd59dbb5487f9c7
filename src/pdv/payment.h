#pragma once
// The payment boxes of the sale screen: balance, change and payment form.
// Pure functions; the screen shows what they return.
#include "data/sale_payments.h"

#include <QString>
#include <optional>

namespace mercalo::pdv {

using mercalo::Payments;

inline const QString kTroco = QStringLiteral("TROCO");
inline const QString kValorRestante = QStringLiteral("VALOR RESTANTE");

/// What lbl_troco and txt_troco show.
struct Balance {
    QString caption = kValorRestante; // "TROCO" or "VALOR RESTANTE"
    double value = 0;                 // change or amount still owed, rounded to cents
    bool isChange() const { return caption == kTroco; }
};

/// Totaliza_Venda: balance of `total` against the boxes. The box value is
/// rounded to cents (ties to even); a rounded value of zero reads "TROCO".
Balance Totaliza_Venda(double total, const Payments& p);

/// Payment form code (`ped_forma_pag`, a forma_id) and its name (lbl_forma).
struct PaymentForm {
    int code = 1;
    QString name;
    bool operator==(const PaymentForm&) const = default;
};

enum FormaCodigo {
    FormaDinheiro = 1,
    FormaCrediario = 2,
    FormaCartaoCredito = 3,
    FormaCartaoDebito = 4,
    FormaCheque = 5,
    FormaDiversas = 6,
    FormaPix = 7,
};

/// Name of a payment form code ("DINHEIRO" ... "PIX"); empty for an unknown code.
QString formaNome(int code);
/// Code of a payment form name; 0 when unknown.
int formaCodigo(const QString& name);

/// Forma_Pagamento: the form chosen by the boxes. Only one box not zero gives
/// its own form, two or more "DIVERSAS"; all zero keeps `previous`.
PaymentForm Forma_Pagamento(const Payments& p, const PaymentForm& previous);

/// Quick-fill keys: F7, F8, F9, F11, Ctrl+P.
enum class QuickFill { Dinheiro, Debito, Credito, Crediario, Pix };

/// The boxes after a quick-fill key: the whole total goes into the key's box;
/// F11 (store credit) also zeroes cash, debit and credit; PIX keeps its value.
Payments quickFill(QuickFill key, double total, Payments current);

} // namespace mercalo::pdv

namespace mercalo::pdv {

/// Split calculator: `total` divided by the number of people typed. None for
/// an empty text, zero, a negative number or anything that is not a whole number.
std::optional<double> dividirPagamento(double total, const QString& pessoas);

} // namespace mercalo::pdv
