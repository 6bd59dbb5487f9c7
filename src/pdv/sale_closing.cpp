#include "pdv/sale_closing.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/fiscal_sequence_nfce.h"
#include "pdv/sale_life.h"
#include "pix/pix_charges.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/dialogs.h"

namespace mercalo::pdv {

namespace {

const QString kSim = QStringLiteral("SIM");
const QString kNao = QStringLiteral("NÃO");

/// Header closed and the stock the items still owe taken: all or nothing.
void writeClosedSale(Dm& dm, const Session& session, const ClosingInput& in, const ClosingOutcome& o, bool faturado)
{
    const QDateTime now = dm.clock().now();
    // Database work only: cancelled for a conflict (another counter took the same
    // product's stock on another node), it runs again from the lock.
    dm.retryingTransaction([&] {
        lockSale(dm, in.codigoVenda, in.counter, SaleMove::Close);
        // The lines may have changed since the checks (a lost link, a retry): what
        // was checked must still be what is written.
        if (refreshLineTotals(dm, in.codigoVenda) != o.total)
            throw SaleRefused(QStringLiteral("Os itens da venda mudaram. Confira o total e feche de novo."));

        const double troco = o.balance.isChange() ? o.balance.value : 0.0;
        dm.exec(
            QStringLiteral(
                "UPDATE pedidos SET "
                "ped_valor_total = IF(ped_data_ult_atualizacao IS NULL, ped_valor_total, :total), "
                "ped_data_ult_atualizacao = IF(ped_data_ult_atualizacao IS NULL, ped_data_ult_atualizacao, :agora), "
                "ped_data = :data, ped_cliente = :cliente, ped_usuario = :usuario, "
                "ped_dinheiro = :dinheiro, ped_dinheiro_entregue = :entregue, "
                "ped_credito = :credito, ped_debito = :debito, ped_crediario = :crediario, ped_pix = :pix, "
                "ped_troco = :troco, ped_fechado = :fechado, ped_faturado = :faturado, ped_forma_pag = :forma, "
                "ped_alterada = 0 WHERE ped_codigo = :codigo"),
            {{QStringLiteral("total"), o.total},
             {QStringLiteral("agora"), now},
             {QStringLiteral("data"), now.date()},
             {QStringLiteral("cliente"), in.clienteId},
             {QStringLiteral("usuario"), session.COD_USUARIO},
             {QStringLiteral("dinheiro"), money::roundCents(o.payments.dinheiro - troco)},
             {QStringLiteral("entregue"), o.payments.dinheiro},
             {QStringLiteral("credito"), o.payments.credito},
             {QStringLiteral("debito"), o.payments.debito},
             {QStringLiteral("crediario"), o.payments.crediario},
             {QStringLiteral("pix"), o.payments.pix},
             {QStringLiteral("troco"), troco},
             {QStringLiteral("fechado"), kSim},
             {QStringLiteral("faturado"), faturado ? kSim : kNao},
             {QStringLiteral("forma"), o.forma.code},
             {QStringLiteral("codigo"), in.codigoVenda}});
        takeStock(dm, in.codigoVenda);
        // The charge that paid the PIX box goes with the sale, once.
        if (!in.pixTxid.isEmpty())
            pix::vincularVenda(dm, in.pixTxid, in.codigoVenda);
    });
}

Payments rounded(const Payments& p)
{
    return Payments{money::roundCents(p.dinheiro), money::roundCents(p.debito), money::roundCents(p.credito),
                    money::roundCents(p.crediario), money::roundCents(p.pix)};
}

} // namespace

bool confirmaEmitirNota(Dm& dm, const Session& session, bool ticked)
{
    if (!ticked)
        return false;
    if (session.SQL_empresa.value(QStringLiteral("sat_ativo")).toBool() || empresaEmiteNfce(dm, session.COD_EMPRESA))
        return true;
    dm.dialogs().message(QStringLiteral("Você não possui equipamento configurado para emissão de NFCe."),
                         MessageKind::Warning);
    return false;
}

namespace {

// A sale that went all the way through is no longer held by the counter.
ClosingOutcome letGo(Dm& dm, const ClosingInput& in, ClosingOutcome o)
{
    if (o.reset) {
        try {
            releaseSale(dm, in.codigoVenda, in.counter);
        } catch (const Error&) {
            // Still held: released when the sale screen closes.
        }
    }
    return o;
}

ClosingOutcome closeSale(Dm& dm, const Session& session, const ClosingInput& in, FiscalSequence& fiscal,
                         ReportOutput& output);
bool passesChecks(Dm& dm, const Session& session, const ClosingInput& in, ClosingOutcome& o, QString& documento,
                  bool& crediario);
ClosingOutcome startOutcome(const ClosingInput& in);

} // namespace

CrediarioCheck verificaCrediario(Dm& dm, int clienteId)
{
    Dialogs& dialogs = dm.dialogs();
    const QSqlRecord cli = dm.first(QStringLiteral("select cli_nome, cli_vencimento from clientes where cli_id = :id"),
                                    {{QStringLiteral("id"), clienteId}});
    if (cli.value(QStringLiteral("cli_nome")).toString() == QStringLiteral("CONSUMIDOR")) {
        dialogs.message(QStringLiteral("Atenção!!! - Escolha um cliente especifico para vendas no CREDIARIO."),
                        MessageKind::Warning);
        return CrediarioCheck::WalkIn;
    }
    // No block date counts as blocked: the date's midnight is the last moment allowed.
    const QDate venc = cli.value(QStringLiteral("cli_vencimento")).toDate();
    if (!venc.isValid() || dm.clock().now() > QDateTime(venc, QTime(0, 0))) {
        dialogs.message(QStringLiteral("Você não está autorizado a vender no CREDIARIO para este cliente"),
                        MessageKind::Warning);
        dialogs.message(QStringLiteral("Altere a data de bloqueio do CREDIARIO na tela de cadastro de Clientes"),
                        MessageKind::Warning);
        return CrediarioCheck::Blocked;
    }
    return CrediarioCheck::Allowed;
}

ClosingOutcome fecharVenda(Dm& dm, const Session& session, const ClosingInput& in, FiscalSequence& fiscal,
                           ReportOutput& output)
{
    return letGo(dm, in, closeSale(dm, session, in, fiscal, output));
}

ClosingOutcome verificaFechamento(Dm& dm, const Session& session, const ClosingInput& in)
{
    ClosingOutcome o = startOutcome(in);
    try {
        QString documento;
        bool crediario = false;
        o.podeFechar = passesChecks(dm, session, in, o, documento, crediario);
    } catch (const DbError& e) {
        showError(dm.dialogs(), e);
    }
    return o;
}

namespace {

/// The checks of the closing in their fixed order; false (after its message) when one fails.
/// Throws DbError.
bool passesChecks(Dm& dm, const Session& session, const ClosingInput& in, ClosingOutcome& o, QString& documento,
                  bool& crediario)
{
    Dialogs& dialogs = dm.dialogs();
    const bool desconto = vendaTemDesconto(dm, in.codigoVenda);
    o.vendaDesconto = desconto ? QStringLiteral("S") : QStringLiteral("N");

    // The total is the sum of the sale's rounded lines as they stand in the database.
    o.total = saleTotal(dm, in.codigoVenda);
    o.payments = rounded(in.payments);
    o.balance = Totaliza_Venda(o.total, o.payments);
    o.forma = Forma_Pagamento(o.payments, in.forma);

    // A negative box would be stored as a negative payment: refused like any other wrong amount.
    const Payments& b = o.payments;
    if (b.dinheiro < 0 || b.debito < 0 || b.credito < 0 || b.crediario < 0 || b.pix < 0) {
        dialogs.message(QStringLiteral("Verifique os valores de pagamento para prosseguir!"), MessageKind::Warning);
        return false;
    }
    if (!o.balance.isChange()) {
        dialogs.message(QStringLiteral("SOMA DOS PAGAMENTOS SÃO INFERIORES AO TOTAL DA VENDA!"), MessageKind::Warning);
        o.balance.caption = kValorRestante;
        o.focus = ClosingFocus::Dinheiro;
        return false;
    }
    // Change comes only from cash: card, PIX and store credit never pay more than is owed.
    if (money::roundCents(b.debito + b.credito + b.crediario + b.pix) > o.total) {
        dialogs.message(QStringLiteral("Cartão, PIX e crediário não podem passar do total da venda "
                                       "(R$ %1): troco só em dinheiro.")
                            .arg(money::formatNumber(o.total)),
                        MessageKind::Warning);
        o.focus = ClosingFocus::Dinheiro;
        return false;
    }
    if (o.balance.value > 200.0) {
        dialogs.message(QStringLiteral("Verifique os valores de pagamento para prosseguir!"), MessageKind::Warning);
        return false;
    }
    if (o.forma.code == FormaDiversas && o.payments.crediario > 0) {
        dialogs.message(QStringLiteral("Com outras formas de pagamento você não pode vender no CREDIÁRIO!"),
                        MessageKind::Warning);
        o.focus = ClosingFocus::Crediario;
        return false;
    }

    // Typed with or without its mask; judged and passed on bare.
    documento = in.cpf.trimmed().isEmpty() ? QString() : normalizaDocumento(in.cpf);
    if (!in.cpf.trimmed().isEmpty()) {
        const bool isCpf = documento.size() < 12;
        if (!documentoValido(in.cpf, true)) {
            dialogs.message(isCpf ? QStringLiteral("O CPF Informado não é válido")
                                  : QStringLiteral("O CNPJ Informado não é válido"),
                            MessageKind::Warning);
            o.focus = ClosingFocus::Cpf;
            return false;
        }
        o.focus = ClosingFocus::Barras;
        o.emitirNota = confirmaEmitirNota(dm, session, true);
    }

    crediario = o.forma.code == FormaCrediario;
    if (crediario) {
        const CrediarioCheck check = verificaCrediario(dm, in.clienteId);
        if (check == CrediarioCheck::WalkIn)
            o.focus = ClosingFocus::ClienteNome;
        if (check != CrediarioCheck::Allowed)
            return false;
    }
    if (saleViewRowCount(dm, in.codigoVenda) == 0) {
        dialogs.message(QStringLiteral("Não existem itens no pedido"), MessageKind::Warning);
        return false;
    }

    return true;
}

ClosingOutcome startOutcome(const ClosingInput& in)
{
    ClosingOutcome o;
    o.total = in.total;
    o.payments = in.payments;
    o.balance = Totaliza_Venda(in.total, in.payments);
    o.forma = in.forma;
    o.emitirNota = in.emitirNota;
    o.vtEstoque = in.vtEstoque;
    o.vendaDesconto = QStringLiteral("N");
    return o;
}

ClosingOutcome closeSale(Dm& dm, const Session& session, const ClosingInput& in, FiscalSequence& fiscal,
                         ReportOutput& output)
{
    Dialogs& dialogs = dm.dialogs();
    ClosingOutcome o = startOutcome(in);

    try {
        QString documento;
        bool crediario = false;
        if (!passesChecks(dm, session, in, o, documento, crediario))
            return o;
        const bool desconto = o.vendaDesconto == QStringLiteral("S");

        try {
            writeClosedSale(dm, session, in, o, !crediario);
        } catch (const DbError& e) {
            showError(dialogs, e, QStringLiteral("Erro ao fechar venda "));
            return o;
        } catch (const SaleRefused& e) {
            dialogs.message(e.text(), MessageKind::Warning);
            return o;
        } catch (const pix::PixError& e) {
            dialogs.message(e.text(), MessageKind::Warning);
            return o;
        }
        o.closed = true;
        o.vtEstoque = QStringLiteral("S");

        if (!crediario && o.emitirNota) {
            o.fiscalRun = true;
            FiscalSaleRequest req;
            req.codigoVenda = in.codigoVenda;
            req.preview = in.recibo == ReceiptChoice::Visualizar;
            req.payments = o.payments;
            req.forma = o.forma;
            req.troco = o.balance.value;
            req.cpf = documento;
            bool ended = false;
            try {
                ended = fiscal.run(req);
            } catch (const std::exception& e) {
                dialogs.message(QString::fromUtf8(e.what()), MessageKind::Error);
            }
            if (!ended) {
                // The sale on screen is closed with its stock taken.
                o.vtEstoque = QStringLiteral("S");
                return o;
            }
            o.reset = true;
            return o;
        }

        ReceiptRequest rr;
        rr.codigoVenda = in.codigoVenda;
        rr.choice = in.recibo;
        rr.vendaDesconto = desconto;
        rr.totalTexto = in.totalTexto.isEmpty() ? money::formatNumber(o.total) : in.totalTexto;
        rr.reportsDir = in.reportsDir;
        // The sale is closed whatever the printer does: a failed receipt may be
        // printed again, and the counter moves on to the next sale.
        for (;;) {
            try {
                o.receipt = printReceipt(dm, session, rr, output);
                break;
            } catch (const Error& e) {
                o.receipt = ReceiptResult::Nothing;
                if (!dialogs.question(QStringLiteral("A venda foi fechada, mas o recibo não foi impresso: %1\n\n"
                                                     "Tentar imprimir o recibo de novo?")
                                          .arg(e.text()),
                                      QStringLiteral("Recibo")))
                    break;
            }
        }
        o.reset = true;
    } catch (const DbError& e) {
        showError(dialogs, e);
    }
    return o;
}

} // namespace

} // namespace mercalo::pdv
