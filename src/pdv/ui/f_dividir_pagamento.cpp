#include "pdv/ui/f_dividir_pagamento.h"

#include "data/money.h"
#include "pdv/payment.h"

#include <QFont>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_dividir_pagamento::TF_dividir_pagamento(double total, QWidget* parent) : QDialog(parent), total_(total)
{
    setObjectName(QStringLiteral("F_dividir_pagamento"));
    setWindowTitle(QStringLiteral("Dividir Pagamento"));
    setAttribute(Qt::WA_DeleteOnClose);

    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);

    auto* lay = new QVBoxLayout(this);
    auto* l1 = new QLabel(QStringLiteral("DIVIDIR POR QUANTAS PESSOAS ?"), this);
    l1->setObjectName(QStringLiteral("Label1"));
    txt_divide_ = new QLineEdit(this);
    txt_divide_->setObjectName(QStringLiteral("txt_divide"));
    txt_divide_->setFont(big);
    txt_divide_->setValidator(new QIntValidator(0, 9999, txt_divide_));
    // Enter here calculates instead of moving on.
    txt_divide_->setProperty("mercaloOwnEnter", true);
    btn_calcula_ = new QPushButton(QStringLiteral("CALCULAR"), this);
    btn_calcula_->setObjectName(QStringLiteral("btn_calcula"));
    btn_calcula_->setAutoDefault(false);
    auto* l2 = new QLabel(QStringLiteral("VALOR PARA CADA"), this);
    l2->setObjectName(QStringLiteral("Label2"));
    txt_resultado_ = new QLineEdit(this);
    txt_resultado_->setObjectName(QStringLiteral("txt_resultado"));
    txt_resultado_->setReadOnly(true);
    txt_resultado_->setFont(big);
    txt_resultado_->setAlignment(Qt::AlignRight);

    lay->addWidget(l1);
    lay->addWidget(txt_divide_);
    lay->addWidget(btn_calcula_);
    lay->addWidget(l2);
    lay->addWidget(txt_resultado_);
    resize(320, 200);

    connect(btn_calcula_, &QPushButton::clicked, this, &TF_dividir_pagamento::calcular);
    connect(txt_divide_, &QLineEdit::returnPressed, this, &TF_dividir_pagamento::calcular);
    txt_divide_->setFocus();
}

void TF_dividir_pagamento::setTotal(double total)
{
    total_ = total;
    txt_resultado_->clear();
}

void TF_dividir_pagamento::calcular()
{
    const auto each = pdv::dividirPagamento(total_, txt_divide_->text());
    txt_resultado_->setText(each ? money::formatNumber(*each) : QString());
}

void TF_dividir_pagamento::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Enter must not close the dialog (QDialog's default button behaviour).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

} // namespace mercalo
