/*
 * Lets the user edit the accounts-payable folder path. The field starts with the session's value,
 * or with the stored setting when the session has none. Saving only checks the text and accepts
 * the dialog; the writing is done by a slot on the finished signal.
 */
#include "finance/ui/frm_contas_diretorio.h"

#include "data/dm.h"
#include "data/session.h"
#include "finance/contas_pagar.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TfrmContasDiretorio::TfrmContasDiretorio(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmContasDiretorio"));
    setWindowTitle(QStringLiteral("Contas Pagar - Diretório"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Copie e cole o diretório no campo abaixo."), this));
    v->addWidget(new QLabel(QStringLiteral("Exemplo: G:\\Meu Drive\\ContasPagar"), this));
    edtDiretorio_ = new QLineEdit(this);
    edtDiretorio_->setObjectName(QStringLiteral("edtDiretorio"));
    edtDiretorio_->setText(ctx.session.DIRETORIO.isEmpty() ? contas::lerDiretorio(ctx.dm.settingsDir())
                                                           : ctx.session.DIRETORIO);
    v->addWidget(edtDiretorio_);
    btnSalvar_ = new QPushButton(QStringLiteral("Salvar"), this);
    btnSalvar_->setObjectName(QStringLiteral("btnSalvar"));
    // Keeps Enter in the field from clicking the button, which QDialog would do with an
    // auto-default one.
    btnSalvar_->setAutoDefault(false);
    v->addWidget(btnSalvar_, 0, Qt::AlignRight);
    connect(btnSalvar_, &QPushButton::clicked, this, &TfrmContasDiretorio::salvar);
    // QDialog emits finished after accept and after reject, so gravar also runs on Esc, without
    // the empty-text check in salvar.
    connect(this, &QDialog::finished, this, &TfrmContasDiretorio::gravar);
    resize(520, 150);
}

void TfrmContasDiretorio::salvar()
{
    if (edtDiretorio_->text().trimmed().isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Digite um diretório válido."), MessageKind::Warning);
        return;
    }
    accept();
}

void TfrmContasDiretorio::gravar()
{
    try {
        contas::gravarDiretorio(ctx_.dm.settingsDir(), edtDiretorio_->text());
    } catch (const contas::Refused& e) {
        showError(ctx_.dialogs, e);
    }
    // Read again instead of copied from the field, so a refused text does not reach the session.
    ctx_.session.DIRETORIO = contas::lerDiretorio(ctx_.dm.settingsDir());
}

} // namespace mercalo
