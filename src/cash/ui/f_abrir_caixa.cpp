/*
 * Asks for the opening float and records the operator's session of today. The amount is parsed,
 * then checked against the limits, then written; a failure at any step shows a message and leaves
 * the screen open for another try. After a successful write the screen closes and runs the cash
 * check again, handing it the continuation that was waiting.
 */
#include "cash/ui/f_abrir_caixa.h"

#include "cash/cash_session.h"
#include "cash/cash_state.h"
#include "cash/ui/cash_check.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/ui_context.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_abrir_caixa::TF_abrir_caixa(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_abrir_caixa"));
    setWindowTitle(QStringLiteral("Abrir Caixa"));
    auto* lay = new QVBoxLayout(this);
    lb_caixa_ = new QLabel(this);
    lb_caixa_->setObjectName(QStringLiteral("lb_caixa"));
    QFont big = lb_caixa_->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    lb_caixa_->setFont(big);
    lb_caixa_->setAlignment(Qt::AlignCenter);
    lay->addWidget(lb_caixa_);
    lay->addWidget(new QLabel(QStringLiteral("Digite o valor inicial"), this));
    txt_caixaInicial_ = new CurrencyEdit(this);
    txt_caixaInicial_->setObjectName(QStringLiteral("txt_caixaInicial"));
    lay->addWidget(txt_caixaInicial_);
    btn_abreCaixa_ = new QPushButton(QStringLiteral("Abrir o Caixa"), this);
    btn_abreCaixa_->setObjectName(QStringLiteral("btn_abreCaixa"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter in the amount
    // field would then open the session.
    btn_abreCaixa_->setAutoDefault(false);
    lay->addWidget(btn_abreCaixa_);
    connect(btn_abreCaixa_, &QPushButton::clicked, this, &TF_abrir_caixa::abreCaixa);

    const bool aberto = ctx_.cash.CAIXA_ABERTO;
    lb_caixa_->setText(aberto ? QStringLiteral("Seu caixa está aberto") : QStringLiteral("Seu caixa não foi aberto"));
    txt_caixaInicial_->setEnabled(!aberto);
    btn_abreCaixa_->setEnabled(!aberto);
    resize(320, sizeHint().height());
}

void TF_abrir_caixa::abreCaixa()
{
    bool ok = false;
    const double inicial = txt_caixaInicial_->value(&ok);
    if (!ok) {
        ctx_.dialogs.message(QStringLiteral("Valor inválido: ") + txt_caixaInicial_->text(), MessageKind::Warning);
        txt_caixaInicial_->setFocus();
        return;
    }
    // abrir throws CashAmountRefused for these same amounts, and the catch below takes only
    // DbError, so this check has to come first.
    if (const QString recusa = recusaValorInicial(inicial); !recusa.isEmpty()) {
        ctx_.dialogs.message(recusa, MessageKind::Warning);
        txt_caixaInicial_->setFocus();
        return;
    }
    try {
        CashRegister(ctx_.dm).abrir(ctx_.session.COD_USUARIO, ctx_.clock.now(), inicial);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    btn_abreCaixa_->setEnabled(false);
    txt_caixaInicial_->setEnabled(false);
    ctx_.dialogs.message(QStringLiteral("Caixa aberto com sucesso"));
    // Taken out of the shared state before the check runs, so that a later opening cannot run it
    // twice. The explicit reset is needed because a moved-from std::function has no guaranteed
    // content.
    std::function<void()> then = std::move(ctx_.cash.pendingOnOpen);
    ctx_.cash.pendingOnOpen = {};
    // A local reference, so that nothing after close() reads a member of a dialog that closing may
    // have destroyed.
    UiContext& ctx = ctx_;
    close();
    // The check now finds the new session, sets the flag and lets the caller go on.
    try {
        CaixaVerifica(ctx, std::move(then));
    } catch (const DbError& e) {
        showError(ctx.dialogs, e);
    }
}

} // namespace mercalo
