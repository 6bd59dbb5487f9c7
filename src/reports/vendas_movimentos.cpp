/*
 * Turns one filter value into parameterised SQL for the sales list, the period totals and the
 * report rows. The statement builders join condition fragments and put the matching named values
 * into the same map, so text and map have to reach Dm::exec together. The list and the reports
 * find the company through the customer and filter by his name; the totals find it through the
 * sale's operator and filter by customer id. Only the cost refresh writes, and it changes the item
 * costs from which the profit total is worked out.
 */
#include "reports/vendas_movimentos.h"

#include "data/calculated_fields.h"
#include "data/dm.h"
#include "data/sql_like.h"

#include <QSqlRecord>

namespace mercalo::reports {

namespace {

// Gives text such as 2024-03-05 for the period bounds. An invalid QDate gives an empty string, so
// both dates must be set before a statement is built.
QString dia(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Conditions every statement of the screen shares: period and the three yes/no lists.
QString periodoEStatus(const MovimentosFiltro& f, QVariantMap* p)
{
    // BETWEEN includes both ends, so the same date in de and ate selects that one day. Every
    // fragment starts with " AND", which means the caller's text must already have a WHERE and
    // must alias pedidos as p.
    QString w = QStringLiteral(" AND p.ped_data BETWEEN :ini AND :fim");
    p->insert(QStringLiteral("ini"), dia(f.de));
    p->insert(QStringLiteral("fim"), dia(f.ate));
    // An empty text adds neither condition nor value, so placeholder and map entry stay in step.
    if (!f.fechado.isEmpty()) {
        w += QStringLiteral(" AND p.ped_fechado = :fechado");
        p->insert(QStringLiteral("fechado"), f.fechado);
    }
    if (!f.faturado.isEmpty()) {
        w += QStringLiteral(" AND p.ped_faturado = :faturado");
        p->insert(QStringLiteral("faturado"), f.faturado);
    }
    if (!f.nf.isEmpty()) {
        w += QStringLiteral(" AND p.ped_NF = :nf");
        p->insert(QStringLiteral("nf"), f.nf);
    }
    return w;
}

// Exact matches on the two names. The statement must join clientes as c and usuarios as u; the
// totals do not join clientes and therefore use porCliente and their own operator condition.
QString porNomes(const MovimentosFiltro& f, QVariantMap* p)
{
    QString w;
    if (!f.clienteNome.isEmpty()) {
        w += QStringLiteral(" AND c.cli_nome = :cliente");
        p->insert(QStringLiteral("cliente"), f.clienteNome);
    }
    if (!f.operadorNome.isEmpty()) {
        w += QStringLiteral(" AND u.user_nome = :operador");
        p->insert(QStringLiteral("operador"), f.operadorNome);
    }
    return w;
}

// The totals go by the chosen customer's id; it counts only while the box shows a customer.
QString porCliente(const MovimentosFiltro& f, QVariantMap* p)
{
    // With clienteNome empty and clienteId 42 the fragment is empty, and the totals cover all
    // customers.
    if (f.clienteNome.isEmpty() || f.clienteId <= 0)
        return QString();
    p->insert(QStringLiteral("cli"), f.clienteId);
    return QStringLiteral(" AND p.ped_cliente = :cli");
}

} // namespace

QList<QPair<int, QString>> operadores(Dm& dm, int empresa)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT user_id, user_nome FROM usuarios "
                                         "WHERE user_cod_empresa = :emp ORDER BY user_nome"),
                          {{"emp", empresa}});
    QList<QPair<int, QString>> out;
    // Read by position: the SELECT must keep the id first and the name second.
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// Counts by walking the result; no row gives false, and so do two or more.
bool clienteUnico(Dm& dm, int empresa, int cliId)
{
    QSqlQuery c = dm.exec(QStringLiteral("select * from clientes where cli_id = :id and cli_cod_empresa = :emp"),
                          {{"id", cliId}, {"emp", empresa}});
    int n = 0;
    while (c.next())
        ++n;
    return n == 1;
}

