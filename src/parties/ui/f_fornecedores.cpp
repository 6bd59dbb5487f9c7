/*
 * Runs the supplier register as a search page and a form page over one FornecedorStore. The pair
 * estado_ and fornId_ decides whether salvar() inserts or updates, and preencherFormulario() and
 * lerFormulario() move the data between form and record. Unlike the customer register, it runs no
 * search when first shown and offers no deletion. Changing the record in the form first cancels a
 * pending postal-code lookup.
 */
#include "parties/ui/f_fornecedores.h"

#include "data/dm.h"
#include "data/session.h"
#include "parties/ui/form_helpers.h"
#include "platform/cep_client.h"
#include "platform/dialogs.h"
#include "platform/ui/documento_edit.h"
#include "platform/ui/save_feedback.h"
#include "platform/ui/ui_context.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

namespace mercalo {

using namespace parties_ui;

TF_fornecedores::TF_fornecedores(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), store_(ctx.dm, ctx.session), cep_(new CepClient(this))
{
    // The search options must stay in the order of FornecedorStore::Campo, because the checked
    // position is passed to the store as the field; "Telefone" is third and so gives 2. The
    // headings match the order of the cells added in pesquisar().
    ui_ = beginRegisterPages(this, "F_fornecedores", QStringLiteral("Fornecedores"),
                             {QStringLiteral("Fornecedor"), QStringLiteral("CNPJ"), QStringLiteral("Telefone"),
                              QStringLiteral("Fornecimento")},
                             "DBGrid1",
                             {QStringLiteral("Fornecedor"), QStringLiteral("CNPJ"), QStringLiteral("Telefone"),
                              QStringLiteral("Tipo de Fornecimento")});
    ui_.grid->setColumnWidth(0, 300);
    ui_.grid->setColumnWidth(1, 160);
    ui_.grid->setColumnWidth(2, 130);

    QWidget* form = ui_.tsCadastro;
    QGridLayout* g = ui_.campos;
    // The names "edt_fornecedor" here and "edt_cnpj" below are the ones FornecedorStore::salvar()
    // puts in its refusals, so they must change together.
    edtFornecedor_ = edit(form, "edt_fornecedor", 100);
    edtCep_ = maskedEdit(form, "edt_cep", QStringLiteral("99999-000;_"));
    edtEndereco_ = edit(form, "edt_endereco", 120);
    edtNumero_ = edit(form, "edt_numero", 11);
    edtComplemento_ = edit(form, "edt_complemento", 40);
    edtBairro_ = edit(form, "edt_bairro", 70);
    edtCidade_ = edit(form, "edt_cidade", 30);
    edtUf_ = ufCombo(form, "edt_uf");
    // Landlines take four digits before the hyphen and mobiles five, hence the two masks.
    edtTelefone_ = maskedEdit(form, "edt_telefone", QStringLiteral("(00)9999-9999;_"));
    edtCelular_ = maskedEdit(form, "edt_celular", QStringLiteral("(00)99999-9999;_"));
    edtCnpj_ = maskedEdit(form, "edt_cnpj", QString::fromLatin1(kMascaraCnpj));
    edtIe_ = edit(form, "edt_ie", 20);
    edtIm_ = edit(form, "edt_im", 20);
    edtContato_ = edit(form, "edt_contato", 80);
    edtTipoFornecimento_ = edit(form, "edt_tipo_fornecimento", 200);
    edtCnpj_->setMinimumWidth(180);
    addField(g, 0, 0, QStringLiteral("Fornecedor"), edtFornecedor_, 3);
    addField(g, 0, 3, QStringLiteral("CNPJ"), edtCnpj_);
    addField(g, 1, 0, QStringLiteral("CEP"), edtCep_);
    addField(g, 1, 1, QStringLiteral("Endereço"), edtEndereco_, 2);
    addField(g, 1, 3, QStringLiteral("Número"), edtNumero_);
    addField(g, 2, 0, QStringLiteral("Complemento"), edtComplemento_);
    addField(g, 2, 1, QStringLiteral("Bairro"), edtBairro_);
    addField(g, 2, 2, QStringLiteral("Cidade"), edtCidade_);
    addField(g, 2, 3, QStringLiteral("UF"), edtUf_);
    addField(g, 3, 0, QStringLiteral("Telefone fixo"), edtTelefone_);
    addField(g, 3, 1, QStringLiteral("Celular"), edtCelular_);
    addField(g, 3, 2, QStringLiteral("IE"), edtIe_);
    addField(g, 3, 3, QStringLiteral("IM"), edtIm_);
    addField(g, 4, 0, QStringLiteral("Nome Contato"), edtContato_, 2);
    addField(g, 4, 2, QStringLiteral("Tipo de Fornecimento"), edtTipoFornecimento_, 2);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 2);
    finishRegisterPages(ui_);

