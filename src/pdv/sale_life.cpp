#include "pdv/sale_life.h"

#include "data/dm.h"
#include "data/money.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

namespace mercalo::pdv {
namespace {

const QString kSim = QStringLiteral("SIM");

QString thisHost()
{
    return QSysInfo::machineHostName().left(40);
}

// A claim "host/pid/random" left by a process of this machine that has ended.
bool claimIsStale(const QString& claim)
{
    const QStringList parts = claim.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0] != thisHost())
        return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    if (!ok || pid == QCoreApplication::applicationPid())
        return false;
    return !QDir(QStringLiteral("/proc/%1").arg(pid)).exists();
}

} // namespace

QString newCounterId()
{
    return QStringLiteral("%1/%2/%3")
        .arg(thisHost())
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

LockedSale lockSale(Dm& dm, const QString& codigo, const QString& counter, SaleMove move)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT ped_fechado, ped_em_uso, ped_usuario FROM pedidos "
                                         "WHERE ped_codigo = :codigo FOR UPDATE"),
                          {{QStringLiteral("codigo"), codigo}});
    if (!q.next())
        throw SaleRefused(QStringLiteral("A venda %1 não existe mais: foi cancelada em outro caixa.").arg(codigo));
    LockedSale s;
    s.fechado = q.value(0).toString() == kSim;
    s.emUso = q.value(1).toString();
    s.usuario = q.value(2).toInt();
    if (s.emUso != counter) {
        if (!s.emUso.isEmpty())
            throw SaleRefused(QStringLiteral("A venda %1 está em uso em outro caixa.").arg(codigo));
        if (s.fechado)
            throw SaleRefused(QStringLiteral("A venda %1 já está fechada. Para mudá-la, use \"Alterar Venda\" "
                                             "na Movimentação de Vendas.")
                                  .arg(codigo));
        throw SaleRefused(QStringLiteral("A venda %1 está em espera. Retome-a pelo código do cliente antes de "
                                         "mudá-la.")
                              .arg(codigo));
    }
    if (s.fechado && (move == SaleMove::Park || move == SaleMove::Quote))
        throw SaleRefused(QStringLiteral("A venda %1 já está fechada: não pode ficar em espera nem virar orçamento. "
                                         "Conclua com F10 ou cancele a venda.")
                              .arg(codigo));
    // A closed sale that changes must be closed again before it is left.
    if (s.fechado && move == SaleMove::Change)
        dm.exec(
            QStringLiteral("UPDATE pedidos SET ped_alterada = 1, ped_data_ult_atualizacao = ped_data_ult_atualizacao "
                           "WHERE ped_codigo = :codigo"),
            {{QStringLiteral("codigo"), codigo}});
    return s;
}

bool claimSale(Dm& dm, const QString& codigo, const QString& counter)
{
    bool fechado = false;
    dm.retryingTransaction([&] {
        QSqlQuery q = dm.exec(QStringLiteral("SELECT ped_fechado, ped_em_uso FROM pedidos "
                                             "WHERE ped_codigo = :codigo FOR UPDATE"),
                              {{QStringLiteral("codigo"), codigo}});
        if (!q.next())
            throw SaleRefused(QStringLiteral("A venda %1 não existe mais.").arg(codigo));
        fechado = q.value(0).toString() == kSim;
        const QString holder = q.value(1).toString();
        if (!holder.isEmpty() && holder != counter && !claimIsStale(holder))
            throw SaleRefused(QStringLiteral("A venda %1 está em uso em outro caixa.").arg(codigo));
        dm.exec(QStringLiteral(
                    "UPDATE pedidos SET ped_em_uso = :caixa, ped_data_ult_atualizacao = ped_data_ult_atualizacao "
                    "WHERE ped_codigo = :codigo"),
                {{QStringLiteral("caixa"), counter}, {QStringLiteral("codigo"), codigo}});
    });
    return fechado;
}

void releaseSale(Dm& dm, const QString& codigo, const QString& counter)
{
    if (codigo.isEmpty())
        return;
    dm.retryingTransaction([&] {
        QSqlQuery h = dm.exec(QStringLiteral("SELECT ped_fechado, ped_em_uso, ped_alterada FROM pedidos "
                                             "WHERE ped_codigo = :codigo FOR UPDATE"),
                              {{QStringLiteral("codigo"), codigo}});
        if (!h.next() || h.value(1).toString() != counter)
            return;
        // A closed sale changed while altered must be closed again (or cancelled)
        // before the counter lets go of it: its stock and payments would not match.
        if (h.value(0).toString() == kSim && h.value(2).toInt() != 0)
            throw SaleRefused(QStringLiteral("A venda %1 foi alterada e ainda não foi fechada de novo: "
                                             "feche com F10 ou cancele a venda.")
                                  .arg(codigo));
        dm.exec(
            QStringLiteral("UPDATE pedidos SET ped_em_uso = NULL, ped_data_ult_atualizacao = ped_data_ult_atualizacao "
                           "WHERE ped_codigo = :codigo AND ped_em_uso = :caixa"),
            {{QStringLiteral("codigo"), codigo}, {QStringLiteral("caixa"), counter}});
        dm.exec(
            QStringLiteral("DELETE FROM pedidos WHERE ped_codigo = :codigo AND ped_em_uso IS NULL "
                           "AND ped_fechado <> :sim "
                           "AND NOT EXISTS (SELECT 1 FROM itens WHERE iten_pedido = :codigo2)"),
            {{QStringLiteral("codigo"), codigo}, {QStringLiteral("codigo2"), codigo}, {QStringLiteral("sim"), kSim}});
    });
}

