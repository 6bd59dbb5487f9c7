// The counter's payment, closing, parking, quote, drawer and sale-change keys:
// each handler reads the boxes, calls one routine and shows its outcome.
#include "pdv/ui/f_pdv.h"

#include "cash/cash_drawer.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "pdv/drawer_key.h"
#include "pdv/fiscal_sequence_nfce.h"
#include "pdv/fiscal_sequence_sat.h"
#include "pdv/parking.h"
#include "pdv/receipt.h"
#include "pdv/sale_closing.h"
#include "pdv/sale_life.h"
#include "pdv/ui/alteration_code_panel.h"
#include "pdv/ui/f_dividir_pagamento.h"
#include "pdv/ui/f_pix_cobranca.h"
#include "pdv/ui/payment_screens.h"
#include "pdv/ui/sale_change_screens.h"
#include "pdv/ui/sale_list_model.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/report.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace mercalo {
namespace {

const QString kSemCodigo = QStringLiteral("000000000");

} // namespace

TF_pdv::FiscalFactory& TF_pdv::fiscalSequenceFactory()
{
    // The company's fiscal document (SAT or NFC-e), reading its settings on every run; tests put a fake in its place.
    static FiscalFactory factory = [](UiContext& ctx, TF_pdv& screen) -> std::unique_ptr<pdv::FiscalSequence> {
        auto output = std::make_unique<ScreenReportOutput>(ctx.dialogs, &screen);
        if (pdv::empresaEmiteNfce(ctx.dm, ctx.session.COD_EMPRESA))
            return std::make_unique<pdv::NfceFiscalSequence>(ctx.dm, ctx.session, std::move(output));
        return std::make_unique<pdv::SatFiscalSequence>(ctx.dm, ctx.session, std::move(output));
    };
    return factory;
}

void TF_pdv::wireSaleActions()
{
    output_ = std::make_unique<ScreenReportOutput>(ctx_.dialogs, this);

    // Every change of a payment box recomputes the balance and the payment form.
    for (CurrencyEdit* e : {txt_dinheiro, txt_debito, txt_credito, txt_crediario, txt_pix})
        connect(e, &QLineEdit::textChanged, this, [this] {
            Totaliza_Venda();
            Forma_Pagamento();
        });

    auto* panel = new AlterationCodePanel(ctx_, this);
    panel->setSalePanel(panelPDV);
    panelCodigoAlteracao = panel;
    edtCodAlteracao = panel->edtCodAlteracao;
    BitBtn1 = panel->BitBtn1;
    btnCancela = panel->btnCancela;

    SaleScreenHooks hooks;
    hooks.codigoVenda = [this] { return CODIGO_VENDA; };
    hooks.counter = entry_.counter();
    hooks.itemAtual = [this] {
        const QModelIndex i = DBG_lancamento->currentIndex();
        return i.isValid() && i.row() < listModel()->rowCount() ? listModel()->row(i.row()).itenId : 0;
    };
    hooks.totalPedido = [this] { return TOTAL_PEDIDO; };
    hooks.atualizarListagem = [this] { ProcedureUpdateListagem(); };
    hooks.vendaCancelada = [this] { resetAposVenda(); };
    hooks.VT_ESTOQUE = &VT_ESTOQUE;
    hooks.REMOVE_ITEM = &REMOVE_ITEM;
    hooks.CANCELA_VENDA = &CANCELA_VENDA;
    hooks.VALOR_DESCONTO_RATEIO = &VALOR_DESCONTO_RATEIO;
    changes_ = new SaleChangeActions(ctx_, panel, std::move(hooks), this);

    disconnect(btn_item_remove, &QPushButton::clicked, this, nullptr);
    disconnect(btn_venda_cancelar, &QPushButton::clicked, this, nullptr);
    disconnect(btn_impressao, &QPushButton::clicked, this, nullptr);
    disconnect(btn_div_pagamento, &QPushButton::clicked, this, nullptr);
    connect(btn_item_remove, &QPushButton::clicked, changes_, &SaleChangeActions::removerItem);
    connect(btn_venda_cancelar, &QPushButton::clicked, changes_, &SaleChangeActions::cancelarVenda);
    connect(btn_impressao, &QPushButton::clicked, this, &TF_pdv::keyOrcamento);
    connect(btn_div_pagamento, &QPushButton::clicked, this, &TF_pdv::keyDividirPagamento);
}

