/*
 * Asks for the paid value, date, method and note of one instalment and hands them to
 * contas::baixarParcela to settle it. The constructor builds the form and wires Voltar straight to
 * reject(), while Salvar runs the check and the settlement. An unusable value or a database error
 * leaves the dialog open with the entries intact; a refusal by the settlement closes it as
 * rejected. Only a successful settlement accepts the dialog and emits baixada.
 */
#include "finance/ui/frm_baixar_parcela.h"

#include "data/dm.h"
#include "data/session.h"
#include "finance/contas_pagar.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/ui_context.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TfrmBaixarParcela::TfrmBaixarParcela(UiContext& ctx, int detalheId, const QString& titulo, double valor,
                                     QWidget* parent)
    : QDialog(parent), ctx_(ctx), detalheId_(detalheId)
{
    setObjectName(QStringLiteral("frmBaixarParcela"));
    setWindowTitle(QStringLiteral("Baixar Parcela"));
    auto* v = new QVBoxLayout(this);
    lblTitulo_ = new QLabel(titulo, this);
    lblTitulo_->setObjectName(QStringLiteral("lblTitulo"));
    QFont f = lblTitulo_->font();
    f.setPointSize(12);
    f.setBold(true);
    lblTitulo_->setFont(f);
    v->addWidget(lblTitulo_);

    auto* form = new QFormLayout;
    edtValorPago_ = new CurrencyEdit(this);
    edtValorPago_->setObjectName(QStringLiteral("edtValorPago"));
    // Starts from the value the caller passed, which the user may change before saving, so the
    // paid value can differ from it.
    edtValorPago_->setValue(valor);
    form->addRow(QStringLiteral("Valor Pago"), edtValorPago_);
    dtpDataPag_ = new QDateEdit(ctx.clock.today(), this);
    dtpDataPag_->setObjectName(QStringLiteral("dtpDataPag"));
    dtpDataPag_->setCalendarPopup(true);
    dtpDataPag_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    form->addRow(QStringLiteral("Data Pagamento"), dtpDataPag_);
    cbForma_ = new QComboBox(this);
    cbForma_->setObjectName(QStringLiteral("cbForma"));
    // The chosen label itself is passed on as the payment method, so rewording an item also
    // changes the text handed to the settlement.
    cbForma_->addItems({QStringLiteral("Boleto"), QStringLiteral("Cheque"), QStringLiteral("Dinheiro"),
                        QStringLiteral("DOC"), QStringLiteral("PIX"), QStringLiteral("TED"),
                        QStringLiteral("Transferência")});
    form->addRow(QStringLiteral("Forma Pagamento"), cbForma_);
    memoObs_ = new QPlainTextEdit(this);
    memoObs_->setObjectName(QStringLiteral("memoObs"));
    memoObs_->setMaximumHeight(90);
    form->addRow(QStringLiteral("Observação"), memoObs_);
    v->addLayout(form);

    auto* buttons = new QHBoxLayout;
    btnVoltar_ = new QPushButton(QStringLiteral("Voltar"), this);
    btnVoltar_->setObjectName(QStringLiteral("btnVoltar"));
    // QDialog buttons are auto-default unless told otherwise; without this, Enter in a field could
    // trigger Voltar or Salvar.
    btnVoltar_->setAutoDefault(false);
    btnSalvar_ = new QPushButton(QStringLiteral("Salvar"), this);
    btnSalvar_->setObjectName(QStringLiteral("btnSalvar"));
    btnSalvar_->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(btnVoltar_);
    buttons->addWidget(btnSalvar_);
    v->addLayout(buttons);
    connect(btnVoltar_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSalvar_, &QPushButton::clicked, this, &TfrmBaixarParcela::salvar);
    resize(460, 320);
}

void TfrmBaixarParcela::salvar()
{
    bool ok = false;
    const double valor = edtValorPago_->value(&ok);
    // Accepts values above 0 and below 1e12: 0.01 passes, while 0 and 1e12 itself are refused, as
    // is text that does not parse.
    if (!ok || valor <= 0 || valor >= 1e12) {
        ctx_.dialogs.message(QStringLiteral("Valor pago inválido: ") + edtValorPago_->text(), MessageKind::Warning);
        edtValorPago_->setFocus();
        return;
    }
    contas::Baixa b;
    b.detalheId = detalheId_;
    b.data = dtpDataPag_->date();
    b.forma = cbForma_->currentText();
    b.valorPago = valor;
    b.observacao = memoObs_->toPlainText();
    try {
        const contas::BaixaResultado r = contas::baixarParcela(ctx_.dm, ctx_.session.COD_EMPRESA, b);
        if (r != contas::BaixaResultado::Baixada) {
            ctx_.dialogs.message(contas::mensagemBaixa(r), MessageKind::Warning);
            // Any result other than Baixada ends the dialog without emitting baixada, so listeners
            // of that signal are not told of a refusal.
            reject();
            return;
        }
    } catch (const DbError& e) {
        // No reject() here: the entries stay on screen and the user can press Salvar again.
        showError(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Parcela baixada com sucesso"));
    accept();
    // Emitted after accept(), so slots connected directly find the dialog already hidden and its
    // result set to Accepted.
    emit baixada();
}

} // namespace mercalo
