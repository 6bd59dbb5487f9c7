/*
 * Runs the customer register as two pages, a search grid and a form, over one ClienteStore. The
 * state in estado_ decides what a save means: Inserindo sends id 0, Editando sends CLI_ID, and
 * Navegando makes salvar() do nothing. Data goes from the store to the form through
 * preencherFormulario() and back through lerFormulario(). Store calls that can fail run inside
 * tentar() or acceptSaveOutcome(), and a failure leaves the page and state as they were. A pending
 * postal-code lookup is cancelled whenever the form changes to another record, so a late answer
 * cannot fill the wrong customer.
 */
#include "parties/ui/f_clientes.h"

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
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace mercalo {

using namespace parties_ui;

TF_clientes::TF_clientes(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), store_(ctx.dm, ctx.session, ctx.clock), cep_(new CepClient(this))
{
    // The position of a search option is what pesquisar() hands to the store as the field number,
    // and the grid headings follow the order of the cells added there. Changing either list means
    // changing its counterpart.
    ui_ = beginRegisterPages(this, "F_clientes", QStringLiteral("Clientes"),
                             {QStringLiteral("Cliente"), QStringLiteral("CPF/CNPJ"), QStringLiteral("Telefone Fixo"),
                              QStringLiteral("Celular")},
                             "grid_clientes",
                             {QStringLiteral("Cliente:"), QStringLiteral("CPF/CNPJ:"), QStringLiteral("RG/IE:"),
                              QStringLiteral("Tel. Fixo:"), QStringLiteral("Celular:"), QStringLiteral("E-mail:")});
    ui_.grid->setColumnWidth(0, 280);

    QWidget* form = ui_.tsCadastro;
    QGridLayout* g = ui_.campos;
    edtCliente_ = edit(form, "edt_cliente", 50);
    edtCep_ = maskedEdit(form, "edt_cep", QStringLiteral("99999-000;_"));
    edtEndereco_ = edit(form, "edt_endereco", 100);
    edtNumero_ = edit(form, "edt_numero", 10);
    edtBairro_ = edit(form, "edt_bairro", 50);
    edtCidade_ = edit(form, "edt_cidade", 50);
    edtUf_ = ufCombo(form, "edt_uf");
    edtEmail_ = edit(form, "edt_email", 100);
    edtTelefone_ = edit(form, "edt_telefone", 15);
    edtCelular_ = edit(form, "edt_celular", 15);
    edtCnpj_ = edit(form, "edt_cnpj", 18); // a masked CNPJ is 18 characters
    aceitaDocumento(edtCnpj_);
    edtRg_ = edit(form, "edt_rg", 15);
    dtpVencimento_ = optionalDate(form, "dtp_vencimento", ctx.clock);
    edtObs_ = edit(form, "edt_obs", 500);
    addField(g, 0, 0, QStringLiteral("Cliente"), edtCliente_, 4);
    addField(g, 1, 0, QStringLiteral("CEP"), edtCep_);
    addField(g, 1, 1, QStringLiteral("Endereço"), edtEndereco_, 2);
    addField(g, 1, 3, QStringLiteral("Número"), edtNumero_);
    addField(g, 2, 0, QStringLiteral("Bairro"), edtBairro_, 2);
    addField(g, 2, 2, QStringLiteral("Cidade"), edtCidade_);
    addField(g, 2, 3, QStringLiteral("UF"), edtUf_);
    addField(g, 3, 0, QStringLiteral("E-mail"), edtEmail_, 2);
    addField(g, 3, 2, QStringLiteral("Telefone fixo"), edtTelefone_);
    addField(g, 3, 3, QStringLiteral("Celular"), edtCelular_);
    addField(g, 4, 0, QStringLiteral("CPF/CNPJ"), edtCnpj_);
    addField(g, 4, 1, QStringLiteral("RG/IE"), edtRg_);
    addField(g, 4, 2, QStringLiteral("Dt. Bloqueio Crediário"), dtpVencimento_);
    addField(g, 5, 0, QStringLiteral("Observações"), edtObs_, 4);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(1, 1);
    finishRegisterPages(ui_);

    // Follows the form row by row. The jump from number to e-mail in eventFilter() assumes that
    // district, city and state lie between those two boxes.
    tabOrder({edtCliente_, edtCep_, edtEndereco_, edtNumero_, edtBairro_, edtCidade_, edtUf_, edtEmail_, edtTelefone_,
              edtCelular_, edtCnpj_, edtRg_, dtpVencimento_, edtObs_});

    connectRegisterPages(ui_, this);
    // Connected here because connectRegisterPages() leaves the delete button alone; the supplier
    // register has no deletion.
    connect(ui_.btnExcluir, &QPushButton::clicked, this, &TF_clientes::excluir);
    // Only these two boxes are watched, and eventFilter() tells them apart by pointer.
    edtCliente_->installEventFilter(this);
    edtNumero_->installEventFilter(this);
    // The null entry is the place of the address complement, which this form does not have.
    new CepLookup(cep_, ctx_.dialogs, {edtCep_, edtEndereco_, nullptr, edtBairro_, edtCidade_, edtUf_, edtNumero_},
                  this);
}

TF_clientes::~TF_clientes() = default;

// Qt sends a show event each time the window appears again, so mostrado_ limits the set-up and
// first search to the first one. Later shows keep the page and whatever was typed.
void TF_clientes::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    ui_.exibir();
    pesquisar();
}