pdv::Payments TF_pdv::payments() const
{
    pdv::Payments p;
    p.dinheiro = txt_dinheiro->value();
    p.debito = txt_debito->value();
    p.credito = txt_credito->value();
    p.crediario = txt_crediario->value();
    p.pix = txt_pix->value();
    return p;
}

void TF_pdv::setPayments(const pdv::Payments& p)
{
    const QSignalBlocker b1(txt_dinheiro), b2(txt_debito), b3(txt_credito), b4(txt_crediario), b5(txt_pix);
    txt_dinheiro->setValue(p.dinheiro);
    txt_debito->setValue(p.debito);
    txt_credito->setValue(p.credito);
    txt_crediario->setValue(p.crediario);
    txt_pix->setValue(p.pix);
}

bool TF_pdv::temVenda() const
{
    return !CODIGO_VENDA.isEmpty() && CODIGO_VENDA != kSemCodigo;
}

double TF_pdv::totalNaTela() const
{
    bool ok = false;
    const double v = money::parseNumber(txt_total->text(), &ok);
    return ok ? v : TOTAL_PEDIDO;
}

void TF_pdv::Totaliza_Venda()
{
    const pdv::Balance b = pdv::Totaliza_Venda(totalNaTela(), payments());
    lbl_troco->setText(b.caption);
    txt_troco->setText(money::formatNumber(b.value, 2));
}

pdv::PaymentForm TF_pdv::formaAtual() const
{
    return {COD_FORMA_PAG, lbl_forma->text()};
}

void TF_pdv::Forma_Pagamento()
{
    const pdv::PaymentForm f = pdv::Forma_Pagamento(payments(), formaAtual());
    COD_FORMA_PAG = f.code;
    lbl_forma->setText(f.name);
}

void TF_pdv::quickFill(pdv::QuickFill key, CurrencyEdit* box)
{
    setPayments(pdv::quickFill(key, totalNaTela(), payments()));
    Totaliza_Venda();
    Forma_Pagamento();
    box->setFocus();
    box->selectAll();
}

void TF_pdv::keyDinheiro()
{
    quickFill(pdv::QuickFill::Dinheiro, txt_dinheiro);
}
void TF_pdv::keyDebito()
{
    quickFill(pdv::QuickFill::Debito, txt_debito);
}
void TF_pdv::keyCredito()
{
    quickFill(pdv::QuickFill::Credito, txt_credito);
}
void TF_pdv::keyCrediario()
{
    quickFill(pdv::QuickFill::Crediario, txt_crediario);
}
void TF_pdv::keyPix()
{
    quickFill(pdv::QuickFill::Pix, txt_pix);
}

void TF_pdv::keyDesconto()
{
    changes_->desconto();
}

void TF_pdv::keyFecharVenda()
{
    // A second F10 while the first is still printing must not close twice.
    if (fechando_ || !temVenda())
        return;
    for (CurrencyEdit* e : {txt_dinheiro, txt_debito, txt_credito, txt_crediario, txt_pix}) {
        bool ok = false;
        e->value(&ok);
        if (!ok) {
            ctx_.dialogs.message(QStringLiteral("'%1' não é um valor numérico válido").arg(e->text()));
            e->setFocus();
            e->selectAll();
            return;
        }
    }
    // The sale as the database has it; when it cannot be read, nothing is closed.
    if (!ProcedureUpdateListagem())
        return;
    concluirFechamento({});
}

