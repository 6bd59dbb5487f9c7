#include "parties/ui/f_fornecedores.h"

#include "data/dm.h"
#include "parties/address_fill.h"
#include "parties/ui/form_helpers.h"
#include "platform/cep_client.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

using namespace parties_ui;

namespace {

// The operator moving on with Tab or Enter.
bool saidaPorTeclado(QEvent* e)
{
    return static_cast<QFocusEvent*>(e)->reason() == Qt::TabFocusReason;
}

// A message box or menu taking the focus is not the operator leaving a field.
bool saidaReal(QEvent* e)
{
    const auto r = static_cast<QFocusEvent*>(e)->reason();
    return r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
}

void addField(QGridLayout* g, int row, int col, const QString& label, QWidget* w, int span = 1)
{
    auto* l = new QLabel(label, w->parentWidget());
    l->setBuddy(w);
    g->addWidget(l, row * 2, col, 1, span);
    g->addWidget(w, row * 2 + 1, col, 1, span);
}

} // namespace

TF_fornecedores::TF_fornecedores(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), store_(ctx.dm), cep_(new CepClient(this))
{
    setObjectName(QStringLiteral("F_fornecedores"));
    setWindowTitle(QStringLiteral("Fornecedores"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QPushButton* fechar = nullptr;
    root->addWidget(titleBar(this, QStringLiteral("Fornecedores"), &fechar));
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("Page_control"));
    root->addWidget(pages_, 1);

    tsPesquisar_ = new QWidget(pages_);
    tsPesquisar_->setObjectName(QStringLiteral("ts_pesquisar"));
    auto* sp = new QVBoxLayout(tsPesquisar_);
    auto* top = new QHBoxLayout;
    auto* btnCadastrarNovo = button(tsPesquisar_, "btn_cadastrar_novo", QStringLiteral("Novo"));
    auto* btnAlterar = button(tsPesquisar_, "btn_alterar", QStringLiteral("Alterar"));
    auto* rg = new QGroupBox(QStringLiteral("Pesquisar por?"), tsPesquisar_);
    rg->setObjectName(QStringLiteral("rg_pesquisa"));
    auto* rgl = new QGridLayout(rg);
    rgPesquisa_ = new QButtonGroup(rg);
    const QStringList itens{QStringLiteral("Fornecedor"), QStringLiteral("CNPJ"), QStringLiteral("Telefone"),
                            QStringLiteral("Fornecimento")};
    for (int i = 0; i < itens.size(); ++i) {
        auto* r = new QRadioButton(itens[i], rg);
        rgPesquisa_->addButton(r, i);
        rgl->addWidget(r, i / 2, i % 2);
    }
    rgPesquisa_->button(0)->setChecked(true);
    auto* box = new QGroupBox(QStringLiteral("Digite para pesquisar"), tsPesquisar_);
    auto* bl = new QHBoxLayout(box);
    edtPesquisa_ = edit(box, "edt_pesquisa", 100);
    auto* btnPesquisar = button(box, "btn_pesquisar", QStringLiteral("Pesquisar"));
    bl->addWidget(edtPesquisa_, 1);
    bl->addWidget(btnPesquisar);
    top->addWidget(btnCadastrarNovo);
    top->addWidget(btnAlterar);
    top->addWidget(rg);
    top->addWidget(box, 1);
    sp->addLayout(top);
    grid_ = new QTableView(tsPesquisar_);
    grid_->setObjectName(QStringLiteral("DBGrid1"));
    model_ = new QStandardItemModel(0, 4, grid_);
    model_->setHorizontalHeaderLabels({QStringLiteral("Fornecedor"), QStringLiteral("CNPJ"), QStringLiteral("Telefone"),
                                       QStringLiteral("Tipo de Fornecimento")});
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid_->setSortingEnabled(true);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 300);
    grid_->setColumnWidth(1, 160);
    grid_->setColumnWidth(2, 130);
    sp->addWidget(grid_, 1);
    pages_->addTab(tsPesquisar_, QStringLiteral("Pesquisar"));

    tsCadastro_ = new QWidget(pages_);
    tsCadastro_->setObjectName(QStringLiteral("ts_cadastro"));
    auto* fp = new QVBoxLayout(tsCadastro_);
    auto* g = new QGridLayout;
    edtFornecedor_ = edit(tsCadastro_, "edt_fornecedor", 100);
    edtCep_ = maskedEdit(tsCadastro_, "edt_cep", QStringLiteral("99999-000;_"));
    edtEndereco_ = edit(tsCadastro_, "edt_endereco", 120);
    edtNumero_ = edit(tsCadastro_, "edt_numero", 11);
    edtComplemento_ = edit(tsCadastro_, "edt_complemento", 40);
    edtBairro_ = edit(tsCadastro_, "edt_bairro", 70);
    edtCidade_ = edit(tsCadastro_, "edt_cidade", 30);
    edtUf_ = ufCombo(tsCadastro_, "edt_uf");
    edtTelefone_ = maskedEdit(tsCadastro_, "edt_telefone", QStringLiteral("(00)9999-9999;_"));
    edtCelular_ = maskedEdit(tsCadastro_, "edt_celular", QStringLiteral("(00)99999-9999;_"));
    edtCnpj_ = maskedEdit(tsCadastro_, "edt_cnpj", QStringLiteral("00.000.000/9999-00;_"));
    edtIe_ = edit(tsCadastro_, "edt_ie", 20);
    edtIm_ = edit(tsCadastro_, "edt_im", 20);
    edtContato_ = edit(tsCadastro_, "edt_contato", 80);
    edtTipoFornecimento_ = edit(tsCadastro_, "edt_tipo_fornecimento", 200);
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
    fp->addLayout(g);
    auto* bb = new QHBoxLayout;
    auto* btnNovo = button(tsCadastro_, "btn_novo", QStringLiteral("Novo"));
    auto* btnSalvar = button(tsCadastro_, "btn_salvar", QStringLiteral("Salvar"));
    auto* btnCancelar = button(tsCadastro_, "btn_cancelar", QStringLiteral("Cancelar"));
    auto* btnExcluir = button(tsCadastro_, "btn_excluir", QStringLiteral("Excluir"));
    for (auto* b : {btnNovo, btnSalvar, btnCancelar, btnExcluir})
        bb->addWidget(b);
    bb->addStretch();
    fp->addLayout(bb);
    fp->addStretch();
    pages_->addTab(tsCadastro_, QStringLiteral("Cadastro"));
    pages_->setTabVisible(1, false);
    // The buttons switch pages; a tab strip would only offer a way out of an
    // unsaved edit.
    if (auto* tabs = pages_->findChild<QTabBar*>())
        tabs->hide();

    QWidget* ordem[] = {edtFornecedor_, edtCnpj_, edtCep_, edtEndereco_, edtNumero_, edtComplemento_, edtBairro_,
                        edtCidade_, edtUf_, edtTelefone_, edtCelular_, edtIe_, edtIm_, edtContato_,
                        edtTipoFornecimento_};
    for (size_t i = 1; i < std::size(ordem); ++i)
        QWidget::setTabOrder(ordem[i - 1], ordem[i]);

    connect(btnPesquisar, &QPushButton::clicked, this, &TF_fornecedores::pesquisar);
    connect(btnCadastrarNovo, &QPushButton::clicked, this, &TF_fornecedores::cadastrarNovo);
    connect(btnAlterar, &QPushButton::clicked, this, &TF_fornecedores::alterar);
    connect(grid_, &QTableView::doubleClicked, this, &TF_fornecedores::alterar);
    connect(btnNovo, &QPushButton::clicked, this, &TF_fornecedores::novo);
    connect(btnSalvar, &QPushButton::clicked, this, &TF_fornecedores::salvar);
    connect(btnCancelar, &QPushButton::clicked, this, &TF_fornecedores::cancelar);
    // Suppliers cannot be removed: "Excluir" has no action.
    edtCep_->installEventFilter(this);

    pages_->setCurrentWidget(tsPesquisar_);
}

