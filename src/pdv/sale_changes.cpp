#include "pdv/sale_changes.h"

#include "pdv/sale_entry.h"
#include "pdv/sale_life.h"

#include "data/access_control.h"
#include "data/dm.h"
#include "data/money.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace mercalo::pdv {
namespace {

// The item rows as the sale view sees them (header, product, customer, form and operator present).
const QString kSaleViewItems = QStringLiteral("SELECT iten_id, iten_produto, iten_qtd_float ") + saleViewFrom()
                               + QStringLiteral(" ORDER BY iten_id");

// A failed check refuses, so that a lost link never grants what the last
// successful check granted.
AlterationPermission checkCode(Dm& dm, int empresa, const QString& codigo)
{
    try {
        return permissaoAlteracao(dm, empresa, codigo);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e, QStringLiteral("Erro ao verificar pemissão para alterações: "));
        return AlterationPermission::Refused;
    }
}

} // namespace

StartOutcome inicioProtegido(Dm& dm, int empresa)
{
    if (checkCode(dm, empresa, QString()) == AlterationPermission::NoCodeSet)
        return {StartStep::RunNow, {}};
    return {StartStep::AskCode, {}};
}

StartOutcome inicioDesconto(Dm& dm, int operador, int empresa, double totalPedido)
{
    if (!VerificaAcesso(dm, operador, QStringLiteral("F_desconto")))
        return {StartStep::Stop, {}};
    if (totalPedido == 0)
        return {StartStep::Stop, QStringLiteral("Insira os produtos na venda antes de aplicar o desconto")};
    return inicioProtegido(dm, empresa);
}

QString mensagemRecusa(const QString& acao)
{
    if (acao == kAcaoRemoverItem)
        return QStringLiteral("Exclusão não permitida, contate seu supervisor.");
    if (acao == kAcaoCancelarVenda)
        return QStringLiteral("Cancelamento não permitido, contate seu supervisor.");
    return QStringLiteral("Ação não permitida, contate seu supervisor.");
}

ConfirmOutcome ConfirmarCodigoAlteracao(Dm& dm, int empresa, const QString& codigo, const QString& acao)
{
    if (checkCode(dm, empresa, codigo) == AlterationPermission::Granted)
        return {true, {}};
    return {false, mensagemRecusa(acao)};
}

QString validaPercentualDesconto(int percentual)
{
    if (percentual <= 0)
        return QStringLiteral("Digite o percentual de desconto antes de aplicar");
    if (percentual > 100)
        return QStringLiteral("O desconto não pode passar de 100%");
    return {};
}

QString mensagemDescontoExcessivo()
{
    return QStringLiteral("O desconto não pode passar do preço do produto");
}

bool DescontoRateio(Dm& dm, const QString& pedido, double percentual, const QString& counter)
{
    bool ok = true;
    dm.retryingTransaction([&] {
        ok = true;
        lockSale(dm, pedido, counter, SaleMove::Change);
        QSqlQuery rows = dm.exec(QStringLiteral("SELECT iten_id, iten_preco, COALESCE(iten_desconto, 0), "
                                                "COALESCE(iten_qtd_float, 0) FROM itens "
                                                "WHERE iten_pedido = :pedido FOR UPDATE"),
                                 {{"pedido", pedido}});
        // The old discount plus p % of the undiscounted unit price, kept in cents so
        // that what was authorised is exactly what is stored.
        struct Novo {
            int id;
            double desconto, total;
        };
        QList<Novo> novos;
        while (rows.next()) {
            const double preco = rows.value(1).toDouble();
            const double novo = money::roundAbnt(rows.value(2).toDouble() + preco * percentual / 100.0, 2);
            if (novo > preco + 0.000001) {
                ok = false;
                return;
            }
            novos.append(
                {rows.value(0).toInt(), novo, money::lineMoney(rows.value(3).toDouble(), preco, novo).liquido});
        }
        for (const Novo& n : novos)
            dm.exec(QStringLiteral("UPDATE itens SET iten_desconto = :desconto, iten_valor_total = :total "
                                   "WHERE iten_id = :id"),
                    {{"desconto", n.desconto}, {"total", n.total}, {"id", n.id}});
    });
    return ok;
}

bool lerQuantidade(const QString& text, double* value)
{
    bool ok = false;
    const double v = money::parseQuantity(text, &ok);
    // A negative amount would add to the item instead of removing from it.
    if (!ok || v < 0 || text.trimmed().startsWith(QLatin1Char('-')))
        return false;
    *value = v;
    return true;
}

