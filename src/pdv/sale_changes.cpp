#include "pdv/sale_changes.h"

#include "pdv/sale_entry.h"

#include "data/access_control.h"
#include "data/dm.h"
#include "data/money.h"
#include "platform/dialogs.h"

#include <QSqlQuery>
#include <QStringList>

namespace mercalo::pdv {
namespace {

// The item rows as the sale view sees them (header, product, customer, form and operator present).
const QString kSaleViewItems =
    QStringLiteral("SELECT iten_id, iten_produto, iten_qtd_float ") + saleViewFrom() + QStringLiteral(" ORDER BY iten_id");

// A failed check refuses, so that a lost link never grants what the last
// successful check granted.
AlterationPermission checkCode(Dm& dm, int empresa, const QString& codigo)
{
    try {
        return permissaoAlteracao(dm, empresa, codigo);
    } catch (const DbError& e) {
        dm.dialogs().message(QStringLiteral("Erro ao verificar pemissão para alterações: ") + e.text(), MessageKind::Error);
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

bool perfilSupervisor(const QString& empresaNome) { return empresaNome == QStringLiteral("Tremonte***"); }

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

bool DescontoRateio(Dm& dm, const QString& pedido, double percentual)
{
    // The new discount: the old one plus p % of the undiscounted unit price.
    const QString novo = QStringLiteral("((iten_preco + iten_preco * :p / 100) - iten_preco + COALESCE(iten_desconto, 0))");
    const QVariantMap params{{"p", percentual}, {"pedido", pedido}};
    bool ok = true;
    dm.transaction([&] {
        QSqlQuery over = dm.exec(QStringLiteral("SELECT COUNT(*) FROM itens WHERE iten_pedido = :pedido AND ")
                                     + novo + QStringLiteral(" > iten_preco + 0.000001 FOR UPDATE"),
                                 params);
        if (over.next() && over.value(0).toInt() > 0) {
            ok = false;
            return;
        }
        dm.exec(QStringLiteral("UPDATE itens SET iten_desconto = ") + novo
                    + QStringLiteral(" WHERE iten_pedido = :pedido"),
                params);
    });
    return ok;
}

bool lerQuantidade(const QString& text, double* value)
{
    bool ok = false;
    const double v = money::parseNumber(text, &ok);
    // A negative amount would add to the item instead of removing from it.
    if (!ok || v < 0 || text.trimmed().startsWith(QLatin1Char('-')))
        return false;
    *value = v;
    return true;
}

double quantidadeItem(Dm& dm, const QString& pedido, int itenId)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT iten_qtd_float FROM itens WHERE iten_id = :id AND iten_pedido = :pedido"),
                          {{"id", itenId}, {"pedido", pedido}});
    if (!q.next())
        return -1;
    return q.value(0).toDouble();
}

RemovalOutcome RemoverQuantidadeItem(Dm& dm, const QString& pedido, int itenId, const QString& typed,
                                     const QString& vtEstoque)
{
    RemovalOutcome out;
    dm.transaction([&] {
        QSqlQuery row = dm.exec(QStringLiteral("SELECT iten_qtd_float, iten_produto FROM itens WHERE iten_id = :id "
                                               "AND iten_pedido = :pedido FOR UPDATE"),
                                {{"id", itenId}, {"pedido", pedido}});
        if (!row.next()) {
            out.kind = RemovalOutcome::NotFound;
            return;
        }
        const double qtd = row.value(0).toDouble();
        double amount = 0;
        if (qtd > 0 && !lerQuantidade(typed, &amount)) {
            out = {RemovalOutcome::Invalid, QStringLiteral("Valor inválido!")};
            return;
        }
        if (amount > qtd) {
            out = {RemovalOutcome::TooMuch, QStringLiteral("Não pode remover mais do que existe!")};
            return;
        }
        dm.exec(QStringLiteral("update itens set iten_qtd_float = iten_qtd_float - :qtd "
                               "where iten_id = :produto AND iten_pedido = :pedido"),
                {{"qtd", amount}, {"produto", itenId}, {"pedido", pedido}});
        // An altered closed sale gets back the stock of what leaves it; closing takes only what stays.
        if (vtEstoque == QStringLiteral("S") && amount > 0)
            dm.exec(QStringLiteral("update produtos set pro_estoque = COALESCE(pro_estoque, 0) + :qtd "
                                   "where pro_id = :produto"),
                    {{"qtd", amount}, {"produto", row.value(1).toInt()}});
        dm.exec(QStringLiteral("DELETE FROM itens WHERE iten_pedido = :pedido AND iten_qtd_float <= 0"),
                {{"pedido", pedido}});
        out = {RemovalOutcome::Removed, QStringLiteral("produto alterado!")};
    });
    return out;
}

void VoltarEstoque(Dm& dm, const QString& pedido)
{
    QSqlQuery rows = dm.exec(kSaleViewItems, {{"codigo", pedido}});
    while (rows.next()) {
        dm.exec(QStringLiteral("update produtos set pro_estoque = COALESCE(pro_estoque, 0) + :qtd where pro_id = :produto"),
                {{"qtd", rows.value(2).toDouble()}, {"produto", rows.value(1).toInt()}});
    }
}

CancelOutcome CancelarVendaAtual(Dm& dm, const QString& pedido, QString& vtEstoque)
{
    QSqlQuery view = dm.exec(kSaleViewItems, {{"codigo", pedido}});
    if (!view.next())
        return {false, QStringLiteral("Não existem itens no pedido")};
    const bool giveBack = vtEstoque == QStringLiteral("S");
    dm.transaction([&] {
        if (giveBack)
            VoltarEstoque(dm, pedido);
        dm.exec(QStringLiteral("delete from itens where iten_pedido = :pedido"), {{"pedido", pedido}});
        dm.exec(QStringLiteral("delete from pedidos where ped_codigo = :pedido"), {{"pedido", pedido}});
    });
    if (giveBack)
        vtEstoque = QStringLiteral("N");
    return {true, QStringLiteral("VENDA CANCELADA!")};
}

} // namespace mercalo::pdv
