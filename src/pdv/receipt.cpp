#include "pdv/receipt.h"

#include "pdv/sale_entry.h"
#include "pdv/sale_life.h"

#include "data/calculated_fields.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

#include <QDir>

namespace mercalo::pdv {

namespace {

QString templatePath(const QString& dir, const QString& file)
{
    return reportTemplate(file, dir);
}

} // namespace

ReceiptChoice receiptChoiceFromIndex(int index)
{
    switch (index) {
    case 1:
        return ReceiptChoice::Imprimir;
    case 2:
        return ReceiptChoice::Nao;
    case 3:
        return ReceiptChoice::Reduzido;
    default:
        return ReceiptChoice::Visualizar;
    }
}

QString receiptTemplate(ReceiptChoice choice, bool vendaDesconto)
{
    switch (choice) {
    case ReceiptChoice::Visualizar:
    case ReceiptChoice::Imprimir:
        return vendaDesconto ? QStringLiteral("Recibo_Desconto.fr3") : QStringLiteral("Recibo.fr3");
    case ReceiptChoice::Reduzido:
        return vendaDesconto ? QStringLiteral("Recibo_Reduzido_Desconto.fr3") : QStringLiteral("Recibo_Reduzido.fr3");
    case ReceiptChoice::Nao:
        break;
    }
    return QString();
}

bool vendaTemDesconto(Dm& dm, const QString& codigoVenda)
{
    // Any one discounted row is enough; no GROUP BY, so strict servers accept it too.
    QSqlQuery q = dm.exec(QStringLiteral("SELECT 1 FROM itens WHERE iten_pedido = :pedido "
                                         "AND iten_desconto > 0 LIMIT 1"),
                          {{QStringLiteral("pedido"), codigoVenda}});
    return q.next();
}

print::ReportData saleView(Dm& dm, const QString& codigoVenda)
{
    // Items in the order they were entered, as the counter lists them.
    QSqlQuery q = dm.exec(QStringLiteral("SELECT * ") + saleViewFrom() + QStringLiteral(" ORDER BY iten_id"),
                          {{QStringLiteral("codigo"), codigoVenda}});
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QStringList columns;
    for (int i = 0; i < n; ++i)
        columns << rec.fieldName(i);
    columns << QStringLiteral("valor_iten_desconto") << QStringLiteral("sub_total_desconto")
            << QStringLiteral("subTotal") << QStringLiteral("sub_total_recibo")
            << QStringLiteral("iten_desconto_recibo") << QStringLiteral("subTotalPrazo")
            << QStringLiteral("peso_total");
    // Column positions looked up once, not per row and field.
    const int qtd = rec.indexOf(QStringLiteral("iten_qtd_float")), preco = rec.indexOf(QStringLiteral("iten_preco")),
              prazo = rec.indexOf(QStringLiteral("iten_preco_prazo")),
              custo = rec.indexOf(QStringLiteral("iten_custo")),
              desconto = rec.indexOf(QStringLiteral("iten_desconto")), peso = rec.indexOf(QStringLiteral("pro_peso"));
    print::ReportData data = print::ReportData::fromRows(columns, {});
    QVector<QVariant> row(columns.size());
    while (q.next()) {
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        SaleItemValues v;
        v.qtd = q.value(qtd).toDouble();
        v.preco = q.value(preco).toDouble();
        v.precoPrazo = q.value(prazo).toDouble();
        v.custo = q.value(custo).toDouble();
        v.desconto = q.value(desconto).toDouble();
        v.peso = q.value(peso).toDouble();
        const SaleLineFields f = saleLineFields(v);
        row[n] = f.valor_iten_desconto;
        row[n + 1] = f.sub_total_desconto;
        row[n + 2] = f.subTotal;
        row[n + 3] = f.sub_total_recibo;
        row[n + 4] = f.iten_desconto_recibo;
        row[n + 5] = f.subTotalPrazo;
        row[n + 6] = f.peso_total;
        data.appendRow(row);
    }
    return data;
}

int saleViewRowCount(Dm& dm, const QString& codigoVenda)
{
    QSqlQuery q =
        dm.exec(QStringLiteral("SELECT COUNT(*) ") + saleViewFrom(), {{QStringLiteral("codigo"), codigoVenda}});
    return q.next() ? q.value(0).toInt() : 0;
}

void bindReceiptData(print::Report& report, Dm& dm, const Session& session, const QString& codigoVenda,
                     const QString& totalTexto)
{
    const print::ReportData view = saleView(dm, codigoVenda);
    report.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(session.SQL_empresa));
    report.setDataSet(QStringLiteral("frxRelCliente"), view);
    report.setDataSet(QStringLiteral("rel_entrega"), view);
    report.setVariableText(QStringLiteral("total_venda"), totalTexto);
    report.setVariableText(QStringLiteral("empresa"), session.EMPRESA);
    report.setVariableText(QStringLiteral("telefone"), session.TELEFONE);
    report.setVariableText(QStringLiteral("endereco"), session.ENDERECO);
    report.setVariableText(QStringLiteral("bairro"), session.BAIRRO);
    report.setVariableText(QStringLiteral("cidade"), session.CIDADE);
    report.setVariableText(QStringLiteral("uf"), session.UF);
    report.setVariableText(QStringLiteral("cep"), session.CEP);
}