TF_fornecedores::~TF_fornecedores() = default;

void TF_fornecedores::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    pages_->setTabVisible(1, false);
    pages_->setCurrentWidget(tsPesquisar_);
    edtPesquisa_->setFocus();
}

void TF_fornecedores::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TF_fornecedores::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtCep_ && event->type() == QEvent::FocusOut && saidaReal(event)
        && !maskedValue(edtCep_).isEmpty()) {
        const bool mover = saidaPorTeclado(event);
        buscarCep();
        if (mover)
            edtNumero_->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

void TF_fornecedores::buscarCep()
{
    QPointer<TF_fornecedores> self(this);
    const QString digitado = maskedValue(edtCep_);
    cep_->buscarPorCep(digitado, [self, digitado](const CepResultado& r) {
        if (!self)
            return;
        if (!r.ok) {
            self->ctx_.dialogs.message(r.erro, MessageKind::Warning);
            return;
        }
        const EnderecoPreenchido e = enderecoDoCep(r.enderecos, true, digitado);
        self->edtCep_->setText(e.cep);
        self->edtEndereco_->setText(e.endereco);
        self->edtComplemento_->setText(e.complemento);
        self->edtBairro_->setText(e.bairro);
        self->edtCidade_->setText(e.cidade);
        setUf(self->edtUf_, e.uf);
    });
}

int TF_fornecedores::idAtual() const
{
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid())
        return 0;
    return model_->index(i.row(), 0).data(Qt::UserRole).toInt();
}

