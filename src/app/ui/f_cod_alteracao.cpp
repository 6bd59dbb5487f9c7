#include "app/ui/f_cod_alteracao.h"

#include "app/ui/widgets.h"
#include "data/access_control.h"
#include "data/dm.h"
#include "data/session.h"
#include "platform/ui/ui_context.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mercalo {

TF_cod_alteracao::TF_cod_alteracao(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_cod_alteracao"));
    setWindowTitle(QStringLiteral("Código Alterações"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(makeTitleBar(this, QStringLiteral("Código Alterações"), &btnFechar));

    auto* body = new QWidget(this);
    auto* f = new QFormLayout(body);
    f->setContentsMargins(24, 24, 24, 24);
    edtCodigo = new QLineEdit(body);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    edtCodigo->setMaxLength(50);
    edtCodigo->setMaximumWidth(320);
    f->addRow(QStringLiteral("Código:"), edtCodigo);
    btnSalvar = new QPushButton(QStringLiteral("Salvar"), body);
    btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
    btnSalvar->setMaximumWidth(160);
    f->addRow(QString(), btnSalvar);
    v->addWidget(body);
    v->addStretch();

    connect(btnSalvar, &QPushButton::clicked, this, [this] {
        GravaCodigoAlteracao(ctx_.dm, ctx_.session.COD_EMPRESA, edtCodigo->text());
        close();
    });
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
}

void TF_cod_alteracao::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    BuscaCodigoAlteracao(ctx_.dm, ctx_.session, ctx_.session.COD_EMPRESA);
    edtCodigo->setText(ctx_.session.COD_ALTERACOES);
}

} // namespace mercalo
