#include "pdv/ui/alteration_code_panel.h"

#include "data/dm.h"
#include "data/session.h"
#include "pdv/sale_changes.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {
namespace {

class StarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

AlterationCodePanel::AlterationCodePanel(UiContext& ctx, QWidget* parent) : QFrame(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("panelCodigoAlteracao"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#panelCodigoAlteracao { background: #f4f6f8; border: 2px solid #2f5d8a; "
                                 "border-radius: 6px; } "));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 12, 14, 12);
    groupCodigo = new QGroupBox(QStringLiteral("Código de alterações:"), this);
    groupCodigo->setObjectName(QStringLiteral("groupCodigoAlteracao"));
    auto* v = new QVBoxLayout(groupCodigo);
    edtCodAlteracao = new QLineEdit(groupCodigo);
    edtCodAlteracao->setObjectName(QStringLiteral("edtCodAlteracao"));
    // Typed characters of the code show as "*" (the style picks the mask character).
    auto* mask = new StarMaskStyle;
    mask->setParent(edtCodAlteracao);
    edtCodAlteracao->setStyle(mask);
    edtCodAlteracao->setEchoMode(QLineEdit::Password);
    edtCodAlteracao->setMaxLength(50);
    edtCodAlteracao->setMinimumHeight(32);
    edtCodAlteracao->setProperty("mercaloOwnEnter", true);
    v->addWidget(edtCodAlteracao);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Confirmar"), groupCodigo);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    btnCancela = new QPushButton(QStringLiteral("Cancelar"), groupCodigo);
    btnCancela->setObjectName(QStringLiteral("btnCancela"));
    for (QPushButton* b : {BitBtn1, btnCancela}) {
        b->setAutoDefault(true);
        b->setMinimumHeight(30);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);
    outer->addWidget(groupCodigo);
    setFixedWidth(320);
    adjustSize();
    hide();

    connect(edtCodAlteracao, &QLineEdit::returnPressed, this, &AlterationCodePanel::ConfirmarCodigoAlteracao);
    connect(BitBtn1, &QPushButton::clicked, this, &AlterationCodePanel::ConfirmarCodigoAlteracao);
    connect(btnCancela, &QPushButton::clicked, this, &AlterationCodePanel::OcultarPainelAlteracao);
}

void AlterationCodePanel::place()
{
    if (QWidget* p = parentWidget()) {
        adjustSize();
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    }
}

void AlterationCodePanel::MostrarPainelAlteracao(const QString& acao)
{
    ACAO = acao;
    place();
    show();
    raise();
    if (salePanel_)
        salePanel_->setEnabled(false);
    edtCodAlteracao->setFocus();
}

void AlterationCodePanel::OcultarPainelAlteracao()
{
    hide();
    if (salePanel_)
        salePanel_->setEnabled(true);
    edtCodAlteracao->clear();
}

void AlterationCodePanel::ConfirmarCodigoAlteracao()
{
    if (isHidden())
        return;
    const QString codigo = edtCodAlteracao->text();
    const QString acao = ACAO;
    const pdv::ConfirmOutcome out = pdv::ConfirmarCodigoAlteracao(ctx_.dm, ctx_.session.COD_EMPRESA, codigo, acao);
    OcultarPainelAlteracao();
    if (!out.run) {
        ctx_.dialogs.message(out.message, MessageKind::Warning);
        return;
    }
    emit acaoLiberada(acao);
}

} // namespace mercalo
