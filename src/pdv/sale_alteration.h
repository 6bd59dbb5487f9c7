#pragma once
// What another screen asks of the open counter to hand it a sale for
// alteration. The counter screen implements it, so the asking screen reaches
// the counter through the screen registry without knowing its widgets.
#include <QString>

namespace mercalo::pdv {

class SaleAlterationTarget {
public:
    virtual ~SaleAlterationTarget() = default;
    /// ACAO "Alterar Venda" and the customer's code in the customer box,
    /// set before the customer is checked.
    virtual void prepareAlteration(int cliente) = 0;
    /// Focus on the customer box, for the operator to choose a valid customer.
    virtual void focusCustomer() = 0;
    /// Hands the sale over; `fechada` when its stock was already taken.
    virtual void AlterarVenda(const QString& codigo, int cliente, bool fechada) = 0;
};

} // namespace mercalo::pdv
