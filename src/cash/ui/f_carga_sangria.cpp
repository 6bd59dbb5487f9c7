/*
 * Builds the two cash movement dialogs from one base class, which takes the movement kind and
 * picks the title, labels, object names and note length limit from it. The session id is fixed at
 * construction and serves for the operator's name, the drawer balance and the recorded movement.
 * gravar() is the one path that saves: it checks the amount, may ask for confirmation, then
 * records and closes.
 */
#include "cash/ui/f_carga_sangria.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/ui_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_movimentoCaixa::TF_movimentoCaixa(UiContext& ctx, MovementKind kind, int caixaId, QWidget* parent)
    : QDialog(parent), ctx_(ctx), kind_(kind), caixaId_(caixaId)
{
    const bool carga = kind == MovementKind::Carga;
    setObjectName(carga ? QStringLiteral("F_carga") : QStringLiteral("F_sangria"));
    setWindowTitle(carga ? QStringLiteral("Carga") : QStringLiteral("Sangria"));
    auto* lay = new QVBoxLayout(this);
    auto* lb = new QLabel(this);
    lb->setObjectName(QStringLiteral("lb_caixa"));
    QFont bold = lb->font();
    bold.setBold(true);
    lb->setFont(bold);
    QString nome;
    // If the lookup fails, the error is shown and the dialog still opens, with no name after the
    // label.
    try {
        nome = CashRegister(ctx_.dm).session(caixaId_).user_nome_completo;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    lb->setText(QStringLiteral("Operador: ") + nome);
    lay->addWidget(lb);
    lay->addWidget(new QLabel(carga ? QStringLiteral("Valor da Carga") : QStringLiteral("Valor da Sangria"), this));
    valor_ = new CurrencyEdit(this);
    valor_->setObjectName(carga ? QStringLiteral("txt_carga") : QStringLiteral("txt_sangria"));
    lay->addWidget(valor_);
    lay->addWidget(new QLabel(QStringLiteral("Observação"), this));
    edt_obs_ = new QLineEdit(this);
    edt_obs_->setObjectName(QStringLiteral("edt_obs"));
    edt_obs_->setMaxLength(movementObsMaxLength(kind));
    lay->addWidget(edt_obs_);
    auto* btn = new QPushButton(QStringLiteral("Gravar Valor"), this);
    btn->setObjectName(QStringLiteral("btn_abreCaixa"));
    // Keeps Enter in the amount or note field from pressing the button and recording money too
    // early.
    btn->setAutoDefault(false);
    lay->addWidget(btn);
    connect(btn, &QPushButton::clicked, this, &TF_movimentoCaixa::gravar);
    resize(360, sizeHint().height());
}

// Each early return leaves the dialog open with the typed text, so the operator can correct it and
// press the button again.
void TF_movimentoCaixa::gravar()
{
    bool ok = false;
    const double v = valor_->value(&ok);
    if (!ok) {
        ctx_.dialogs.message(QStringLiteral("Valor inválido: ") + valor_->text(), MessageKind::Warning);
        valor_->setFocus();
        return;
    }
    if (const QString recusa = recusaValorMovimento(v); !recusa.isEmpty()) {
        ctx_.dialogs.message(recusa, MessageKind::Warning);
        valor_->setFocus();
        return;
    }
    // The balance query shares this try with the insert, so when it fails the withdrawal is not
    // recorded unchecked.
    try {
        if (kind_ == MovementKind::Sangria) {
            // Taking out more than the drawer holds is possible (money counted
            // wrong, sales not closed yet) but must be a conscious choice.
            const QString pergunta = confirmacaoSangria(v, CashRegister(ctx_.dm).dinheiroNaGaveta(caixaId_));
            // An empty question means no confirmation is needed; answering no returns before
            // anything is written.
            if (!pergunta.isEmpty() && !ctx_.dialogs.question(pergunta, QStringLiteral("Confirma"))) {
                valor_->setFocus();
                return;
            }
        }
        CashRegister(ctx_.dm).registrarMovimento(kind_, caixaId_, ctx_.session.COD_USUARIO, ctx_.clock.now(), v,
                                                 edt_obs_->text());
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Valor incluído com sucesso"));
    close();
}

TF_carga::TF_carga(UiContext& ctx, int caixaId, QWidget* parent)
    : TF_movimentoCaixa(ctx, MovementKind::Carga, caixaId, parent)
{
}

TF_sangria::TF_sangria(UiContext& ctx, int caixaId, QWidget* parent)
    : TF_movimentoCaixa(ctx, MovementKind::Sangria, caixaId, parent)
{
}

} // namespace mercalo
