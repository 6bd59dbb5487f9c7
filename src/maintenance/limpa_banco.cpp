/*
 * Counts and deletes a company's closed and invoiced sales of a date range, with their items. The
 * preview and the deletion share one filter and one set of parameters, so both select sales by the
 * same rule; a change to the filter affects both.
 */
#include "maintenance/limpa_banco.h"

#include "data/dm.h"

#include <QVariant>

namespace mercalo {
namespace {

// A sale belongs to the company of the operator who made it.
const char* const kFiltro = " WHERE pedidos.ped_id > 0"
                            " AND ped_fechado = 'SIM'"
                            " AND ped_faturado = 'SIM'"
                            " AND ped_data BETWEEN :data_ini AND :data_fim"
                            " AND usuarios.user_cod_empresa = :empresa";

// Dates are bound as ISO text, 5 March 2024 as "2024-03-05", and BETWEEN includes both ends.
QVariantMap params(int empresa, const QDate& ini, const QDate& fim)
{
    return {{"data_ini", ini.toString(QStringLiteral("yyyy-MM-dd"))},
            {"data_fim", fim.toString(QStringLiteral("yyyy-MM-dd"))},
            {"empresa", empresa}};
}

} // namespace

// The inner join leaves out sales whose operator has no row in usuarios; LimpaBanco skips them as
// well.
LimpezaPrevia ContaLimpeza(Dm& dm, int empresa, const QDate& ini, const QDate& fim)
{
    LimpezaPrevia p;
    QSqlQuery q = dm.exec(QStringLiteral("SELECT COUNT(*) FROM pedidos"
                                         " INNER JOIN usuarios ON usuarios.user_id = pedidos.ped_usuario")
                              + QLatin1String(kFiltro),
                          params(empresa, ini, fim));
    if (q.next())
        p.vendas = q.value(0).toInt();
    q = dm.exec(QStringLiteral("SELECT COUNT(*) FROM itens"
                               " INNER JOIN pedidos ON pedidos.ped_codigo = itens.iten_pedido"
                               " INNER JOIN usuarios ON usuarios.user_id = pedidos.ped_usuario")
                    + QLatin1String(kFiltro),
                params(empresa, ini, fim));
    if (q.next())
        p.itens = q.value(0).toInt();
    return p;
}

int LimpaBanco(Dm& dm, int empresa, const QDate& ini, const QDate& fim)
{
    int removidas = 0;
    dm.transaction([&] {
        // Items go first: they are found through their sale, so once the sales were deleted this
        // join would match nothing. The transaction ties both deletions together.
        dm.exec(QStringLiteral("DELETE itens FROM itens"
                               " INNER JOIN pedidos ON pedidos.ped_codigo = itens.iten_pedido"
                               " INNER JOIN usuarios ON usuarios.user_id = pedidos.ped_usuario")
                    + QLatin1String(kFiltro),
                params(empresa, ini, fim));
        QSqlQuery q = dm.exec(QStringLiteral("DELETE pedidos FROM pedidos"
                                             " INNER JOIN usuarios ON usuarios.user_id = pedidos.ped_usuario")
                                  + QLatin1String(kFiltro),
                              params(empresa, ini, fim));
        // Taken from the second statement, so the result counts sales and not items.
        removidas = q.numRowsAffected();
    });
    return removidas;
}

} // namespace mercalo