// STRAIGHT_JOIN makes MySQL read pedidos before clientes, so the forced date index can drive the
// inner query. The index idx_pedidos_data_status has to exist, or MySQL rejects the statement.
QString buscarVendasSql(const MovimentosFiltro& f, QVariantMap* params)
{
    params->insert(QStringLiteral("emp"), f.empresa);
    // The 100 highest codes are picked from the period's headers first (by date:
    // walking the code index from the newest sale reads every later month);
    // only their items are summed.
    QString inner = QStringLiteral("SELECT p.ped_codigo FROM pedidos p FORCE INDEX (idx_pedidos_data_status) "
                                   "STRAIGHT_JOIN clientes c ON c.cli_id = p.ped_cliente "
                                   "JOIN forma f ON f.forma_id = p.ped_forma_pag "
                                   "JOIN usuarios u ON u.user_id = p.ped_usuario "
                                   "WHERE c.cli_cod_empresa = :emp");
    // The filters belong in the inner query. Applied outside, they would thin out a list already
    // cut to the limit and miss older matches.
    inner += periodoEStatus(f, params) + porNomes(f, params);
    // Sales without items are dropped before LIMIT counts them. Left to the outer join on itens,
    // they would use up places and the list would come out short.
    inner += QStringLiteral(" AND EXISTS (SELECT 1 FROM itens i WHERE i.iten_pedido = p.ped_codigo)"
                            " ORDER BY p.ped_codigo DESC LIMIT %1")
                 .arg(kLimiteVendas);
    // Grouping folds the item rows into one row per sale: items of 10.00 and 5.50 give a
    // Total_Pedido of 15.50. The order is stated again because the order inside a derived table
    // does not bind the outer query.
    return QStringLiteral(
               "SELECT p.ped_data, p.ped_codigo, p.ped_cliente, p.ped_forma_pag, p.ped_fechado, p.ped_faturado, "
               "p.ped_NF, c.cli_id, c.cli_nome AS cliente, f.forma_nome AS forma_pag, u.user_nome AS usuario, "
               "SUM(i.iten_valor_total) AS Total_Pedido "
               "FROM (%1) t "
               "JOIN pedidos p ON p.ped_codigo = t.ped_codigo "
               "JOIN clientes c ON c.cli_id = p.ped_cliente "
               "JOIN forma f ON f.forma_id = p.ped_forma_pag "
               "JOIN usuarios u ON u.user_id = p.ped_usuario "
               "JOIN itens i ON i.iten_pedido = p.ped_codigo "
               "GROUP BY p.ped_codigo ORDER BY p.ped_codigo DESC")
        .arg(inner);
}

QList<VendaRow> buscarVendas(Dm& dm, const MovimentosFiltro& f)
{
    QVariantMap params;
    QSqlQuery q = dm.exec(buscarVendasSql(f, &params), params);
    QList<VendaRow> rows;
    while (q.next()) {
        VendaRow r;
        // Columns are read by name, so an alias changed in buscarVendasSql must be changed here
        // too.
        r.ped_data = q.value(QStringLiteral("ped_data")).toDate();
        r.ped_codigo = q.value(QStringLiteral("ped_codigo")).toString();
        r.Total_Pedido = q.value(QStringLiteral("Total_Pedido")).toDouble();
        r.cli_id = q.value(QStringLiteral("cli_id")).toInt();
        r.cliente = q.value(QStringLiteral("cliente")).toString();
        r.ped_fechado = q.value(QStringLiteral("ped_fechado")).toString();
        r.ped_faturado = q.value(QStringLiteral("ped_faturado")).toString();
        r.ped_NF = q.value(QStringLiteral("ped_NF")).toString();
        r.usuario = q.value(QStringLiteral("usuario")).toString();
        r.forma_pag = q.value(QStringLiteral("forma_pag")).toString();
        rows.append(r);
    }
    return rows;
}

// Profit is the line total less cost times quantity: 30.00 sold at a cost of 8.00 for 2.5 units
// leaves 10.00. A line with a NULL cost is skipped by the profit sum but still counts in the
// total.
QString totaisItensSql(const MovimentosFiltro& f, QVariantMap* params)
{
    params->insert(QStringLiteral("emp"), f.empresa);
    QString sql = QStringLiteral("SELECT SUM(i.iten_valor_total) AS total, "
                                 "SUM(i.iten_valor_total - i.iten_custo * i.iten_qtd_float) AS lucro "
                                 "FROM pedidos p JOIN usuarios u ON u.user_id = p.ped_usuario "
                                 "JOIN itens i ON i.iten_pedido = p.ped_codigo "
                                 "WHERE u.user_cod_empresa = :emp");
    sql += periodoEStatus(f, params) + porCliente(f, params);
    if (!f.operadorNome.isEmpty()) {
        sql += QStringLiteral(" AND u.user_nome = :operador");
        params->insert(QStringLiteral("operador"), f.operadorNome);
    }
    return sql;
}

// Kept apart from the item sums because these amounts sit on the sale itself. Joined with itens, a
// sale of three items with 20.00 in ped_pix would count as 60.00.
QString totaisPagamentoSql(const MovimentosFiltro& f, QVariantMap* params)
{
    params->insert(QStringLiteral("emp"), f.empresa);
    QString sql = QStringLiteral(
        "SELECT SUM(p.ped_dinheiro), SUM(p.ped_credito), SUM(p.ped_debito), SUM(p.ped_pix), SUM(p.ped_crediario) "
        "FROM pedidos p JOIN usuarios u ON u.user_id = p.ped_usuario "
        "WHERE u.user_cod_empresa = :emp");
    sql += periodoEStatus(f, params) + porCliente(f, params);
    // The id filters only while an operator name is chosen; an operadorId without a name has no
    // effect.
    if (!f.operadorNome.isEmpty() && f.operadorId > 0) {
        sql += QStringLiteral(" AND p.ped_usuario = :usuario");
        params->insert(QStringLiteral("usuario"), f.operadorId);
    }
    return sql;
}

