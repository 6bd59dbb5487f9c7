#pragma once
// Store-credit receivables: the running figures kept on each customer row
// (what he owes on open store-credit sales, what he paid since the last
// settlement, the balance), partial payments and the settlement.
#include "print/report.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

namespace mercalo {

class Dm;

namespace reports {

struct DevedorRow {
    int cli_id = 0;
    QString cli_nome;
    double cli_valor_devedor = 0; // "Total Vendas"
    double cli_valor_pago = 0;    // "Valor Pago"
    double cli_saldo_devedor = 0; // "Saldo Devedor"
};

inline constexpr int kLimiteClientes = 100;

/// Rebuilds the owed figure and the balance of every customer with open
/// store-credit sales whose name contains `nome` (payments are kept), then
/// lists at most 100 of them. One transaction. Throws DbError.
QList<DevedorRow> pesquisarDevedores(Dm& dm, int empresa, const QString& nome);

/// Σ balance of the rows shown ("Total Devedor:").
double totalDevedor(const QList<DevedorRow>& rows);

enum class AbaterResultado {
    Invalido, ///< zero, negative or absurd amount: nothing written
    Recusado, ///< more than the balance: nothing written
    Abatido,  ///< payment recorded, a balance remains
    Quitado,  ///< the customer's open store-credit sales are settled (with the payment, if one was taken)
};

struct Abatimento {
    AbaterResultado resultado = AbaterResultado::Invalido;
    double saldo = 0;    // balance after the payment (before it when refused)
    int pagamentoId = 0; // row of the payment history
};

/// "Abater Valor": in one transaction, re-reads the customer's owed figure from
/// his open store-credit sales as committed now, refuses more than the balance,
/// adds the payment with single increments, records it in the payment history
/// and, when nothing remains, settles the open sales and resets the paid figure.
/// A balance already at 0 or less (a sale cancelled or changed after a payment)
/// settles the open sales whatever the amount, taking no payment (pagamentoId 0).
/// Two workstations paying for the same customer wait for each other. Throws DbError.
/// `forma` is the form the customer paid with (a `forma` id of kFormasRecebimento);
/// the cash screen counts the payment under it. Another form: Invalido.
Abatimento abaterValor(Dm& dm, int empresa, int cliente, double valor, int usuario, const QDateTime& agora,
                       int forma = 1);

/// Forms a store-credit payment may be taken in: `forma` id and caption.
struct FormaRecebimento {
    int forma;
    const char* nome;
};
inline constexpr FormaRecebimento kFormasRecebimento[] = {
    {1, "Dinheiro"}, {4, "Cartão Débito"}, {3, "Cartão Crédito"}, {7, "PIX"}, {5, "Cheque"}};

struct PagamentoRow {
    int id = 0;
    int forma = 1;
    QDate data;
    QTime hora;
    double valor = 0;
    double saldo = 0;
    QString operador;
};

/// A customer's payment history, newest first. Throws DbError.
QList<PagamentoRow> historicoPagamentos(Dm& dm, int empresa, int cliente);

/// One payment as its receipt prints it ("frxPagamento"): the payment with the
/// customer's and the operator's names. Empty when there is no such payment. Throws DbError.
print::ReportData reciboPagamento(Dm& dm, int empresa, int pagamentoId);
inline const QString kReciboPagamentoTemplate = QStringLiteral("Recibo_Crediario.fr3");

} // namespace reports
} // namespace mercalo