void releaseAll(Dm& dm, const QString& counter)
{
    dm.retryingTransaction([&] {
        dm.exec(QStringLiteral("DELETE FROM pedidos WHERE ped_em_uso = :caixa AND ped_fechado <> :sim "
                               "AND NOT EXISTS (SELECT 1 FROM itens WHERE iten_pedido = ped_codigo)"),
                {{QStringLiteral("caixa"), counter}, {QStringLiteral("sim"), kSim}});
        dm.exec(
            QStringLiteral("UPDATE pedidos SET ped_em_uso = NULL, ped_data_ult_atualizacao = ped_data_ult_atualizacao "
                           "WHERE ped_em_uso = :caixa"),
            {{QStringLiteral("caixa"), counter}});
    });
}

void takeStock(Dm& dm, const QString& codigo)
{
    // One statement for the whole sale: what each row still owes to stock.
    dm.exec(
        QStringLiteral("UPDATE produtos p JOIN ("
                       "SELECT iten_produto, SUM(COALESCE(iten_qtd_float, 0) - iten_qtd_baixada) AS falta FROM itens "
                       "WHERE iten_pedido = :pedido GROUP BY iten_produto) i ON i.iten_produto = p.pro_id "
                       "SET p.pro_estoque = COALESCE(p.pro_estoque, 0) - i.falta WHERE i.falta <> 0"),
        {{QStringLiteral("pedido"), codigo}});
    dm.exec(
        QStringLiteral("UPDATE itens SET iten_qtd_baixada = COALESCE(iten_qtd_float, 0) WHERE iten_pedido = :pedido"),
        {{QStringLiteral("pedido"), codigo}});
}

void giveBackStock(Dm& dm, const QString& codigo)
{
    dm.exec(QStringLiteral("UPDATE produtos p JOIN ("
                           "SELECT iten_produto, SUM(iten_qtd_baixada) AS baixada FROM itens "
                           "WHERE iten_pedido = :pedido GROUP BY iten_produto) i ON i.iten_produto = p.pro_id "
                           "SET p.pro_estoque = COALESCE(p.pro_estoque, 0) + i.baixada WHERE i.baixada <> 0"),
            {{QStringLiteral("pedido"), codigo}});
    dm.exec(QStringLiteral("UPDATE itens SET iten_qtd_baixada = 0 WHERE iten_pedido = :pedido"),
            {{QStringLiteral("pedido"), codigo}});
}

double refreshLineTotals(Dm& dm, const QString& codigo)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT iten_id, COALESCE(iten_qtd_float, 0), iten_preco, "
                                         "COALESCE(iten_desconto, 0), iten_valor_total FROM itens "
                                         "WHERE iten_pedido = :pedido"),
                          {{QStringLiteral("pedido"), codigo}});
    qint64 cents = 0;
    while (q.next()) {
        const double total =
            money::lineMoney(q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()).liquido;
        cents += qRound64(total * 100);
        if (!q.value(4).isNull() && q.value(4).toDouble() == total)
            continue;
        dm.exec(QStringLiteral("UPDATE itens SET iten_valor_total = :total WHERE iten_id = :id"),
                {{QStringLiteral("total"), total}, {QStringLiteral("id"), q.value(0).toInt()}});
    }
    return double(cents) / 100.0;
}

double saleTotal(Dm& dm, const QString& codigo)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT COALESCE(iten_qtd_float, 0), iten_preco, COALESCE(iten_desconto, 0) "
                                         "FROM itens WHERE iten_pedido = :pedido"),
                          {{QStringLiteral("pedido"), codigo}});
    qint64 cents = 0;
    while (q.next())
        cents += qRound64(money::lineMoney(q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble()).liquido
                          * 100);
    return double(cents) / 100.0;
}

bool stockTaken(Dm& dm, const QString& codigo)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT 1 FROM itens WHERE iten_pedido = :pedido AND iten_qtd_baixada <> 0 LIMIT 1"),
                {{QStringLiteral("pedido"), codigo}});
    return q.next();
}

} // namespace mercalo::pdv