TotaisPeriodo totaisPeriodo(Dm& dm, const MovimentosFiltro& f)
{
    TotaisPeriodo t;
    QVariantMap p1;
    QSqlQuery q = dm.exec(totaisItensSql(f, &p1), p1);
    if (q.next()) {
        t.total = q.value(0).toDouble();
        t.lucro = q.value(1).toDouble();
    }
    // The second statement gets its own map: it binds the operator as :usuario, not :operador, so
    // sharing p1 could carry a value it has no placeholder for.
    QVariantMap p2;
    QSqlQuery pg = dm.exec(totaisPagamentoSql(f, &p2), p2);
    if (pg.next()) {
        t.dinheiro = pg.value(0).toDouble();
        t.credito = pg.value(1).toDouble();
        t.debito = pg.value(2).toDouble();
        t.pix = pg.value(3).toDouble();
        t.crediario = pg.value(4).toDouble();
    }
    return t;
}

// Yields one row per item, with the sale, product, customer, payment form and operator columns
// repeated on each.
print::ReportData relatorioVendas(Dm& dm, const MovimentosFiltro& f, bool porProduto)
{
    QVariantMap params{{QStringLiteral("emp"), f.empresa}};
    QString sql = QStringLiteral("SELECT * FROM pedidos p JOIN itens i ON i.iten_pedido = p.ped_codigo "
                                 "JOIN produtos pr ON pr.pro_id = i.iten_produto "
                                 "JOIN clientes c ON c.cli_id = p.ped_cliente "
                                 "JOIN forma fo ON fo.forma_id = p.ped_forma_pag "
                                 "JOIN usuarios u ON u.user_id = p.ped_usuario "
                                 "WHERE c.cli_cod_empresa = :emp");
    sql += periodoEStatus(f, &params) + porNomes(f, &params);
    // This narrows items, not sales: a sale with three items of which one matches appears with
    // that one only.
    if (!f.produto.isEmpty()) {
        sql += QStringLiteral(" AND pr.pro_nome LIKE :produto");
        params.insert(QStringLiteral("produto"), likeContains(f.produto));
    }
    // Items stay together per sale in the sales report, whose groups follow the sale code.
    sql += porProduto ? QStringLiteral(" ORDER BY pr.pro_nome, p.ped_codigo, i.iten_id")
                      : QStringLiteral(" ORDER BY p.ped_codigo, i.iten_id");
    QSqlQuery q = dm.exec(sql, params);
    QStringList columns;
    QList<QVariantMap> rows;
    while (q.next()) {
        const QSqlRecord r = q.record();
        // Column names are taken from the first record, so an empty result passes on no columns
        // and no rows.
        if (columns.isEmpty()) {
            for (int i = 0; i < r.count(); ++i)
                columns << r.fieldName(i);
            // These four names must equal the keys filled in below, since rows are maps looked up
            // by column name.
            columns << QStringLiteral("iten_desconto_relatorio") << QStringLiteral("subTotal")
                    << QStringLiteral("subTotalPrazo") << QStringLiteral("sub_total_liquido");
        }
        QVariantMap row;
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), r.value(i));
        // The calculated fields are worked out per item from the same record, after its raw
        // columns are copied.
        const ReportLineFields lf = reportLineFields(SaleItemValues::fromRecord(r));
        row.insert(QStringLiteral("iten_desconto_relatorio"), lf.iten_desconto_relatorio);
        row.insert(QStringLiteral("subTotal"), lf.subTotal);
        row.insert(QStringLiteral("subTotalPrazo"), lf.subTotalPrazo);
        row.insert(QStringLiteral("sub_total_liquido"), lf.sub_total_liquido);
        rows.append(row);
    }
    return print::ReportData::fromRows(columns, rows);
}

// There is no company or period condition, so the profit of past periods changes too. Items whose
// product has a NULL cost keep the cost they have.
int atualizaValores(Dm& dm)
{
    QSqlQuery q = dm.exec(QStringLiteral("UPDATE itens i JOIN produtos pr ON pr.pro_id = i.iten_produto "
                                         "SET i.iten_custo = pr.pro_custo WHERE pr.pro_custo IS NOT NULL"));
    return q.numRowsAffected();
}

// The validity check matters: two invalid QDates compare equal, so without it a missing date on
// both sides would count as today.
bool alteravelHoje(const QDate& data, const QDate& hoje)
{
    return data.isValid() && data == hoje;
}

} // namespace mercalo::reports