// Adds two focus rules and returns false in both, so the line edit still handles its own focus
// event. Entering the name box of the CONSUMIDOR customer warns and goes back to the search page.
bool TF_clientes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtCliente_ && event->type() == QEvent::FocusIn && ClienteStore::isConsumidor(edtCliente_->text())) {
        ctx_.dialogs.message(QStringLiteral("Não é possível alterar o cliente CONSUMIDOR"), MessageKind::Warning);
        cancelar();
        return false;
    }
    // When the district is already filled, for example by the postal-code lookup, leaving the
    // number by keyboard skips the rest of the address and lands on the e-mail. Leaving it by
    // mouse keeps the place the operator clicked.
    if (watched == edtNumero_ && event->type() == QEvent::FocusOut && saidaPorTeclado(event)
        && !edtBairro_->text().isEmpty()) {
        edtEmail_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// Rows are read into a local list before the grid is cleared, so a failing query leaves the
// previous result on screen.
void TF_clientes::pesquisar()
{
    std::vector<ClienteLinha> linhas;
    if (!tentar(ctx_.dialogs, [&] { linhas = store_.pesquisar(ui_.rgPesquisa->checkedId(), ui_.edtPesquisa->text()); }))
        return;
    ui_.limparGrid();
    for (const ClienteLinha& l : linhas)
        ui_.adicionarLinha(l.cli_id, {l.cli_nome, l.cli_cpf, l.cli_rg, l.cli_fone, l.cli_celular, l.cli_email});
    ui_.concluirPesquisa(ctx_.dialogs);
}

// Opens the form page and then prepares it; salvar() calls novo() directly because the form is
// already open at that point.
void TF_clientes::cadastrarNovo()
{
    ui_.mostrarCadastro();
    novo();
}

void TF_clientes::novo()
{
    ui_.botoes(false, true, true, false);
    // Must come before the form is emptied, or an answer still on its way could write the previous
    // address into the new record.
    cep_->cancelar();
    limparFormulario();
    CLI_ID = 0;
    estado_ = Estado::Inserindo;
    edtCliente_->setFocus();
}

// Loads the customer again from the database instead of trusting the grid, which may be out of
// date and shows only some of the fields.
void TF_clientes::alterar()
{
    const int id = ui_.idAtual();
    // No usable row is selected.
    if (id <= 0)
        return;
    std::optional<Cliente> c;
    if (!tentar(ctx_.dialogs, [&] { c = store_.carregar(id); }))
        return;
    if (!c) { // gone since the list was read
        pesquisar();
        return;
    }
    cep_->cancelar();
    // Filled before the page is shown, because eventFilter() reads the name at the moment its box
    // gains focus.
    preencherFormulario(*c);
    ui_.mostrarCadastro();
    estado_ = Estado::Editando;
    CLI_ID = id;
    ui_.botoes(false, true, true, true);
}

void TF_clientes::salvar()
{
    if (estado_ == Estado::Navegando)
        return;
    Cliente c = lerFormulario();
    // A refused or failed save returns with estado_ untouched, so the operator can correct the
    // form and save again as the same insert or update.
    if (!acceptSaveOutcome(ctx_.dialogs, store_.salvar(c), this))
        return;
    CLI_ID = c.cli_id;
    // Left before the dialogs open, so another call to salvar() finds nothing to save.
    estado_ = Estado::Navegando;
    ctx_.dialogs.message(QStringLiteral("Cliente salvo com sucesso"));
    ui_.botoes(true, false, true, true);
    if (ctx_.dialogs.question(QStringLiteral("Deseja cadastrar um novo cliente?"), QStringLiteral("Confirma"))) {
        novo();
    } else {
        ui_.mostrarPesquisa();
        pesquisar();
    }
}

void TF_clientes::cancelar()
{
    ui_.botoes(true, false, true, false);
    cep_->cancelar();
    estado_ = Estado::Navegando;
    limparFormulario();
    ui_.mostrarPesquisa();
}

// Acts on CLI_ID, not on the current grid row, and does nothing while it is 0. The form and CLI_ID
// are cleared only after the store has deleted the customer, so a failure keeps the record on
// screen.
void TF_clientes::excluir()
{
    if (CLI_ID <= 0)
        return;
    if (!ctx_.dialogs.question(QStringLiteral("Tem certeza que deseja excluir esse cliente?"),
                               QStringLiteral("Confirma")))
        return;
    if (!tentar(ctx_.dialogs, [&] { store_.excluir(CLI_ID); }))
        return;
    ctx_.dialogs.message(QStringLiteral("Cliente excluído com sucesso."));
    cep_->cancelar();
    estado_ = Estado::Navegando;
    CLI_ID = 0;
    limparFormulario();
    ui_.mostrarPesquisa();
    pesquisar();
}

// An empty Cliente goes through the normal filling path, so a field added there is cleared as
// well.
void TF_clientes::limparFormulario()
{
    preencherFormulario(Cliente{});
}

void TF_clientes::preencherFormulario(const Cliente& c)
{
    // Filling must not trigger the "entering the name" rule.
    const QSignalBlocker block(edtCliente_);
    edtCliente_->setText(c.cli_nome);
    edtEndereco_->setText(c.cli_endereco);
    edtNumero_->setText(c.cli_numero);
    edtBairro_->setText(c.cli_bairro);
    edtCidade_->setText(c.cli_cidade);
    setUf(edtUf_, c.cli_uf);
    edtCep_->setText(c.cli_cep);
    edtTelefone_->setText(c.cli_fone);
    edtCelular_->setText(c.cli_celular);
    edtCnpj_->setText(c.cli_cpf);
    edtRg_->setText(c.cli_rg);
    edtEmail_->setText(c.cli_email);
    edtObs_->setText(c.cli_obs);
    setOptionalDate(dtpVencimento_, c.cli_vencimento);
}

Cliente TF_clientes::lerFormulario() const
{
    Cliente c;
    // CLI_ID counts only while editing; in other states the record goes out with id 0, as a new
    // customer.
    c.cli_id = estado_ == Estado::Editando ? CLI_ID : 0;
    c.cli_nome = edtCliente_->text();
    c.cli_endereco = edtEndereco_->text();
    c.cli_numero = edtNumero_->text();
    c.cli_bairro = edtBairro_->text();
    c.cli_cidade = edtCidade_->text();
    c.cli_uf = edtUf_->currentText();
    // A masked line edit's text() includes the mask's fixed characters, so an untouched box would
    // give "-" instead of an empty postal code.
    c.cli_cep = maskedValue(edtCep_);
    c.cli_fone = edtTelefone_->text();
    c.cli_celular = edtCelular_->text();
    c.cli_cpf = edtCnpj_->text();
    c.cli_rg = edtRg_->text();
    c.cli_email = edtEmail_->text();
    c.cli_obs = edtObs_->text();
    c.cli_vencimento = optionalDateValue(dtpVencimento_);
    return c;
}

} // namespace mercalo
