#include "pdv/payment.h"

#include "data/money.h"

namespace mercalo::pdv {

Balance Totaliza_Venda(double total, const Payments& p)
{
    const double b = total - (p.debito + p.dinheiro + p.credito + p.crediario + p.pix);
    Balance out;
    if (b <= 0) {
        out.caption = kTroco;
        out.value = -b;
    } else {
        out.caption = kValorRestante;
        out.value = b;
    }
    out.value = money::roundCents(out.value);
    if (out.value <= 0) {
        out.caption = kTroco;
        out.value = 0; // no "-0,00" on screen
    }
    return out;
}

QString formaNome(int code)
{
    switch (code) {
    case FormaDinheiro:
        return QStringLiteral("DINHEIRO");
    case FormaCrediario:
        return QStringLiteral("CREDIARIO");
    case FormaCartaoCredito:
        return QStringLiteral("CARTAO CREDITO");
    case FormaCartaoDebito:
        return QStringLiteral("CARTAO DEBITO");
    case FormaCheque:
        return QStringLiteral("CHEQUE");
    case FormaDiversas:
        return QStringLiteral("DIVERSAS");
    case FormaPix:
        return QStringLiteral("PIX");
    default:
        return QString();
    }
}

int formaCodigo(const QString& name)
{
    for (int c = FormaDinheiro; c <= FormaPix; ++c)
        if (formaNome(c) == name)
            return c;
    return 0;
}

PaymentForm Forma_Pagamento(const Payments& p, const PaymentForm& previous)
{
    const bool di = p.dinheiro != 0, de = p.debito != 0, cr = p.credito != 0, cd = p.crediario != 0, px = p.pix != 0;
    const int count = int(di) + int(de) + int(cr) + int(cd) + int(px);
    if (count == 0)
        return previous;
    int code = FormaDiversas;
    if (count == 1)
        code = di ? FormaDinheiro : de ? FormaCartaoDebito : cr ? FormaCartaoCredito : cd ? FormaCrediario : FormaPix;
    return PaymentForm{code, formaNome(code)};
}

Payments quickFill(QuickFill key, double total, Payments p)
{
    switch (key) {
    case QuickFill::Dinheiro:
        p.dinheiro = total;
        break;
    case QuickFill::Debito:
        p.debito = total;
        break;
    case QuickFill::Credito:
        p.credito = total;
        break;
    case QuickFill::Pix:
        p.pix = total;
        break;
    case QuickFill::Crediario:
        p.crediario = total;
        p.dinheiro = p.debito = p.credito = 0;
        break;
    }
    return p;
}

} // namespace mercalo::pdv

namespace mercalo::pdv {

std::optional<double> dividirPagamento(double total, const QString& pessoas)
{
    bool ok = false;
    const int n = pessoas.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return total / n;
}

} // namespace mercalo::pdv
