#include "pdv/ui/f_remove_item.h"

#include "data/dm.h"
#include "pdv/supervisor_code.h"
#include "pdv/ui/sale_change_screens.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mercalo {

SupervisorCodeDialog::SupervisorCodeDialog(UiContext& ctx, const QString& name, const QString& title,
                                           const QString& prompt, QString refusal, QWidget* parent)
    : QDialog(parent), ctx_(ctx), refusal_(std::move(refusal))
{
    setObjectName(name);
    setWindowTitle(title);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 16, 20, 16);
    lay->setSpacing(10);
    auto* label = new QLabel(prompt, this);
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    label->setFont(big);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);
    txt_senha = new QLineEdit(this);
    txt_senha->setObjectName(QStringLiteral("txt_senha"));
    txt_senha->setEchoMode(QLineEdit::Password);
    txt_senha->setMaxLength(11);
    txt_senha->setAlignment(Qt::AlignCenter);
    txt_senha->setFont(big);
    txt_senha->setMinimumHeight(40);
    txt_senha->setProperty("mercaloOwnEnter", true);
    lay->addWidget(txt_senha);
    connect(txt_senha, &QLineEdit::returnPressed, this, &SupervisorCodeDialog::conferir);
    resize(360, sizeHint().height());
}

void SupervisorCodeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        txt_senha->setFocus();
}

void SupervisorCodeDialog::conferir()
{
    const bool ok = pdv::SupervisorCode::matches(ctx_.dm.settingsDir(), txt_senha->text());
    txt_senha->clear();
    close();
    if (!ok) {
        ctx_.dialogs.message(refusal_, MessageKind::Warning);
        return;
    }
    accepted();
}

TF_remove_item::TF_remove_item(UiContext& ctx, QWidget* parent)
    : SupervisorCodeDialog(ctx, QStringLiteral("F_remove_item"), QStringLiteral("Remover Item"),
                           QStringLiteral("Digite a senha para Remover"),
                           QStringLiteral("SENHA INVÁLIDA OU VOCÊ NÃO TEM PERMISSÃO PARA EXCLUIR ITEM"), parent)
{
}

void TF_remove_item::accepted()
{
    emit saleChangeState(ctx_).remocaoLiberada();
}

} // namespace mercalo
