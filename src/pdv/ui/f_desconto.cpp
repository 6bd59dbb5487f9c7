#include "pdv/ui/f_desconto.h"

#include "pdv/sale_life.h"

#include "data/dm.h"
#include "pdv/sale_changes.h"
#include "pdv/ui/sale_change_screens.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mercalo {

TF_desconto::TF_desconto(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_desconto"));
    setWindowTitle(QStringLiteral("Desconto"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 16, 20, 16);
    lay->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Digite o percentual de desconto"), this);
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    label->setFont(big);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);

    txt_desconto = new QSpinBox(this);
    txt_desconto->setObjectName(QStringLiteral("txt_desconto"));
    // Above 100 is accepted here so the operator gets a message instead of a silent clamp.
    txt_desconto->setRange(0, 999);
    txt_desconto->setSuffix(QStringLiteral("%"));
    txt_desconto->setAlignment(Qt::AlignCenter);
    txt_desconto->setButtonSymbols(QAbstractSpinBox::NoButtons);
    txt_desconto->setFont(big);
    txt_desconto->setMinimumHeight(40);
    // Enter in the box applies the discount instead of moving the focus.
    txt_desconto->setProperty("mercaloOwnEnter", true);
    txt_desconto->installEventFilter(this);
    lay->addWidget(txt_desconto);

    btn_desconto = new QPushButton(QStringLiteral("Aplicar Desconto"), this);
    btn_desconto->setObjectName(QStringLiteral("btn_desconto"));
    btn_desconto->setAutoDefault(false);
    btn_desconto->setMinimumHeight(36);
    lay->addWidget(btn_desconto);
    connect(btn_desconto, &QPushButton::clicked, this, &TF_desconto::aplicar);
    resize(340, sizeHint().height());
}

void TF_desconto::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    txt_desconto->setValue(0);
    txt_desconto->selectAll();
    txt_desconto->setFocus();
}

bool TF_desconto::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_desconto && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            txt_desconto->interpretText();
            btn_desconto->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_desconto::aplicar()
{
    txt_desconto->interpretText();
    const int valor = txt_desconto->value();
    const QString recusa = pdv::validaPercentualDesconto(valor);
    if (!recusa.isEmpty()) {
        ctx_.dialogs.message(recusa, MessageKind::Warning);
        txt_desconto->setFocus();
        return;
    }
    SaleChangeState& state = saleChangeState(ctx_);
    try {
        if (!pdv::DescontoRateio(ctx_.dm, state.codigoVenda, valor, state.counter)) {
            ctx_.dialogs.message(pdv::mensagemDescontoExcessivo(), MessageKind::Warning);
            txt_desconto->setFocus();
            return;
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
        close();
        return;
    }
    const QString texto = txt_desconto->cleanText();
    emit state.descontoAplicado(valor);
    close();
    ctx_.dialogs.message(QStringLiteral("Desonto de ") + texto + QStringLiteral("% ")
                         + QStringLiteral("aplicado com sucesso!"));
}

} // namespace mercalo
