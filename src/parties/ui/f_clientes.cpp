#include "parties/ui/f_clientes.h"

#include "data/dm.h"
#include "parties/address_fill.h"
#include "parties/ui/form_helpers.h"
#include "platform/cep_client.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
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

// The operator moving on with Tab or Enter; a click elsewhere, going back
// or the program moving the focus does not jump ahead.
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

TF_clientes::TF_clientes(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), store_(ctx.dm, ctx.clock), cep_(new CepClient(this))
{
    setObjectName(QStringLiteral("F_clientes"));
    setWindowTitle(QStringLiteral("Clientes"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QPushButton* fechar = nullptr;
    root->addWidget(titleBar(this, QStringLiteral("Clientes"), &fechar));
    connect(fechar, &QPushButton::clicked, this, &QWidget::close);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("Page_control"));
    root->addWidget(pages_, 1);

    // Search page.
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
    const QStringList itens{QStringLiteral("Cliente"), QStringLiteral("CPF/CNPJ"), QStringLiteral("Telefone Fixo"),
                            QStringLiteral("Celular")};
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
    grid_->setObjectName(QStringLiteral("grid_clientes"));
    model_ = new QStandardItemModel(0, 6, grid_);
    model_->setHorizontalHeaderLabels({QStringLiteral("Cliente:"), QStringLiteral("CPF/CNPJ:"), QStringLiteral("RG/IE:"),
                                       QStringLiteral("Tel. Fixo:"), QStringLiteral("Celular:"),
                                       QStringLiteral("E-mail:")});
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid_->setSortingEnabled(true);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 280);
    sp->addWidget(grid_, 1);
    pages_->addTab(tsPesquisar_, QStringLiteral("Pesquisar"));

    // Form page.
    tsCadastro_ = new QWidget(pages_);
    tsCadastro_->setObjectName(QStringLiteral("ts_cadastro"));
    auto* fp = new QVBoxLayout(tsCadastro_);
    auto* g = new QGridLayout;
    edtCliente_ = edit(tsCadastro_, "edt_cliente", 50);
    edtCep_ = maskedEdit(tsCadastro_, "edt_cep", QStringLiteral("99999-000;_"));
    edtEndereco_ = edit(tsCadastro_, "edt_endereco", 100);
    edtNumero_ = edit(tsCadastro_, "edt_numero", 10);
    edtBairro_ = edit(tsCadastro_, "edt_bairro", 50);
    edtCidade_ = edit(tsCadastro_, "edt_cidade", 50);
    edtUf_ = ufCombo(tsCadastro_, "edt_uf");
    edtEmail_ = edit(tsCadastro_, "edt_email", 100);
    edtTelefone_ = edit(tsCadastro_, "edt_telefone", 15);
    edtCelular_ = edit(tsCadastro_, "edt_celular", 15);
    edtCnpj_ = edit(tsCadastro_, "edt_cnpj", 15);
    edtRg_ = edit(tsCadastro_, "edt_rg", 15);
    dtpVencimento_ = optionalDate(tsCadastro_, "dtp_vencimento");
    edtObs_ = edit(tsCadastro_, "edt_obs", 500);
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
    fp->addLayout(g);
    auto* bb = new QHBoxLayout;
    btnNovo_ = button(tsCadastro_, "btn_novo", QStringLiteral("Novo"));
    btnSalvar_ = button(tsCadastro_, "btn_salvar", QStringLiteral("Salvar"));
    btnCancelar_ = button(tsCadastro_, "btn_cancelar", QStringLiteral("Cancelar"));
    btnExcluir_ = button(tsCadastro_, "btn_excluir", QStringLiteral("Excluir"));
    for (auto* b : {btnNovo_, btnSalvar_, btnCancelar_, btnExcluir_})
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

    QWidget::setTabOrder(edtCliente_, edtCep_);
    QWidget::setTabOrder(edtCep_, edtEndereco_);
    QWidget::setTabOrder(edtEndereco_, edtNumero_);
    QWidget::setTabOrder(edtNumero_, edtBairro_);
    QWidget::setTabOrder(edtBairro_, edtCidade_);
    QWidget::setTabOrder(edtCidade_, edtUf_);
    QWidget::setTabOrder(edtUf_, edtEmail_);
    QWidget::setTabOrder(edtEmail_, edtTelefone_);
    QWidget::setTabOrder(edtTelefone_, edtCelular_);
    QWidget::setTabOrder(edtCelular_, edtCnpj_);
    QWidget::setTabOrder(edtCnpj_, edtRg_);
    QWidget::setTabOrder(edtRg_, dtpVencimento_);
    QWidget::setTabOrder(dtpVencimento_, edtObs_);

    connect(btnPesquisar, &QPushButton::clicked, this, &TF_clientes::pesquisar);
    connect(btnCadastrarNovo, &QPushButton::clicked, this, &TF_clientes::cadastrarNovo);
    connect(btnAlterar, &QPushButton::clicked, this, &TF_clientes::alterar);
    connect(grid_, &QTableView::doubleClicked, this, &TF_clientes::alterar);
    connect(btnNovo_, &QPushButton::clicked, this, &TF_clientes::novo);
    connect(btnSalvar_, &QPushButton::clicked, this, &TF_clientes::salvar);
    connect(btnCancelar_, &QPushButton::clicked, this, &TF_clientes::cancelar);
    connect(btnExcluir_, &QPushButton::clicked, this, &TF_clientes::excluir);
    edtCliente_->installEventFilter(this);
    edtCep_->installEventFilter(this);
    edtNumero_->installEventFilter(this);

    pages_->setCurrentWidget(tsPesquisar_);
}

TF_clientes::~TF_clientes() = default;

