#include "pdv/ui/f_codigo_supervisor.h"

#include "data/dm.h"
#include "data/session.h"
#include "pdv/supervisor_code.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace mercalo {

TF_codigo_supervisor::TF_codigo_supervisor(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_codigo_supervisor"));
    setWindowTitle(QStringLiteral("Código do Supervisor"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 16, 20, 16);
    lblSituacao = new QLabel(this);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    lay->addWidget(lblSituacao);
    auto* form = new QFormLayout;
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,11}")), this);
    edtCodigo = new QLineEdit(this);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    edtConfirma = new QLineEdit(this);
    edtConfirma->setObjectName(QStringLiteral("edtConfirma"));
    for (QLineEdit* e : {edtCodigo, edtConfirma}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(11);
        e->setValidator(digits);
    }
    form->addRow(QStringLiteral("Novo código (11 dígitos):"), edtCodigo);
    form->addRow(QStringLiteral("Repita o código:"), edtConfirma);
    lay->addLayout(form);
    btnSalvar = new QPushButton(QStringLiteral("Salvar"), this);
    btnSalvar->setObjectName(QStringLiteral("btnSalvar"));
    btnSalvar->setAutoDefault(false);
    lay->addWidget(btnSalvar);
    connect(btnSalvar, &QPushButton::clicked, this, &TF_codigo_supervisor::salvar);
    resize(380, sizeHint().height());
}

void TF_codigo_supervisor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    const QString dir = ctx_.dm.settingsDir();
    if (!pdv::SupervisorCode::isMaintenanceOperator(dir, ctx_.session.USUARIO_NOME)) {
        // Closing from inside the show would leave the registry half way; do it right after.
        QTimer::singleShot(0, this, [this] {
            close();
            ctx_.dialogs.message(QStringLiteral("Acesso não permitido"), MessageKind::Warning);
        });
        return;
    }
    lblSituacao->setText(pdv::SupervisorCode::isSet(dir) ? QStringLiteral("Há um código gravado; salvar o substitui.")
                                                         : QStringLiteral("Nenhum código gravado."));
    edtCodigo->setFocus();
}

void TF_codigo_supervisor::salvar()
{
    QString error;
    if (!pdv::SupervisorCode::save(ctx_.dm.settingsDir(), edtCodigo->text(), edtConfirma->text(), &error)) {
        ctx_.dialogs.message(error, MessageKind::Warning);
        return;
    }
    edtCodigo->clear();
    edtConfirma->clear();
    close();
    ctx_.dialogs.message(QStringLiteral("Código do supervisor gravado."));
}

} // namespace mercalo