bool TF_pdv::cobrarPix(const pdv::ClosingInput& in)
{
    if (in.payments.pix <= 0 || pixConfirmado_)
        return false;
    // No PIX set up for the company: the cashier checks the payment by eye, as before.
    const pix::PixConfig cfg = pix::loadPixConfig(ctx_.dm.settingsDir(), ctx_.session.COD_EMPRESA);
    if (!cfg.hasPsp() && cfg.chave.trimmed().isEmpty())
        return false;
    if (!ctx_.screens.has(QStringLiteral("F_pix_cobranca")))
        return false;
    // A closed sale taken up again keeps the Pix it was paid with.
    try {
        const pix::PagamentoPix pago = pix::pagamentoDaVenda(ctx_.dm, in.codigoVenda);
        if (!pago.e2eid.isEmpty() && money::roundCents(pago.valor) >= money::roundCents(in.payments.pix))
            return false;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return true;
    }
    // Every check first: the customer pays only for a sale that can close.
    const pdv::ClosingOutcome check = pdv::verificaFechamento(ctx_.dm, ctx_.session, in);
    if (!check.podeFechar) {
        if (check.focus == pdv::ClosingFocus::Dinheiro)
            txt_dinheiro->setFocus();
        else if (check.focus == pdv::ClosingFocus::Cpf)
            txt_cpf->setFocus();
        return true;
    }
    auto* janela = qobject_cast<TF_pix_cobranca*>(ctx_.screens.open(QStringLiteral("F_pix_cobranca")));
    if (!janela)
        return true;
    fechando_ = true;
    // However the window goes, the counter takes F10 again.
    connect(janela, &QObject::destroyed, this, [this] { fechando_ = false; });
    connect(janela, &TF_pix_cobranca::pago, this, [this](const QString& txid) {
        fechando_ = false;
        QMetaObject::invokeMethod(
            this, [this, txid] { concluirFechamento(txid); }, Qt::QueuedConnection);
    });
    connect(janela, &TF_pix_cobranca::confirmadoManual, this, [this] {
        fechando_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pixConfirmado_ = true;
                concluirFechamento({});
                pixConfirmado_ = false;
            },
            Qt::QueuedConnection);
    });
    connect(janela, &TF_pix_cobranca::encerrada, this, [this] {
        fechando_ = false;
        // The sale stays on screen with its items for another form of payment.
        ProcedureUpdateListagem(false);
        txt_pix->setFocus();
        txt_pix->selectAll();
    });
    janela->iniciar(in.codigoVenda, money::roundCents(in.payments.pix));
    return true;
}

void TF_pdv::concluirFechamento(const QString& pixTxid)
{
    pdv::ClosingInput in;
    in.codigoVenda = CODIGO_VENDA;
    in.clienteId = clienteAtual();
    in.total = totalNaTela();
    in.payments = payments();
    in.forma = formaAtual();
    in.cpf = txt_cpf->text();
    in.emitirNota = cbEmitiNota->isChecked();
    in.vtEstoque = VT_ESTOQUE;
    in.recibo = pdv::receiptChoiceFromIndex(reciboIndex());
    in.totalTexto = txt_total->text();
    in.counter = entry_.counter();
    in.pixTxid = pixTxid;
    if (pixTxid.isEmpty() && cobrarPix(in))
        return;
    fechando_ = true;
    const std::unique_ptr<pdv::FiscalSequence> fiscal = fiscalSequenceFactory()(ctx_, *this);
    const pdv::ClosingOutcome out = pdv::fecharVenda(ctx_.dm, ctx_.session, in, *fiscal, *output_);
    fechando_ = false;

    setPayments(out.payments);
    lbl_troco->setText(out.balance.caption);
    txt_troco->setText(money::formatNumber(out.balance.value, 2));
    COD_FORMA_PAG = out.forma.code;
    lbl_forma->setText(out.forma.name);
    {
        const QSignalBlocker block(cbEmitiNota);
        cbEmitiNota->setChecked(out.emitirNota);
    }
    if (!out.vtEstoque.isEmpty())
        VT_ESTOQUE = out.vtEstoque;
    if (!out.vendaDesconto.isEmpty())
        VENDA_DESCONTO = out.vendaDesconto;
    switch (out.focus) {
    case pdv::ClosingFocus::Dinheiro:
        txt_dinheiro->setFocus();
        break;
    case pdv::ClosingFocus::Crediario:
        txt_crediario->setFocus();
        break;
    case pdv::ClosingFocus::Cpf:
        txt_cpf->setFocus();
        break;
    case pdv::ClosingFocus::Barras:
        txt_pro_barras->setFocus();
        break;
    case pdv::ClosingFocus::ClienteNome:
        txt_cli_nome->setFocus();
        break;
    case pdv::ClosingFocus::None:
        break;
    }
    txt_cli_cod->setEnabled(true);
    if (out.reset) {
        resetAposVenda();
        return;
    }
    // Whatever happened, the screen shows the sale as the database has it
    // (when the link is down, as it was: one error box is enough).
    ProcedureUpdateListagem(false);
}

