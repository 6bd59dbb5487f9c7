/*
 * Keeps the customers' store-credit accounts: lists debtors, takes payments and supplies the
 * payment history and receipt data. One shared condition decides which sales are open, so search
 * and payment work on the same kind of sale. Part payments add up on the customer row until they
 * cover the open sales; abaterValor then marks those sales paid and sets the sum back to zero.
 * Each payment taken adds a row to crediario_pagamentos, which the history and the receipt read.
 */
#include "reports/vendas_receber.h"

#include "data/dm.h"
#include "data/sql_like.h"

#include <QSqlQuery>
#include <QVariantList>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace mercalo::reports {

namespace {

// An open store-credit sale: closed, not yet paid, paid with store credit.
const QString kVendaAberta =
    QStringLiteral("p.ped_faturado = \"NÃO\" AND p.ped_fechado = \"SIM\" AND p.ped_forma_pag = 2");

// Spliced into statements by arg(), so they must alias clientes as c and bind :emp and :nome.
const QString kClienteFiltro =
    QStringLiteral("c.cli_cod_empresa = :emp AND c.cli_ativo = \"SIM\" AND c.cli_nome LIKE :nome");

// Amounts are compared in whole cents, so binary noise does not decide a case: 0.1 + 0.2 - 0.3 is
// not exactly 0 as a double but gives 0 here. The value must be finite.
qint64 centavos(double v)
{
    return std::llround(v * 100.0);
}

// Larger than any debt a shop's customer runs up; a slip of the hand.
constexpr double kMaxPagamento = 100000000.0;

} // namespace

QList<DevedorRow> pesquisarDevedores(Dm& dm, int empresa, const QString& nome)
{
    const QVariantMap params{{QStringLiteral("emp"), empresa}, {QStringLiteral("nome"), likeContains(nome)}};
    QList<DevedorRow> rows;
    // The update and the read share a transaction, so the list shows the figures just written.
    // Open sales of 120.00 with 50.00 already paid give a balance of 70.00.
    dm.transaction([&] {
        // Owed figure and balance from the open sales in one statement; the paid figure stays.
        dm.exec(QStringLiteral("UPDATE clientes c JOIN ("
                               "SELECT p.ped_cliente, SUM(IFNULL(p.ped_crediario, 0)) AS devedor FROM pedidos p "
                               "WHERE %1 GROUP BY p.ped_cliente) t ON t.ped_cliente = c.cli_id "
                               "SET c.cli_valor_devedor = t.devedor, "
                               "c.cli_saldo_devedor = t.devedor - IFNULL(c.cli_valor_pago, 0) "
                               "WHERE %2")
                    .arg(kVendaAberta, kClienteFiltro),
                params);
        // Customers without an open sale are skipped by the join above and keep their stored
        // figures; EXISTS leaves them out here. Mind the order of the arguments: %1 is the sale
        // condition in the update but the customer filter in this query.
        QSqlQuery q = dm.exec(QStringLiteral("SELECT c.cli_id, c.cli_nome, c.cli_valor_devedor, "
                                             "IFNULL(c.cli_valor_pago, 0), c.cli_saldo_devedor FROM clientes c "
                                             "WHERE %1 AND EXISTS (SELECT 1 FROM pedidos p "
                                             "WHERE p.ped_cliente = c.cli_id AND %2) "
                                             "ORDER BY c.cli_nome, c.cli_id LIMIT %3")
                                  .arg(kClienteFiltro, kVendaAberta)
                                  .arg(kLimiteClientes),
                              params);
        while (q.next()) {
            DevedorRow r;
            r.cli_id = q.value(0).toInt();
            r.cli_nome = q.value(1).toString();
            r.cli_valor_devedor = q.value(2).toDouble();
            r.cli_valor_pago = q.value(3).toDouble();
            r.cli_saldo_devedor = q.value(4).toDouble();
            rows.append(r);
        }
    });
    return rows;
}

// Adds up just the rows it is given, so a list cut at kLimiteClientes totals the listed customers.
// A negative balance lowers the sum: 70.00 and -20.00 make 50.00.
double totalDevedor(const QList<DevedorRow>& rows)
{
    double t = 0;
    for (const DevedorRow& r : rows)
        t += r.cli_saldo_devedor;
    return t;
}