void TF_clientes::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (mostrado_)
        return;
    mostrado_ = true;
    pages_->setTabVisible(1, false);
    pages_->setCurrentWidget(tsPesquisar_);
    edtPesquisa_->setFocus();
    pesquisar();
}

bool TF_clientes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtCliente_ && event->type() == QEvent::FocusIn
        && ClienteStore::isConsumidor(edtCliente_->text())) {
        ctx_.dialogs.message(QStringLiteral("Não é possível alterar o cliente CONSUMIDOR"), MessageKind::Warning);
        cancelar();
        return false;
    }
    if (watched == edtCep_ && event->type() == QEvent::FocusOut && saidaReal(event)) {
        if (!maskedValue(edtCep_).isEmpty()) {
            const bool mover = saidaPorTeclado(event);
            buscarCep();
            if (mover)
                edtNumero_->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    if (watched == edtNumero_ && event->type() == QEvent::FocusOut && saidaPorTeclado(event)
        && !edtBairro_->text().isEmpty()) {
        edtEmail_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void TF_clientes::buscarCep()
{
    QPointer<TF_clientes> self(this);
    const QString digitado = maskedValue(edtCep_);
    cep_->buscarPorCep(digitado, [self, digitado](const CepResultado& r) {
        if (!self)
            return;
        if (!r.ok) {
            self->ctx_.dialogs.message(r.erro, MessageKind::Warning);
            return;
        }
        const EnderecoPreenchido e = enderecoDoCep(r.enderecos, false, digitado);
        self->edtCep_->setText(e.cep);
        self->edtEndereco_->setText(e.endereco);
        self->edtBairro_->setText(e.bairro);
        self->edtCidade_->setText(e.cidade);
        setUf(self->edtUf_, e.uf);
    });
}

int TF_clientes::idAtual() const
{
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid())
        return 0;
    return model_->index(i.row(), 0).data(Qt::UserRole).toInt();
}

void TF_clientes::pesquisar()
{
    std::vector<ClienteLinha> linhas;
    try {
        linhas = store_.pesquisar(rgPesquisa_->checkedId(), edtPesquisa_->text());
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    model_->removeRows(0, model_->rowCount());
    for (const ClienteLinha& l : linhas) {
        QList<QStandardItem*> row;
        for (const QString& v : {l.cli_nome, l.cli_cpf, l.cli_rg, l.cli_fone, l.cli_celular, l.cli_email})
            row << new QStandardItem(v);
        row[0]->setData(l.cli_id, Qt::UserRole);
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

void TF_clientes::botoes(bool novo, bool salvar, bool cancelar, bool excluir)
{
    btnNovo_->setEnabled(novo);
    btnSalvar_->setEnabled(salvar);
    btnCancelar_->setEnabled(cancelar);
    btnExcluir_->setEnabled(excluir);
}

void TF_clientes::mostrarPesquisa()
{
    pages_->setCurrentWidget(tsPesquisar_);
    edtPesquisa_->setFocus();
}

void TF_clientes::cadastrarNovo()
{
    pages_->setCurrentWidget(tsCadastro_);
    novo();
}

void TF_clientes::novo()
{
    botoes(false, true, true, false);
    cep_->cancelar();
    limparFormulario();
    CLI_ID = 0;
    estado_ = Estado::Inserindo;
    edtCliente_->setFocus();
}

void TF_clientes::alterar()
{
    const int id = idAtual();
    if (id <= 0)
        return;
    std::optional<Cliente> c;
    try {
        c = store_.carregar(id);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    if (!c) { // gone since the list was read
        pesquisar();
        return;
    }
    cep_->cancelar();
    preencherFormulario(*c);
    pages_->setCurrentWidget(tsCadastro_);
    estado_ = Estado::Editando;
    CLI_ID = id;
    botoes(false, true, true, true);
}

void TF_clientes::salvar()
{
    if (estado_ == Estado::Navegando)
        return;
    Cliente c = lerFormulario();
    const QString recusa = ClienteStore::validar(c);
    if (!recusa.isEmpty()) {
        ctx_.dialogs.message(recusa, MessageKind::Warning);
        if (!ClienteStore::isConsumidor(c.cli_nome))
            edtCliente_->setFocus();
        return;
    }
    try {
        store_.salvar(c);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    CLI_ID = c.cli_id;
    estado_ = Estado::Navegando;
    ctx_.dialogs.message(QStringLiteral("Cliente salvo com sucesso"));
    botoes(true, false, true, true);
    if (ctx_.dialogs.question(QStringLiteral("Deseja cadastrar um novo cliente?"), QStringLiteral("Confirma"))) {
        novo();
    } else {
        mostrarPesquisa();
        pesquisar();
    }
}

void TF_clientes::cancelar()
{
    botoes(true, false, true, false);
    cep_->cancelar();
    estado_ = Estado::Navegando;
    limparFormulario();
    mostrarPesquisa();
}

void TF_clientes::excluir()
{
    if (CLI_ID <= 0)
        return;
    if (!ctx_.dialogs.question(QStringLiteral("Tem certeza que deseja excluir esse cliente?"), QStringLiteral("Confirma")))
        return;
    try {
        store_.excluir(CLI_ID);
    } catch (const DbError& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Cliente excluído com sucesso."));
    cep_->cancelar();
    estado_ = Estado::Navegando;
    CLI_ID = 0;
    limparFormulario();
    mostrarPesquisa();
    pesquisar();
}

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
    c.cli_id = estado_ == Estado::Editando ? CLI_ID : 0;
    c.cli_nome = edtCliente_->text();
    c.cli_endereco = edtEndereco_->text();
    c.cli_numero = edtNumero_->text();
    c.cli_bairro = edtBairro_->text();
    c.cli_cidade = edtCidade_->text();
    c.cli_uf = edtUf_->currentText();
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