double quantidadeItem(Dm& dm, const QString& pedido, int itenId)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT iten_qtd_float FROM itens WHERE iten_id = :id AND iten_pedido = :pedido"),
                {{"id", itenId}, {"pedido", pedido}});
    if (!q.next())
        return -1;
    return q.value(0).toDouble();
}

RemovalOutcome RemoverQuantidadeItem(Dm& dm, const QString& pedido, int itenId, const QString& typed,
                                     const QString& counter)
{
    RemovalOutcome out;
    dm.retryingTransaction([&] {
        out = RemovalOutcome();
        lockSale(dm, pedido, counter, SaleMove::Change);
        QSqlQuery row = dm.exec(QStringLiteral("SELECT iten_qtd_float, iten_produto, iten_qtd_baixada, iten_preco, "
                                               "COALESCE(iten_desconto, 0) FROM itens "
                                               "WHERE iten_id = :id AND iten_pedido = :pedido FOR UPDATE"),
                                {{"id", itenId}, {"pedido", pedido}});
        if (!row.next()) {
            out.kind = RemovalOutcome::NotFound;
            return;
        }
        const double qtd = row.value(0).toDouble();
        const double baixada = row.value(2).toDouble();
        double amount = 0;
        if (qtd > 0 && !lerQuantidade(typed, &amount)) {
            out = {RemovalOutcome::Invalid, QStringLiteral("Valor inválido!")};
            return;
        }
        if (amount > qtd) {
            out = {RemovalOutcome::TooMuch, QStringLiteral("Não pode remover mais do que existe!")};
            return;
        }
        const double resta = qtd - amount;
        // What the row took beyond what stays goes back to stock now.
        const double devolve = baixada > resta ? baixada - std::max(resta, 0.0) : 0.0;
        dm.exec(QStringLiteral("update itens set iten_qtd_float = iten_qtd_float - :qtd, "
                               "iten_qtd_baixada = iten_qtd_baixada - :devolve, iten_valor_total = :total "
                               "where iten_id = :produto AND iten_pedido = :pedido"),
                {{"qtd", amount},
                 {"devolve", devolve},
                 {"total", money::lineMoney(resta, row.value(3).toDouble(), row.value(4).toDouble()).liquido},
                 {"produto", itenId},
                 {"pedido", pedido}});
        if (devolve > 0)
            dm.exec(QStringLiteral("update produtos set pro_estoque = COALESCE(pro_estoque, 0) + :qtd "
                                   "where pro_id = :produto"),
                    {{"qtd", devolve}, {"produto", row.value(1).toInt()}});
        dm.exec(QStringLiteral("DELETE FROM itens WHERE iten_pedido = :pedido AND iten_qtd_float <= 0"),
                {{"pedido", pedido}});
        out = {RemovalOutcome::Removed, QStringLiteral("produto alterado!")};
    });
    return out;
}

void VoltarEstoque(Dm& dm, const QString& pedido)
{
    giveBackStock(dm, pedido);
}

CancelOutcome CancelarVendaAtual(Dm& dm, const QString& pedido, const QString& counter)
{
    CancelOutcome out;
    dm.retryingTransaction([&] {
        out = CancelOutcome();
        lockSale(dm, pedido, counter, SaleMove::Cancel);
        QSqlQuery view = dm.exec(kSaleViewItems, {{"codigo", pedido}});
        if (!view.next()) {
            out = {false, QStringLiteral("Não existem itens no pedido")};
            return;
        }
        giveBackStock(dm, pedido);
        // The sale's rows go; the owner's dashboard still counts the cancellation.
        const QDateTime agora = dm.clock().now();
        dm.exec(QStringLiteral(
                    "INSERT INTO vendas_canceladas (canc_pedido, canc_empresa, canc_usuario, canc_data, "
                    "canc_hora, canc_valor, canc_fechada) "
                    "SELECT p.ped_codigo, u.user_cod_empresa, p.ped_usuario, :data, :hora, "
                    "IFNULL((SELECT SUM(i.iten_valor_total) FROM itens i WHERE i.iten_pedido = p.ped_codigo), 0), "
                    "p.ped_fechado = 'SIM' FROM pedidos p LEFT JOIN usuarios u ON u.user_id = p.ped_usuario "
                    "WHERE p.ped_codigo = :pedido"),
                {{"data", agora.date()}, {"hora", agora.time()}, {"pedido", pedido}});
        dm.exec(QStringLiteral("delete from itens where iten_pedido = :pedido"), {{"pedido", pedido}});
        dm.exec(QStringLiteral("delete from pedidos where ped_codigo = :pedido"), {{"pedido", pedido}});
        out = {true, QStringLiteral("VENDA CANCELADA!")};
    });
    return out;
}

} // namespace mercalo::pdv
