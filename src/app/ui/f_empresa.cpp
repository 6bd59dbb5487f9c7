#include "app/ui/f_empresa.h"

#include "app/ui/widgets.h"
#include "data/company.h"
#include "platform/dialogs.h"
#include "platform/ui/documento_edit.h"
#include "platform/ui/ui_context.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace mercalo {

Tf_empresa::Tf_empresa(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("f_empresa"));
    setWindowTitle(QStringLiteral("Cadastrar Empresa e Usuário"));
    setMinimumWidth(640);
    auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // Lengths follow the columns they fill.
    edt_empresa = edit("edt_empresa", 40);
    edt_endereco = edit("edt_endereco", 50);
    edt_bairro = edit("edt_bairro", 20);
    edt_cidade = edit("edt_cidade", 20);
    edt_uf = edit("edt_uf", 2);
    edt_cep = edit("edt_cep", 20);
    edt_cnpj = edit("edt_cnpj", 20);
    edt_telefone = edit("edt_telefone", 20);
    edt_nome = edit("edt_nome", 100);
    edt_usuario = edit("edt_usuario", 50);
    edt_senha = edit("edt_senha", 100);
    edt_confirmar_senha = edit("edt_confirmar_senha", 100);
    edt_email = edit("edt_email", 100);
    // The login name is kept in capitals; the password exactly as typed, as the login compares it.
    forceUpperCase(edt_usuario);
    aceitaDocumento(edt_cnpj);
    edt_senha->setEchoMode(QLineEdit::Password);
    edt_confirmar_senha->setEchoMode(QLineEdit::Password);

    cb_doc_fiscal = new QComboBox(this);
    cb_doc_fiscal->setObjectName(QStringLiteral("cb_doc_fiscal"));
    cb_doc_fiscal->addItem(QStringLiteral("SAT (CF-e)"), QStringLiteral("SAT"));
    cb_doc_fiscal->addItem(QStringLiteral("NFC-e"), QStringLiteral("NFCE"));

    cb_crt = new QComboBox(this);
    cb_crt->setObjectName(QStringLiteral("cb_crt"));
    cb_crt->addItem(QStringLiteral("1 - Simples Nacional"), 1);
    cb_crt->addItem(QStringLiteral("2 - Simples Nacional, excesso de sublimite"), 2);
    cb_crt->addItem(QStringLiteral("3 - Regime Normal"), 3);
    cb_crt->addItem(QStringLiteral("4 - Simples Nacional, MEI"), 4);
    edt_cst_ibscbs = edit("edt_cst_ibscbs", 3);
    edt_cclasstrib = edit("edt_cclasstrib", 6);
    edt_cst_ibscbs->setPlaceholderText(QStringLiteral("ex.: 000"));
    edt_cclasstrib->setPlaceholderText(QStringLiteral("ex.: 000001"));

    auto* empresa = new QGroupBox(QStringLiteral("Dados da Empresa"), this);
    auto* fe = new QFormLayout(empresa);
    fe->addRow(QStringLiteral("Empresa"), edt_empresa);
    fe->addRow(QStringLiteral("Endereço e número"), edt_endereco);
    fe->addRow(QStringLiteral("Bairro"), edt_bairro);
    fe->addRow(QStringLiteral("Cidade"), edt_cidade);
    fe->addRow(QStringLiteral("UF"), edt_uf);
    fe->addRow(QStringLiteral("CEP"), edt_cep);
    fe->addRow(QStringLiteral("CNPJ"), edt_cnpj);
    fe->addRow(QStringLiteral("Telefone"), edt_telefone);
    fe->addRow(QStringLiteral("Documento fiscal"), cb_doc_fiscal);
    fe->addRow(QStringLiteral("Regime (CRT)"), cb_crt);
    fe->addRow(QStringLiteral("CST IBS/CBS padrão"), edt_cst_ibscbs);
    fe->addRow(QStringLiteral("cClassTrib padrão"), edt_cclasstrib);
    auto* usuario = new QGroupBox(QStringLiteral("Dados do Usuário"), this);
    auto* fu = new QFormLayout(usuario);
    fu->addRow(QStringLiteral("Nome Completo"), edt_nome);
    fu->addRow(QStringLiteral("Usuário"), edt_usuario);
    fu->addRow(QStringLiteral("Senha"), edt_senha);
    fu->addRow(QStringLiteral("Confirmar Senha"), edt_confirmar_senha);
    fu->addRow(QStringLiteral("E-mail"), edt_email);

    btn_gravar = new QPushButton(QStringLiteral("Clique Aqui Para Gravar Seus Dados"), this);
    btn_gravar->setObjectName(QStringLiteral("btn_gravar"));
    btn_gravar->setAutoDefault(false);
    btn_gravar->setStyleSheet(QStringLiteral("QPushButton { background: #1d8a99; color: white; font-weight: bold; "
                                             "padding: 9px; border: none; border-radius: 4px; }"
                                             "QPushButton:hover { background: #17707c; }"));

    // Tab follows the page: the company's fiscal choices come before the operator's data.
    QWidget::setTabOrder(edt_telefone, cb_doc_fiscal);
    QWidget::setTabOrder(cb_doc_fiscal, cb_crt);
    QWidget::setTabOrder(cb_crt, edt_cst_ibscbs);
    QWidget::setTabOrder(edt_cst_ibscbs, edt_cclasstrib);
    QWidget::setTabOrder(edt_cclasstrib, edt_nome);

    auto* cols = new QHBoxLayout;
    cols->addWidget(empresa, 1);
    cols->addWidget(usuario, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(cols);
    v->addWidget(btn_gravar);
    connect(btn_gravar, &QPushButton::clicked, this, &Tf_empresa::gravar);
}

void Tf_empresa::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    for (QLineEdit* e : {edt_empresa, edt_endereco, edt_bairro, edt_cidade, edt_uf, edt_cep, edt_cnpj, edt_telefone,
                         edt_nome, edt_senha, edt_email, edt_cst_ibscbs, edt_cclasstrib})
        e->clear();
    cb_doc_fiscal->setCurrentIndex(0);
    cb_crt->setCurrentIndex(0);
    edt_empresa->setFocus();
}

void Tf_empresa::gravar()
{
    NovaEmpresa in;
    in.empresa = edt_empresa->text();
    in.endereco = edt_endereco->text();
    in.bairro = edt_bairro->text();
    in.cidade = edt_cidade->text();
    in.uf = edt_uf->text();
    in.cep = edt_cep->text();
    in.cnpj = edt_cnpj->text();
    in.telefone = edt_telefone->text();
    in.nome = edt_nome->text();
    in.usuario = edt_usuario->text();
    in.senha = edt_senha->text();
    in.confirmarSenha = edt_confirmar_senha->text();
    in.email = edt_email->text();
    in.docFiscal = cb_doc_fiscal->currentData().toString();
    in.crt = cb_crt->currentData().toInt();
    in.cstIbsCbs = edt_cst_ibscbs->text();
    in.cClassTrib = edt_cclasstrib->text();
    const CadastroEmpresaResult r = CadastraEmpresa(ctx_.dm, in);
    ctx_.dialogs.message(r.message, r.ok ? MessageKind::Information : MessageKind::Warning);
    if (r.ok) {
        accept();
        return;
    }
    if (auto* w = findChild<QLineEdit*>(r.focus))
        w->setFocus();
}

} // namespace mercalo
