#include "pix/ui/frm_conf_pix.h"

#include "data/dm.h"
#include "data/session.h"
#include "pix/pix_settings.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mercalo {
namespace {

pix::PixConfig fromScreen(const TfrmConfPix& f)
{
    pix::PixConfig c;
    c.baseUrl = f.edtURLBase->text().trimmed();
    c.tokenUrl = f.edtURLToken->text().trimmed();
    c.clientId = f.edtClientId->text().trimmed();
    c.clientSecret = f.edtClientSecret->text();
    c.certificatePath = f.edtCertificado->text().trimmed();
    c.certificatePassword = f.edtSenhaCertificado->text();
    c.caFile = f.edtCA->text().trimmed();
    c.chave = f.edtChave->text().trimmed();
    c.nome = f.edtNome->text().trimmed();
    c.cidade = f.edtCidade->text().trimmed();
    c.expiracaoSegundos = f.edtExpiracao->value();
    return c;
}

} // namespace

TfrmConfPix::TfrmConfPix(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmConfPix"));
    setWindowTitle(QStringLiteral("Configuração do PIX"));
    auto line = [this](const char* name, bool secret = false) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        if (secret)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtURLBase = line("edtURLBase");
    edtURLBase->setPlaceholderText(QStringLiteral("https://provedor:porta/api/v2 (vazio: QR Code estático)"));
    edtURLToken = line("edtURLToken");
    edtURLToken->setPlaceholderText(QStringLiteral("vazio: endereço base + /oauth/token"));
    edtClientId = line("edtClientId");
    edtClientSecret = line("edtClientSecret", true);
    edtCertificado = line("edtCertificado");
    edtSenhaCertificado = line("edtSenhaCertificado", true);
    edtCA = line("edtCA");
    edtCA->setPlaceholderText(QStringLiteral("vazio: autoridades do sistema"));
    edtChave = line("edtChave");
    edtNome = line("edtNome");
    edtNome->setMaxLength(25);
    edtCidade = line("edtCidade");
    edtCidade->setMaxLength(15);
    edtExpiracao = new QSpinBox(this);
    edtExpiracao->setObjectName(QStringLiteral("edtExpiracao"));
    edtExpiracao->setRange(60, 3600);
    edtExpiracao->setSuffix(QStringLiteral(" s"));
    btnCertificado = new QPushButton(QStringLiteral("..."), this);
    btnCertificado->setObjectName(QStringLiteral("btnCertificado"));
    btnTestar = new QPushButton(QStringLiteral("Testar"), this);
    btnTestar->setObjectName(QStringLiteral("btnTestar"));
    btnGravar = new QPushButton(QStringLiteral("Gravar"), this);
    btnGravar->setObjectName(QStringLiteral("btnGravar"));
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    lblTeste = new QLabel(this);
    lblTeste->setObjectName(QStringLiteral("lblTeste"));
    lblTeste->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Chave PIX da loja"), edtChave);
    form->addRow(QStringLiteral("Nome do recebedor"), edtNome);
    form->addRow(QStringLiteral("Cidade"), edtCidade);
    form->addRow(QStringLiteral("Endereço do provedor (PSP)"), edtURLBase);
    form->addRow(QStringLiteral("Endereço do token"), edtURLToken);
    form->addRow(QStringLiteral("Client ID"), edtClientId);
    form->addRow(QStringLiteral("Client Secret"), edtClientSecret);
    auto* cert = new QHBoxLayout;
    cert->addWidget(edtCertificado, 1);
    cert->addWidget(btnCertificado);
    form->addRow(QStringLiteral("Certificado (PKCS#12)"), cert);
    form->addRow(QStringLiteral("Senha do certificado"), edtSenhaCertificado);
    form->addRow(QStringLiteral("Autoridade (CA)"), edtCA);
    form->addRow(QStringLiteral("Validade da cobrança"), edtExpiracao);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTestar);
    buttons->addStretch();
    buttons->addWidget(btnGravar);
    buttons->addWidget(btnCancelar);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(lblTeste);
    v->addLayout(buttons);

    // Tab follows the form as it reads, from the shop's key down to the buttons.
    const QList<QWidget*> order = {edtChave,    edtNome,         edtCidade,      edtURLBase,     edtURLToken,
                                   edtClientId, edtClientSecret, edtCertificado, btnCertificado, edtSenhaCertificado,
                                   edtCA,       edtExpiracao,    btnTestar,      btnGravar,      btnCancelar};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    edtChave->setFocus();

    connect(btnCertificado, &QPushButton::clicked, this, &TfrmConfPix::escolherCertificado);
    connect(btnTestar, &QPushButton::clicked, this, &TfrmConfPix::testar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfPix::gravar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    carregar();
}

void TfrmConfPix::carregar()
{
    const pix::PixConfig c = pix::loadPixConfig(ctx_.dm.settingsDir(), ctx_.session.COD_EMPRESA);
    edtURLBase->setText(c.baseUrl);
    edtURLToken->setText(c.tokenUrl);
    edtClientId->setText(c.clientId);
    edtClientSecret->setText(c.clientSecret);
    edtCertificado->setText(c.certificatePath);
    edtSenhaCertificado->setText(c.certificatePassword);
    edtCA->setText(c.caFile);
    edtChave->setText(c.chave);
    edtNome->setText(c.nome.isEmpty() ? ctx_.session.SQL_empresa.value(QStringLiteral("emp_nome")).toString().left(25)
                                      : c.nome);
    edtCidade->setText(c.cidade);
    edtExpiracao->setValue(c.expiracaoSegundos);
}

void TfrmConfPix::escolherCertificado()
{
    const QString file =
        ctx_.dialogs.openFile(QStringLiteral("Certificado do provedor PIX"), QFileInfo(edtCertificado->text()).path(),
                              QStringLiteral("Certificado (*.pfx *.p12)"));
    if (!file.isEmpty())
        edtCertificado->setText(file);
}

void TfrmConfPix::testar()
{
    const pix::PixTestReport r = pix::testarPsp(fromScreen(*this));
    lblTeste->setText(r.text);
    ctx_.dialogs.message(r.text, r.ok ? MessageKind::Information : MessageKind::Warning);
}

void TfrmConfPix::gravar()
{
    if (!pix::savePixConfig(ctx_.dm.settingsDir(), ctx_.session.COD_EMPRESA, fromScreen(*this))) {
        ctx_.dialogs.message(
            QStringLiteral("Não foi possível gravar %1.").arg(pix::pixSettingsPath(ctx_.dm.settingsDir())),
            MessageKind::Error);
        return;
    }
    accept();
}

} // namespace mercalo
