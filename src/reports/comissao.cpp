/*
 * Reads the closed-sale items of one operator from the database and works out the commission on
 * them. The two query functions fill plain lists and let database errors pass to the caller; the
 * two arithmetic functions need no database, so the caller chains them: items, then their sum,
 * then the percentage of that sum.
 */
#include "reports/comissao.h"

#include "data/money.h"

#include "data/dm.h"

#include <QSqlQuery>

namespace mercalo::reports {

QList<ComissaoItem> itensVendedor(Dm& dm, int empresa, const QString& userNome, const QDate& de, const QDate& ate)
{
    // The operator is matched through the item's own user, not through the sale. Inner joins drop
    // an item whose product row is missing, and BETWEEN takes in both bounds.
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT i.iten_pedido, p.ped_data, pr.pro_nome, i.iten_qtd_float, i.iten_preco, "
                               "IFNULL(i.iten_desconto, 0) FROM usuarios u "
                               "JOIN itens i ON i.iten_usuario = u.user_id "
                               "JOIN pedidos p ON p.ped_codigo = i.iten_pedido "
                               "JOIN produtos pr ON pr.pro_id = i.iten_produto "
                               "WHERE p.ped_data BETWEEN :ini AND :fim AND u.user_cod_empresa = :emp "
                               "AND p.ped_fechado = \"SIM\" AND u.user_nome = :nome "
                               "ORDER BY p.ped_data, i.iten_pedido, i.iten_id"),
                {{"ini", de.toString(QStringLiteral("yyyy-MM-dd"))},
                 {"fim", ate.toString(QStringLiteral("yyyy-MM-dd"))},
                 {"emp", empresa},
                 {"nome", userNome}});
    QList<ComissaoItem> rows;
    while (q.next()) {
        ComissaoItem r;
        r.iten_pedido = q.value(0).toString();
        r.ped_data = q.value(1).toDate();
        r.pro_nome = q.value(2).toString();
        r.ValorVenda = money::lineMoney(q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble()).liquido;
        rows.append(r);
    }
    return rows;
}

QList<QString> vendedores(Dm& dm, int empresa)
{
    // No ORDER BY, so the names come in whatever order the database returns.
    QSqlQuery q = dm.exec(QStringLiteral("select * from usuarios Where user_cod_empresa = :emp"), {{"emp", empresa}});
    QList<QString> out;
    while (q.next())
        out << q.value(QStringLiteral("user_nome")).toString();
    return out;
}

double totalVendas(const QList<ComissaoItem>& itens)
{
    double t = 0;
    for (const ComissaoItem& i : itens)
        t += i.ValorVenda;
    return t;
}

// No rounding here: 5 percent of 250.50 gives 12.525, and the caller formats it.
double comissao(double total, double porcentagem)
{
    return total * porcentagem / 100.0;
}

} // namespace mercalo::reports