ReceiptResult printReceipt(Dm& dm, const Session& session, const ReceiptRequest& r, ReportOutput& output)
{
    const QString file = receiptTemplate(r.choice, r.vendaDesconto);
    if (file.isEmpty())
        return ReceiptResult::Nothing;
    print::Report report;
    report.loadFromFile(templatePath(r.reportsDir, file));
    bindReceiptData(report, dm, session, r.codigoVenda, r.totalTexto);
    report.setPrintMode(print::PrintMode::Split);
    const print::PreparedReport pages = report.prepare();
    switch (r.choice) {
    case ReceiptChoice::Visualizar:
        output.preview(pages);
        return ReceiptResult::Previewed;
    case ReceiptChoice::Imprimir:
        output.print(pages, false);
        return ReceiptResult::Printed;
    case ReceiptChoice::Reduzido:
        // The plain reduced template decides for itself whether to ask for the printer.
        output.print(pages, r.vendaDesconto ? false : report.showPrintDialog());
        return ReceiptResult::Printed;
    case ReceiptChoice::Nao:
        break;
    }
    return ReceiptResult::Nothing;
}

QuoteOutcome Orcamento(Dm& dm, const Session& session, const QuoteRequest& r, ReportOutput& output)
{
    QuoteOutcome out; // the choice turns to "Visualizar" whatever happens next
    Dialogs& dialogs = dm.dialogs();
    try {
        const QSqlRecord cli = dm.first(QStringLiteral("select cli_nome from clientes where cli_id = :id"),
                                        {{QStringLiteral("id"), r.clienteId}});
        if (cli.value(QStringLiteral("cli_nome")).toString() == QStringLiteral("CONSUMIDOR")) {
            dialogs.message(QStringLiteral("Selecione um cliente epecifico para gerar um orçamento!"),
                            MessageKind::Warning);
            out.focusClienteNome = true;
            return out;
        }

        QString extra;
        QVariantMap params{{QStringLiteral("data"), dm.clock().today()},
                           {QStringLiteral("codigo"), r.codigoVenda},
                           {QStringLiteral("cliente"), r.clienteId},
                           {QStringLiteral("usuario"), session.COD_USUARIO},
                           {QStringLiteral("fechado"), QStringLiteral("NÃO")}};
        const int code = formaCodigo(r.formaNome);
        if (code == FormaDinheiro) {
            extra = QStringLiteral(", ped_dinheiro = :dinheiro, ped_troco = :troco");
            params.insert(QStringLiteral("dinheiro"), r.payments.dinheiro);
            params.insert(QStringLiteral("troco"), r.troco);
        }
        // Only these names map to a form; any other leaves the column as it was.
        if (code >= FormaDinheiro && code <= FormaCheque) {
            extra += QStringLiteral(", ped_forma_pag = :forma");
            params.insert(QStringLiteral("forma"), code);
        }
        dm.transaction([&] {
            lockSale(dm, r.codigoVenda, r.counter, SaleMove::Quote);
            dm.exec(QStringLiteral("UPDATE pedidos SET ped_data = :data, ped_codigo = :codigo, ped_cliente = :cliente, "
                                   "ped_usuario = :usuario, ped_fechado = :fechado")
                        + extra + QStringLiteral(" WHERE ped_codigo = :codigo"),
                    params);
        });

        print::Report report;
        report.loadFromFile(templatePath(r.reportsDir, kOrcamentoTemplate));
        report.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(session.SQL_empresa));
        const print::ReportData view = saleView(dm, r.codigoVenda);
        report.setDataSet(QStringLiteral("frxRelCliente"), view);
        report.setDataSet(QStringLiteral("rel_entrega"), view);
        report.setVariableText(QStringLiteral("total_venda"), r.totalTexto);
        output.preview(report.prepare());
        out.previewed = true;
    } catch (const Error& e) {
        showError(dialogs, e);
    }
    return out;
}

} // namespace mercalo::pdv