// An unlisted payment form or a bad amount leaves before any database work. After that the balance
// is worked out from the locked sales, not from the stored balance, which may be older than the
// latest sale.
Abatimento abaterValor(Dm& dm, int empresa, int cliente, double valor, int usuario, const QDateTime& agora, int forma)
{
    Abatimento out;
    if (std::none_of(std::begin(kFormasRecebimento), std::end(kFormasRecebimento),
                     [forma](const FormaRecebimento& f) { return f.forma == forma; }))
        return out;
    // Zero is read: it is how a debt already covered (balance 0 or less) is settled.
    if (!std::isfinite(valor) || centavos(valor) < 0 || valor > kMaxPagamento)
        return out;
    dm.transaction([&] {
        // The customer row is the lock: a second workstation paying for him waits here.
        QSqlQuery c = dm.exec(QStringLiteral("SELECT IFNULL(cli_valor_pago, 0) FROM clientes "
                                             "WHERE cli_id = :cli AND cli_cod_empresa = :emp FOR UPDATE"),
                              {{"cli", cliente}, {"emp", empresa}});
        // An unknown customer, or one of another company, ends here with nothing written.
        if (!c.next())
            return;
        const double pago = c.value(0).toDouble();
        // The sales this payment goes against, as committed now (a sale closed
        // meanwhile is either counted here or left open, never settled unseen).
        QSqlQuery s = dm.exec(QStringLiteral("SELECT p.ped_id, IFNULL(p.ped_crediario, 0) FROM pedidos p "
                                             "WHERE p.ped_cliente = :cli AND %1 FOR UPDATE")
                                  .arg(kVendaAberta),
                              {{"cli", cliente}});
        QVariantList ids;
        double devedor = 0;
        while (s.next()) {
            ids << s.value(0);
            devedor += s.value(1).toDouble();
        }
        // Can be negative: 100.00 paid against sales now worth 80.00 gives -20.00. It is stored in
        // the result at once, so a refusal reports the current balance too.
        const double saldo = devedor - pago;
        out.saldo = saldo;
        if (ids.isEmpty()) {
            out.resultado = AbaterResultado::Recusado;
            return;
        }
        // Settles exactly the sales read under the lock, by id, and clears the paid sum so that
        // the next debt starts from zero. Repeating the open-sale condition here instead could
        // catch a sale that devedor does not include.
        const auto quitar = [&] {
            dm.exec(QStringLiteral("UPDATE clientes SET cli_valor_devedor = :dev, cli_valor_pago = 0, "
                                   "cli_saldo_devedor = 0 WHERE cli_id = :cli"),
                    {{"cli", cliente}, {"dev", devedor}});
            for (const QVariant& id : ids)
                dm.exec(QStringLiteral("UPDATE pedidos SET ped_faturado = \"SIM\" WHERE ped_id = :id"), {{"id", id}});
            out.resultado = AbaterResultado::Quitado;
        };
        // What was paid already covers the open sales (one was cancelled or
        // changed after the payment): nothing more is taken, the sales are settled.
        if (centavos(saldo) <= 0) {
            quitar();
            return;
        }
        // Zero settles only a debt already covered; while a balance is open it changes nothing.
        if (centavos(valor) <= 0)
            return;
        // Against a balance of 70.00, a payment of 70.00 passes and 70.01 is refused, so an
        // overpayment is never booked.
        if (centavos(valor) > centavos(saldo)) {
            out.resultado = AbaterResultado::Recusado;
            return;
        }
        // The stored balance is first rebuilt from the locked sales, then the payment is deducted.
        // With sales of 120.00, 50.00 paid and a payment of 30.00, the first update writes a
        // balance of 70.00, the second a paid sum of 80.00 and a balance of 40.00.
        const QVariantMap p{{"cli", cliente}, {"dev", devedor}, {"v", valor}};
        dm.exec(QStringLiteral("UPDATE clientes SET cli_valor_devedor = :dev, "
                               "cli_saldo_devedor = :dev - IFNULL(cli_valor_pago, 0) WHERE cli_id = :cli"),
                p);
        dm.exec(QStringLiteral("UPDATE clientes SET cli_valor_pago = IFNULL(cli_valor_pago, 0) + :v, "
                               "cli_saldo_devedor = cli_saldo_devedor - :v WHERE cli_id = :cli"),
                p);
        const double depois = saldo - valor;
        out.saldo = depois;
        QSqlQuery ins = dm.exec(QStringLiteral("INSERT INTO crediario_pagamentos "
                                               "(cod_empresa, cliente, valor, usuario, data, hora, saldo, forma) "
                                               "VALUES (:emp, :cli, :v, :u, :d, :h, :s, :f)"),
                                {{"emp", empresa},
                                 {"cli", cliente},
                                 {"v", valor},
                                 {"u", usuario},
                                 {"d", agora.date()},
                                 {"h", agora.time()},
                                 {"s", depois},
                                 {"f", forma}});
        // The key that reciboPagamento looks up. Settling a debt already covered inserts no row
        // and so sets no id.
        out.pagamentoId = ins.lastInsertId().toInt();
        if (centavos(depois) > 0) {
            out.resultado = AbaterResultado::Abatido;
            return;
        }
        // The payment brought the balance to zero; its history row stays, while the paid sum
        // raised above is cleared again.
        quitar();
    });
    return out;
}

// Newest first, with the id deciding between payments of the same time. The LEFT JOIN keeps a
// payment whose operator row is gone; operador is then empty.
QList<PagamentoRow> historicoPagamentos(Dm& dm, int empresa, int cliente)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT h.id, h.data, h.hora, h.valor, h.saldo, u.user_nome, h.forma "
                                         "FROM crediario_pagamentos h LEFT JOIN usuarios u ON u.user_id = h.usuario "
                                         "WHERE h.cliente = :cli AND h.cod_empresa = :emp "
                                         "ORDER BY h.data DESC, h.hora DESC, h.id DESC"),
                          {{"cli", cliente}, {"emp", empresa}});
    QList<PagamentoRow> rows;
    while (q.next()) {
        PagamentoRow r;
        r.id = q.value(0).toInt();
        r.data = q.value(1).toDate();
        r.hora = q.value(2).toTime();
        r.valor = q.value(3).toDouble();
        r.saldo = q.value(4).toDouble();
        r.operador = q.value(5).toString();
        r.forma = q.value(6).toInt();
        rows.append(r);
    }
    return rows;
}

// The balance comes from the payment row, so a receipt printed later still shows what was owed
// right after that payment. An id from another company finds no row.
print::ReportData reciboPagamento(Dm& dm, int empresa, int pagamentoId)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT h.id, h.data, h.hora, h.valor, h.saldo, c.cli_id, c.cli_nome, c.cli_cpf, "
                               "u.user_nome, u.user_nome_completo FROM crediario_pagamentos h "
                               "JOIN clientes c ON c.cli_id = h.cliente "
                               "LEFT JOIN usuarios u ON u.user_id = h.usuario "
                               "WHERE h.id = :id AND h.cod_empresa = :emp"),
                {{"id", pagamentoId}, {"emp", empresa}});
    return print::ReportData::fromQuery(q);
}

} // namespace mercalo::reports
