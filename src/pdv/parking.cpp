#include "pdv/parking.h"

#include "pdv/receipt.h"
#include "pdv/sale_life.h"

#include "data/calculated_fields.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mercalo::pdv {

std::optional<int> formaPagAguardar(const QString& formaNome)
{
    if (formaNome == QStringLiteral("DINHEIRO"))
        return 1;
    if (formaNome == QStringLiteral("CREDIARIO"))
        return 2;
    if (formaNome == QStringLiteral("CARTAO CREDITO"))
        return 3;
    if (formaNome == QStringLiteral("CARTAO DEBITO"))
        return 4;
    if (formaNome == QStringLiteral("CHEQUE"))
        return 5;
    return std::nullopt;
}

AguardarOutcome Aguardar(Dm& dm, const Session& session, const AguardarInput& in)
{
    if (in.clienteNome == QStringLiteral("CONSUMIDOR"))
        return {AguardarOutcome::Refused,
                QStringLiteral("Selecione um cliente epecifico para deixar vendas em aberto!")};
    QSqlQuery found =
        dm.exec(QStringLiteral("SELECT ped_id FROM pedidos WHERE ped_codigo = :codigo"), {{"codigo", in.codigoVenda}});
    if (!found.next())
        return {AguardarOutcome::NotFound, {}};

    const QDateTime now = dm.clock().now();
    QString sql = QStringLiteral("UPDATE pedidos SET ped_data = :hoje, ped_codigo = :codigo, ped_cliente = :cliente, "
                                 "ped_usuario = :usuario, ped_fechado = :fechado");
    QVariantMap p{{"hoje", now.date()},
                  {"codigo", in.codigoVenda},
                  {"cliente", in.cliente},
                  {"usuario", session.COD_USUARIO},
                  {"fechado", QStringLiteral("NÃO")}};
    if (in.formaNome == QStringLiteral("DINHEIRO")) {
        sql += QStringLiteral(", ped_dinheiro = :dinheiro, ped_troco = :troco");
        p.insert("dinheiro", in.dinheiro);
        p.insert("troco", in.troco);
    }
    if (const auto forma = formaPagAguardar(in.formaNome)) {
        sql += QStringLiteral(", ped_forma_pag = :forma");
        p.insert("forma", *forma);
    }
    // The last-update column always holds a value here (it has a default), so both are written.
    sql += QStringLiteral(", ped_valor_total = :total, ped_data_ult_atualizacao = :agora, ped_em_uso = NULL "
                          "WHERE ped_codigo = :codigo");
    p.insert("agora", now);
    dm.retryingTransaction([&] {
        lockSale(dm, in.codigoVenda, in.counter, SaleMove::Park);
        p.insert("total", saleTotal(dm, in.codigoVenda));
        dm.exec(sql, p);
    });
    return {AguardarOutcome::Parked, {}};
}

ParkOutcome aguardarVenda(Dm& dm, const Session& session, const AguardarInput& in, print::ReportOutput& output,
                          const QString& totalTexto, const QString& reportsDir)
{
    Dialogs& dialogs = dm.dialogs();
    AguardarOutcome r;
    try {
        r = Aguardar(dm, session, in);
    } catch (const DbError& e) {
        showError(dialogs, e, QStringLiteral("Erro ao aguardar venda: "));
        return {false, true};
    } catch (const SaleRefused& e) {
        dialogs.message(e.text(), MessageKind::Warning);
        return {false, true};
    }
    if (r.kind != AguardarOutcome::Parked) {
        if (!r.message.isEmpty())
            dialogs.message(r.message);
        return {};
    }
    if (session.PERFIL.imprimeRelatorioAguardar) {
        try {
            output.preview(relatorioAguardar(dm, session, in.codigoVenda,
                                             reportTemplate(kRelatorioAguardar, reportsDir), totalTexto));
        } catch (const Error& e) {
            showError(dialogs, e);
        }
    }
    return {true, false};
}

print::ReportData dadosVenda(Dm& dm, const QString& pedido)
{
    return saleView(dm, pedido);
}

print::PreparedReport relatorioAguardar(Dm& dm, const Session& session, const QString& pedido,
                                        const QString& templatePath, const QString& totalTexto)
{
    print::Report rep;
    rep.loadFromFile(templatePath);
    bindReceiptData(rep, dm, session, pedido, totalTexto);
    return rep.prepare();
}

QString primeiraVendaAberta(Dm& dm, int cliente)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT ped_codigo FROM pedidos WHERE ped_cliente = :cliente "
                                         "AND ped_fechado = :fechado ORDER BY ped_id LIMIT 1"),
                          {{"cliente", cliente}, {"fechado", QStringLiteral("NÃO")}});
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace mercalo::pdv