void TF_pdv::resetAposVenda()
{
    // A Pix paid after its charge was cancelled, or while no counter waited, is told now.
    conciliarPix(ctx_, this);
    try {
        pdv::releaseSale(ctx_.dm, CODIGO_VENDA, entry_.counter());
    } catch (const DbError&) {
        // Still held by this counter: released when the screen closes or the program restarts.
    }
    CODIGO_VENDA = kSemCodigo;
    ProcedureUpdateListagem();
    CODIGO_VENDA.clear();
    if (ACAO == QLatin1String("Alterar Venda"))
        ACAO.clear();
    VT_ESTOQUE = QStringLiteral("N");
    txt_cli_cod->clear();
    txt_cli_nome->clear();
    txt_cpf->clear();
    lbl_forma->clear();
    txt_total->setText(money::formatNumber(0, 2));
    VendaAutomatica();
    setPayments({});
    lbl_troco->setText(pdv::kValorRestante);
    txt_troco->setText(money::formatNumber(0, 2));
    setCaixaLivre(true);
}

void TF_pdv::keyAguardar()
{
    if (!temVenda())
        return;
    pdv::AguardarInput in;
    in.codigoVenda = CODIGO_VENDA;
    in.cliente = clienteAtual();
    in.clienteNome = txt_cli_nome->text();
    in.formaNome = lbl_forma->text();
    in.dinheiro = txt_dinheiro->value();
    in.troco = money::parseNumber(txt_troco->text());
    in.total = totalNaTela();
    in.counter = entry_.counter();
    const pdv::ParkOutcome r = pdv::aguardarVenda(ctx_.dm, ctx_.session, in, *output_, txt_total->text());
    if (r.refreshList)
        ProcedureUpdateListagem();
    if (r.parked)
        resetAposVenda();
}

void TF_pdv::keyOrcamento()
{
    if (!temVenda())
        return;
    ProcedureUpdateListagem();
    pdv::QuoteRequest q;
    q.codigoVenda = CODIGO_VENDA;
    q.clienteId = clienteAtual();
    q.payments = payments();
    q.troco = money::parseNumber(txt_troco->text());
    q.formaNome = lbl_forma->text();
    q.totalTexto = txt_total->text();
    q.counter = entry_.counter();
    const pdv::QuoteOutcome out = pdv::Orcamento(ctx_.dm, ctx_.session, q, *output_);
    setReciboIndex(static_cast<int>(out.choice));
    if (out.focusClienteNome)
        txt_cli_nome->setFocus();
    ProcedureUpdateListagem();
}

void TF_pdv::keyDividirPagamento()
{
    if (auto* d = qobject_cast<TF_dividir_pagamento*>(ctx_.screens.open(QStringLiteral("F_dividir_pagamento"))))
        d->setTotal(totalNaTela());
}

void TF_pdv::keyAbrirGaveta()
{
    LerIni();
    static const CashDrawer drawer;
    pdv::AbriGaveta(ctx_.dialogs, drawer, ctx_.dm.settingsDir(), ctx_.session.PERFIL.gaveta, printer_);
}

void TF_pdv::prepareAlteration(int cliente)
{
    ACAO = QStringLiteral("Alterar Venda");
    txt_cli_cod->setText(QString::number(cliente));
}

void TF_pdv::focusCustomer()
{
    txt_cli_cod->setFocus();
}

} // namespace mercalo