    // Set explicitly because Qt's default follows creation order, where the CNPJ comes after both
    // phones, while on screen it sits beside the name.
    tabOrder({edtFornecedor_, edtCnpj_, edtCep_, edtEndereco_, edtNumero_, edtComplemento_, edtBairro_, edtCidade_,
              edtUf_, edtTelefone_, edtCelular_, edtIe_, edtIm_, edtContato_, edtTipoFornecimento_});

    connectRegisterPages(ui_, this); // suppliers cannot be removed: "Excluir" stays unconnected
    // The boxes are given by position: the complement is third, where the customer register passes
    // null.
    new CepLookup(cep_, ctx_.dialogs,
                  {edtCep_, edtEndereco_, edtComplemento_, edtBairro_, edtCidade_, edtUf_, edtNumero_}, this);
}

TF_fornecedores::~TF_fornecedores() = default;

// Prepares the pages on the first show only. The grid stays empty until the operator searches,
// which salvar() takes into account.
void TF_fornecedores::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    ui_.exibir();
}

// Escape gets here only when the focused box has not used it. Other keys go to the base class,
// which lets them travel on to the parent widget.
void TF_fornecedores::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// The grid is cleared only after the query has succeeded, so an error leaves the earlier list
// readable.
void TF_fornecedores::pesquisar()
{
    std::vector<FornecedorLinha> linhas;
    if (!tentar(ctx_.dialogs, [&] { linhas = store_.pesquisar(ui_.rgPesquisa->checkedId(), ui_.edtPesquisa->text()); }))
        return;
    ui_.limparGrid();
    for (const FornecedorLinha& l : linhas)
        ui_.adicionarLinha(l.forn_id, {l.forn_nome, l.forn_cnpj, l.forn_fone, l.forn_tipo_fornecimento});
    ui_.concluirPesquisa(ctx_.dialogs);
}

// Changes the page before novo() puts the cursor in the name box.
void TF_fornecedores::cadastrarNovo()
{
    ui_.mostrarCadastro();
    novo();
}

void TF_fornecedores::novo()
{
    // An answer still pending for the previous supplier would otherwise fill the address of the
    // new one.
    cep_->cancelar();
    preencherFormulario(Fornecedor{});
    fornId_ = 0;
    // Together with fornId_ = 0 this makes the next salvar() an insert.
    estado_ = Estado::Inserindo;
    edtFornecedor_->setFocus();
}

// Takes only the id from the grid and loads the full record, since the list holds five of its
// fields.
void TF_fornecedores::alterar()
{
    const int id = ui_.idAtual();
    if (id <= 0)
        return;
    std::optional<Fornecedor> f;
    if (!tentar(ctx_.dialogs, [&] { f = store_.carregar(id); }))
        return;
    // The listed row can no longer be loaded for this company, so the list is out of date and is
    // read again.
    if (!f) {
        pesquisar();
        return;
    }
    cep_->cancelar();
    preencherFormulario(*f);
    // Set only once the record has loaded; on the early returns above, the form, id and state keep
    // their earlier values.
    fornId_ = id;
    estado_ = Estado::Editando;
    ui_.mostrarCadastro();
}