void TF_fornecedores::pesquisar()
{
    std::vector<FornecedorLinha> linhas;
    try {
        linhas = store_.pesquisar(rgPesquisa_->checkedId(), edtPesquisa_->text());
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    model_->removeRows(0, model_->rowCount());
    for (const FornecedorLinha& l : linhas) {
        QList<QStandardItem*> row;
        for (const QString& v : {l.forn_nome, l.forn_cnpj, l.forn_fone, l.forn_tipo_fornecimento})
            row << new QStandardItem(v);
        row[0]->setData(l.forn_id, Qt::UserRole);
        model_->appendRow(row);
    }
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (linhas.empty()) {
        ctx_.dialogs.message(QStringLiteral("Nenhum Registro Encontrado!"));
        return;
    }
    grid_->setCurrentIndex(model_->index(0, 0));
    grid_->setFocus();
}

void TF_fornecedores::mostrarPesquisa()
{
    pages_->setCurrentWidget(tsPesquisar_);
    edtPesquisa_->setFocus();
}

void TF_fornecedores::cadastrarNovo()
{
    pages_->setCurrentWidget(tsCadastro_);
    novo();
}

void TF_fornecedores::novo()
{
    cep_->cancelar();
    preencherFormulario(Fornecedor{});
    fornId_ = 0;
    estado_ = Estado::Inserindo;
    edtFornecedor_->setFocus();
}

void TF_fornecedores::alterar()
{
    const int id = idAtual();
    if (id <= 0)
        return;
    std::optional<Fornecedor> f;
    try {
        f = store_.carregar(id);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    if (!f) {
        pesquisar();
        return;
    }
    cep_->cancelar();
    preencherFormulario(*f);
    fornId_ = id;
    estado_ = Estado::Editando;
    pages_->setCurrentWidget(tsCadastro_);
}

void TF_fornecedores::salvar()
{
    if (estado_ == Estado::Navegando)
        return;
    Fornecedor f = lerFormulario();
    const QString recusa = FornecedorStore::validar(f);
    if (!recusa.isEmpty()) {
        ctx_.dialogs.message(recusa, MessageKind::Warning);
        edtFornecedor_->setFocus();
        return;
    }
    try {
        store_.salvar(f);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    fornId_ = f.forn_id;
    estado_ = Estado::Navegando;
    ctx_.dialogs.message(QStringLiteral("Fornecedor salvo com sucesso"));
    if (ctx_.dialogs.question(QStringLiteral("Deseja cadastrar um novo fornecedor?"), QStringLiteral("Confirma"))) {
        novo();
    } else {
        mostrarPesquisa();
        if (model_->rowCount() > 0) // keep the list current when one was shown
            pesquisar();
    }
}

void TF_fornecedores::cancelar()
{
    cep_->cancelar();
    estado_ = Estado::Navegando;
    preencherFormulario(Fornecedor{});
    mostrarPesquisa();
}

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
    f.forn_id = estado_ == Estado::Editando ? fornId_ : 0;
    f.forn_nome = edtFornecedor_->text();
    f.forn_endereco = edtEndereco_->text();
    f.forn_numero = edtNumero_->text();
    f.forn_complemento = edtComplemento_->text();
    f.forn_bairro = edtBairro_->text();
    f.forn_cidade = edtCidade_->text();
    f.forn_uf = edtUf_->currentText();
    f.forn_cep = maskedValue(edtCep_);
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