// Ignored unless a record is being added or edited. The store works on a local copy, so a refusal
// leaves the boxes as typed.
void TF_fornecedores::salvar()
{
    if (estado_ == Estado::Navegando)
        return;
    Fornecedor f = lerFormulario();
    // On refusal or failure estado_ is kept, so a corrected form is saved as the same insert or
    // update.
    if (!acceptSaveOutcome(ctx_.dialogs, store_.salvar(f), this))
        return;
    // For an insert, the store has written the new id into `f` by now.
    fornId_ = f.forn_id;
    // Changed before the dialogs, so a second salvar() while one is open does nothing.
    estado_ = Estado::Navegando;
    ctx_.dialogs.message(QStringLiteral("Fornecedor salvo com sucesso"));
    if (ctx_.dialogs.question(QStringLiteral("Deseja cadastrar um novo fornecedor?"), QStringLiteral("Confirma"))) {
        novo();
    } else {
        ui_.mostrarPesquisa();
        if (ui_.model->rowCount() > 0) // keep the list current when one was shown
            pesquisar();
    }
}

// Drops what was typed without asking. fornId_ may keep its old value, which does no harm because
// lerFormulario() reads it only in Editando.
void TF_fornecedores::cancelar()
{
    cep_->cancelar();
    estado_ = Estado::Navegando;
    preencherFormulario(Fornecedor{});
    ui_.mostrarPesquisa();
}

// Also clears the form when given an empty Fornecedor, so a new field must be added both here and
// in lerFormulario().
void TF_fornecedores::preencherFormulario(const Fornecedor& f)
{
    edtFornecedor_->setText(f.forn_nome);
    edtEndereco_->setText(f.forn_endereco);
    edtNumero_->setText(f.forn_numero);
    edtComplemento_->setText(f.forn_complemento);
    edtBairro_->setText(f.forn_bairro);
    edtCidade_->setText(f.forn_cidade);
    setUf(edtUf_, f.forn_uf);
    edtCep_->setText(f.forn_cep);
    edtTelefone_->setText(f.forn_fone);
    edtCelular_->setText(f.forn_celular);
    edtCnpj_->setText(f.forn_cnpj);
    edtIe_->setText(f.forn_ie);
    edtIm_->setText(f.forn_im);
    edtContato_->setText(f.forn_contato);
    edtTipoFornecimento_->setText(f.forn_tipo_fornecimento);
}

Fornecedor TF_fornecedores::lerFormulario() const
{
    Fornecedor f;
    // Outside editing the record carries id 0, which FornecedorStore::salvar() takes as a new
    // supplier.
    f.forn_id = estado_ == Estado::Editando ? fornId_ : 0;
    f.forn_nome = edtFornecedor_->text();
    f.forn_endereco = edtEndereco_->text();
    f.forn_numero = edtNumero_->text();
    f.forn_complemento = edtComplemento_->text();
    f.forn_bairro = edtBairro_->text();
    f.forn_cidade = edtCidade_->text();
    f.forn_uf = edtUf_->currentText();
    f.forn_cep = maskedValue(edtCep_);
    // An untouched phone box has the text "()-" from its mask, so the masked fields are read
    // through maskedValue() and not text().
    f.forn_fone = maskedValue(edtTelefone_);
    f.forn_celular = maskedValue(edtCelular_);
    f.forn_cnpj = maskedValue(edtCnpj_);
    f.forn_ie = edtIe_->text();
    f.forn_im = edtIm_->text();
    f.forn_contato = edtContato_->text();
    f.forn_tipo_fornecimento = edtTipoFornecimento_->text();
    return f;
}

} // namespace mercalo
