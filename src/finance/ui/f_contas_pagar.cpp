/*
 * Runs the accounts-payable screen: one tab searches instalments, the other creates, alters,
 * deletes and settles accounts. Searches copy the filter fields into a Filtro, keep the result in
 * rows_ and mirror it row by row in the grid, so a grid row number is also an index into rows_;
 * the summary, the documents and the report use that same result. CONTA and Acao carry the state
 * of the registration tab: novaConta or alterar must set them before salvar, excluir or
 * baixarParcela act. After a write the screen returns to the search tab and queues a fresh search.
 */
#include "finance/ui/f_contas_pagar.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "finance/ui/frm_baixar_parcela.h"
#include "parties/ui/f_fornecedores.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/report.h"
#include "print/ui/preview.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

namespace {

// The parent owns the widget, so callers keep a plain pointer and never delete it.
QDateEdit* dateEdit(const char* name, QWidget* parent)
{
    auto* d = new QDateEdit(parent);
    d->setObjectName(QLatin1String(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    return d;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Inside a dialog an auto-default button would be clicked by Enter pressed in a neighbouring
    // field; switching it off leaves Enter to the field or grid.
    b->setAutoDefault(false);
    return b;
}

// "PAGO" green, "VENCIDO" red (white text), "AGUARDANDO" yellow (black text).
void paintStatus(QStandardItem* item, const QString& status)
{
    // A status outside these three, such as "CANCELADO", leaves the item without a background, and
    // StatusDelegate then draws it in the ordinary way, selection included.
    if (status == QLatin1String("PAGO")) {
        item->setBackground(QColor(0x2e, 0x8b, 0x57));
        item->setForeground(Qt::white);
    } else if (status == QLatin1String("VENCIDO")) {
        item->setBackground(QColor(0xd3, 0x2f, 0x2f));
        item->setForeground(Qt::white);
    } else if (status == QLatin1String("AGUARDANDO")) {
        item->setBackground(QColor(0xff, 0xeb, 0x3b));
        item->setForeground(Qt::black);
    }
}

// Keeps the status colours on the selected row too, so the state is never hidden.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws from the item's own background and foreground roles, which paintStatus fills in; the
    // delegate knows no status names itself. A new coloured status therefore needs a change in
    // paintStatus alone.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant bg = index.data(Qt::BackgroundRole);
        if (!bg.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The option arrives const, so the changes go into a copy.
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Without the selected state the style draws no highlight over the cell and uses the
        // normal text colour, which is then replaced by the item's foreground.
        opt.state &= ~QStyle::State_Selected;
        painter->fillRect(opt.rect, bg.value<QBrush>());
        opt.backgroundBrush = bg.value<QBrush>();
        opt.palette.setBrush(QPalette::Text, index.data(Qt::ForegroundRole).value<QBrush>());
        QStyledItemDelegate::paint(painter, opt, index);
    }
};

// Turns a database value into a read-only grid cell. Null is tested first because a typed null
// would otherwise convert to a value: a null number would read as 0 instead of leaving the cell
// blank.
QStandardItem* cell(const QVariant& v)
{
    QString text;
    if (v.isNull())
        text.clear();
    else if (v.metaType().id() == QMetaType::QDate)
        text = v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    else if (v.metaType().id() == QMetaType::Double)
        text = money::formatNumber(v.toDouble());
    else
        text = v.toString();
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // The untouched value stays beside the formatted text, so a date or an amount can be read back
    // without parsing what is displayed.
    item->setData(v, Qt::UserRole);
    return item;
}

// Shared set-up of both grids. Whole-row, single selection matters because the actions work on one
// current row and look up its record by row number.
QTableView* grid(const char* name, QStandardItemModel* model, QWidget* parent)
{
    auto* t = new QTableView(parent);
    t->setObjectName(QLatin1String(name));
    t->setModel(model);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(t);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// These captions go unchanged into Filtro::status, so rewording one changes the search and not
// just the display. The empty first entry means no status was chosen.
const QString kStatusEscolha[] = {QString(), QStringLiteral("AGUARDANDO"), QStringLiteral("PAGO"),
                                  QStringLiteral("VENCIDO"), QStringLiteral("AGUARDANDO/VENCIDO")};

} // namespace

// ---------------------------------------------------------------- IdComboBox

IdComboBox::IdComboBox(Dm& dm, std::function<contas::Opcoes()> carregar, QWidget* parent)
    : QComboBox(parent), dm_(dm), carregar_(std::move(carregar))
{
    // Editable so the operator can type a name, with NoInsert so that Enter on an unknown name
    // does not add an item that has no id behind it.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Picking an entry changes the text first and emits activated afterwards. If two entries share
    // a name, the text lookup below finds the first of them, and this handler then stores the id
    // of the one really picked.
    connect(this, &QComboBox::activated, this, [this](int index) { id_ = itemData(index).toInt(); });
    // Keeps id_ in step with typing. MatchFixedString compares the whole text without regard to
    // case, so "matriz" finds "Matriz" while "matr" finds nothing. Blank text, spaces included,
    // resets the id to 0.
    connect(this, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty()) {
            id_ = 0;
            return;
        }
        // A typed text that matches no item leaves the previous id.
        const int i = findText(text.trimmed(), Qt::MatchFixedString);
        if (i >= 0)
            id_ = itemData(i).toInt();
    });
}

// Selects a stored id and makes sure the list can show it. The list is reloaded if the id is
// missing; if it is still missing, a temporary item is added for it. For id 7 with a blank name
// that item reads "Código 7". An id of 0, or one with no item, leaves the box empty.
void IdComboBox::setId(int id, const QString& nome)
{
    // Signals are blocked while items come and go, so the handlers from the constructor do not
    // run; that is why id_ is assigned by hand below.
    const QSignalBlocker block(this);
    // The temporary item of the previous account goes first. guardadoId_ must be 0 before refill
    // runs, otherwise refill would put that item back into the new list.
    if (guardadoId_ > 0) {
        if (const int g = findData(guardadoId_); g >= 0)
            removeItem(g);
        guardadoId_ = 0;
    }
    if (id > 0 && findData(id) < 0)
        refill();
    if (id > 0 && findData(id) < 0) {
        // A stored choice the list does not offer (inactive, or written by the purchase
        // import with a code of another register) stays chosen until the operator picks another.
        guardadoId_ = id;
        guardadoNome_ = nome.trimmed().isEmpty() ? QStringLiteral("Código %1").arg(id) : nome.trimmed();
        addItem(guardadoNome_, id);
    }
    const int i = findData(id);
    if (i >= 0) {
        setCurrentIndex(i);
        id_ = id;
    } else {
        setCurrentIndex(-1);
        setEditText(QString());
        id_ = 0;
    }
}

// Reloads the items from carregar_ while keeping the current choice. A failed load or an empty
// answer returns before clear(), so the items already on show and the chosen id survive.
void IdComboBox::refill()
{
    contas::Opcoes items;
    try {
        items = carregar_();
    } catch (const DbError& e) {
        showError(dm_.dialogs(), e);
        return;
    }
    if (items.isEmpty())
        return;
    // clear() also wipes the edit field, so the text is saved here to be put back when no item
    // matches the id.
    const QString text = currentText();
    const QSignalBlocker block(this);
    clear();
    for (const auto& [name, id] : items)
        addItem(name, id);
    // The temporary item is not part of what carregar_ returns, so it has to be added again after
    // each reload or the stored choice would vanish from the list.
    if (guardadoId_ > 0 && findData(guardadoId_) < 0)
        addItem(guardadoNome_, guardadoId_);
    // Adding to an emptied combo makes its first item current; this call replaces that with the
    // item of id_, or with no item at all if the id is 0 or unknown. When id_ is found, its name
    // also replaces whatever text was typed.
    setCurrentIndex(findData(id_));
    if (currentIndex() < 0)
        setEditText(text);
}

// Empties the choice and drops the temporary item, so an id kept for one account is not offered
// for the next. No signal goes out, so clearing a filter starts no search.
void IdComboBox::limpar()
{
    const QSignalBlocker block(this);
    if (guardadoId_ > 0) {
        if (const int g = findData(guardadoId_); g >= 0)
            removeItem(g);
        guardadoId_ = 0;
    }
    setCurrentIndex(-1);
    setEditText(QString());
    id_ = 0;
}

// Reloading on focus makes a unit, cost centre or supplier registered through the "..." buttons
// appear as soon as the operator comes back to the list.
void IdComboBox::focusInEvent(QFocusEvent* e)
{
    refill();
    QComboBox::focusInEvent(e);
}

// ----------------------------------------------------------- TF_contas_pagar

TF_contas_pagar::TF_contas_pagar(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_contas_pagar"));
    setWindowTitle(QStringLiteral("Contas a Pagar"));
    auto* v = new QVBoxLayout(this);
    auto* header = new ScreenHeader(QStringLiteral("Contas a Pagar"), this);
    // The close button belongs to the header; it is wired to close() so that the button and Escape
    // both pass through closeEvent.
    btnFechar_ = header->closeButton();
    connect(btnFechar_, &QPushButton::clicked, this, &QWidget::close);
    v->addWidget(header);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pgContas"));
    auto* pesquisa = new QWidget;
    pesquisa->setObjectName(QStringLiteral("tabPesquisa"));
    auto* cadastro = new QWidget;
    cadastro->setObjectName(QStringLiteral("tabCadastro"));
    tabs_->addTab(pesquisa, QStringLiteral("Pesquisa"));
    tabs_->addTab(cadastro, QStringLiteral("Cadastro"));
    v->addWidget(tabs_);
    buildPesquisa(pesquisa);
    buildCadastro(cadastro);

    // Overdue instalments are marked before the first search, which runs later in showEvent with
    // "VENCIDO" preselected; otherwise those that fell due since the last update would be missing
    // from it.
    contas::AtualizaContasStatus(ctx_.dm);
}

// Builds the filters, the result grid, the summary and the context menu, then connects them. The
// defaults of the status list and the radio buttons are set before the connections, so they
// trigger nothing.
void TF_contas_pagar::buildPesquisa(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    auto* filtros = new QHBoxLayout;

    auto* periodo = new QGroupBox(QStringLiteral("Período Vencimento"), page);
    auto* pl = new QHBoxLayout(periodo);
    dtp_data_ini_ = dateEdit("dtp_data_ini", periodo);
    dtp_data_fim_ = dateEdit("dtp_data_fim", periodo);
    pl->addWidget(new QLabel(QStringLiteral("De:"), periodo));
    pl->addWidget(dtp_data_ini_);
    pl->addWidget(new QLabel(QStringLiteral("Até:"), periodo));
    pl->addWidget(dtp_data_fim_);
    filtros->addWidget(periodo);

    auto* listas = new QGridLayout;
    // The company code is copied into the loader when the page is built, whereas executarPesquisa
    // reads it from the session at each search.
    cbBusca_Unidade_ = new IdComboBox(
        ctx_.dm, [this, emp = ctx_.session.COD_EMPRESA] { return contas::unidades(ctx_.dm, emp); }, page);
    cbBusca_Unidade_->setObjectName(QStringLiteral("cbBusca_Unidade"));
    // The true argument limits this filter to active cost centres; the registration page passes
    // false to offer the inactive ones too.
    cbBusca_CentroCusto_ = new IdComboBox(
        ctx_.dm, [this, emp = ctx_.session.COD_EMPRESA] { return contas::centrosCusto(ctx_.dm, emp, true); }, page);
    cbBusca_CentroCusto_->setObjectName(QStringLiteral("cbBusca_CentroCusto"));
    edt_status_ = new QComboBox(page);
    edt_status_->setObjectName(QStringLiteral("edt_status"));
    for (const QString& s : kStatusEscolha)
        edt_status_->addItem(s);
    edt_status_->setCurrentText(QStringLiteral("VENCIDO"));
    listas->addWidget(new QLabel(QStringLiteral("Unidade"), page), 0, 0);
    listas->addWidget(cbBusca_Unidade_, 1, 0);
    listas->addWidget(new QLabel(QStringLiteral("Ct. Custo"), page), 0, 1);
    listas->addWidget(cbBusca_CentroCusto_, 1, 1);
    listas->addWidget(new QLabel(QStringLiteral("Status"), page), 0, 2);
    listas->addWidget(edt_status_, 1, 2);
    cbBusca_Unidade_->setMinimumWidth(160);
    cbBusca_CentroCusto_->setMinimumWidth(160);
    edt_status_->setMinimumWidth(170);
    filtros->addLayout(listas);

    auto* rg = new QGroupBox(QStringLiteral("Pesquisar por?"), page);
    rg->setObjectName(QStringLiteral("rg_pesquisa"));
    auto* rl = new QHBoxLayout(rg);
    rgCodigo_ = new QRadioButton(QStringLiteral("Código"), rg);
    rgDescricao_ = new QRadioButton(QStringLiteral("Descrição"), rg);
    rgFornecedor_ = new QRadioButton(QStringLiteral("Fornecedor"), rg);
    rgDescricao_->setChecked(true);
    rl->addWidget(rgCodigo_);
    rl->addWidget(rgDescricao_);
    rl->addWidget(rgFornecedor_);
    filtros->addWidget(rg);
    filtros->addStretch();
    v->addLayout(filtros);

    auto* linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Digite para pesquisar"), page));
    edt_pesquisa_ = new QLineEdit(page);
    edt_pesquisa_->setObjectName(QStringLiteral("edt_pesquisa"));
    linha->addWidget(edt_pesquisa_, 1);
    btn_pesquisar_ = button("btn_pesquisar", QStringLiteral("Pesquisar"), page);
    btn_cadastrar_novo_ = button("btn_cadastrar_novo", QStringLiteral("Cadastrar Novo"), page);
    btn_alterar_ = button("btn_alterar", QStringLiteral("Alterar"), page);
    cxButton2_ = button("cxButton2", QStringLiteral("Relatório"), page);
    btnCancelar_ = button("btnCancelar", QStringLiteral("Limpar Filtros"), page);
    for (QPushButton* b : {btn_pesquisar_, btn_cadastrar_novo_, btn_alterar_, cxButton2_, btnCancelar_})
        linha->addWidget(b);
    v->addLayout(linha);

    // The eleven headings must stay in the order of the cols array in executarPesquisa, since
    // cells are placed by position. Column 1 is the status in both, and the delegate below and the
    // colouring rely on that.
    model_ = new QStandardItemModel(0, 11, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("Código"), QStringLiteral("Status:"), QStringLiteral("Descrição:"), QStringLiteral("Valor:"),
         QStringLiteral("Vencimento:"), QStringLiteral("Nº Parc:"), QStringLiteral("Qtd. Parc:"),
         QStringLiteral("Fornecedor:"), QStringLiteral("Unidade"), QStringLiteral("Centro de Custo"),
         QStringLiteral("Cod. Barras")});
    cxGrid1_ = grid("cxGrid1", model_, page);
    cxGrid1_->setContextMenuPolicy(Qt::CustomContextMenu);
    cxGrid1_->setItemDelegateForColumn(1, new StatusDelegate(cxGrid1_));
    cxGrid1_->setColumnWidth(2, 220);
    cxGrid1_->setColumnWidth(7, 180);
    v->addWidget(cxGrid1_, 1);

    lblResumoValores_ = new QLabel(QStringLiteral("Total:"), page);
    lblResumoValores_->setObjectName(QStringLiteral("lblResumoValores"));
    QFont rf = lblResumoValores_->font();
    rf.setPointSize(18);
    rf.setBold(true);
    lblResumoValores_->setFont(rf);
    v->addWidget(lblResumoValores_);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    menu_->addAction(QStringLiteral("Configurar Diretório"), this, &TF_contas_pagar::configurarDiretorio);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Enviar Boleto"), this, [this] { enviarDocumento(QLatin1Char('B')); });
    menu_->addAction(QStringLiteral("Enviar Comprovante"), this, [this] { enviarDocumento(QLatin1Char('C')); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Abir  Boleto"), this, [this] { abrirDocumento(QLatin1Char('B')); });
    menu_->addAction(QStringLiteral("Abrir Comprovante"), this, [this] { abrirDocumento(QLatin1Char('C')); });
    // The position arrives in viewport coordinates, so it is mapped through the viewport and not
    // the table; mapping through the table would shift the menu by the height of the header. The
    // menu entries act on the grid's current row.
    connect(cxGrid1_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(cxGrid1_->viewport()->mapToGlobal(p)); });

    connect(btn_pesquisar_, &QPushButton::clicked, this, &TF_contas_pagar::pesquisar);
    // shown_ stays false until showEvent has set its defaults, so filling in the start-up dates
    // does not launch searches of its own.
    connect(dtp_data_ini_, &QDateEdit::dateChanged, this, [this] {
        if (shown_)
            pesquisar();
    });
    connect(dtp_data_fim_, &QDateEdit::dateChanged, this, [this] {
        if (shown_)
            pesquisar();
    });
    connect(edt_status_, &QComboBox::currentTextChanged, this, [this] {
        if (shown_)
            pesquisar();
    });
    // The combos search on activated, not on a text change, so typing a name does not query at
    // each letter. IdComboBox connected its own handler first, in its constructor, so id() is
    // already up to date.
    connect(cbBusca_Unidade_, &QComboBox::activated, this, &TF_contas_pagar::pesquisar);
    connect(cbBusca_CentroCusto_, &QComboBox::activated, this, &TF_contas_pagar::pesquisar);
    connect(btn_cadastrar_novo_, &QPushButton::clicked, this, &TF_contas_pagar::novaConta);
    connect(btn_alterar_, &QPushButton::clicked, this, &TF_contas_pagar::alterar);
    connect(cxGrid1_, &QTableView::doubleClicked, this, &TF_contas_pagar::alterar);
    // Enter on a row does the same as a double click or the "Alterar" button: all three end in
    // alterar().
    enterRunsRowAction(cxGrid1_, [this] { alterar(); });
    connect(cxButton2_, &QPushButton::clicked, this, &TF_contas_pagar::relatorio);
    connect(btnCancelar_, &QPushButton::clicked, this, &TF_contas_pagar::limparFiltros);
}

// Builds the account form, its buttons and the instalment grid. Fields are left mostly blank here;
// showEvent sets the dates, and novaConta or alterar fills the rest.
void TF_contas_pagar::buildCadastro(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    auto* form = new QGridLayout;
    cbUnidade_ = new IdComboBox(
        ctx_.dm, [this, emp = ctx_.session.COD_EMPRESA] { return contas::unidades(ctx_.dm, emp); }, page);
    cbUnidade_->setObjectName(QStringLiteral("cbUnidade"));
    // Inactive cost centres are listed here as well, so an older account that uses one can be
    // shown with its proper name.
    cbCentroCusto_ = new IdComboBox(
        ctx_.dm, [this, emp = ctx_.session.COD_EMPRESA] { return contas::centrosCusto(ctx_.dm, emp, false); }, page);
    cbCentroCusto_->setObjectName(QStringLiteral("cbCentroCusto"));
    cbFornecedores_ = new IdComboBox(
        ctx_.dm, [this, emp = ctx_.session.COD_EMPRESA] { return contas::fornecedores(ctx_.dm, emp); }, page);
    cbFornecedores_->setObjectName(QStringLiteral("cbFornecedores"));
    auto* btnUnidade = button("btnUnidade", QStringLiteral("..."), page);
    auto* btnCentroCusto = button("btnCentroCusto", QStringLiteral("..."), page);
    auto* btn_fornecedor = button("btn_fornecedor", QStringLiteral("..."), page);
    for (QPushButton* b : {btnUnidade, btnCentroCusto, btn_fornecedor})
        b->setMaximumWidth(32);
    edtDescricao_ = new QLineEdit(page);
    edtDescricao_->setObjectName(QStringLiteral("edtDescricao"));
    // The limit works while typing; salvar checks only that the description is not blank.
    edtDescricao_->setMaxLength(150);
    edtValorTotal_ = new QLineEdit(page);
    edtValorTotal_->setObjectName(QStringLiteral("edtValorTotal"));
    edtValorTotal_->setAlignment(Qt::AlignRight);
    dtpDataEmissao_ = dateEdit("dtpDataEmissao", page);
    edtQtdParcelas_ = new QLineEdit(QStringLiteral("1"), page);
    edtQtdParcelas_->setObjectName(QStringLiteral("edtQtdParcelas"));
    dtpDataVencimento_ = dateEdit("dtpDataVencimento", page);

    // Column 0 holds the label, column 1 the field and column 2 the optional "..." button; only
    // column 1 stretches.
    auto addRow = [&](int row, const QString& label, QWidget* w, QWidget* extra = nullptr) {
        form->addWidget(new QLabel(label, page), row, 0);
        form->addWidget(w, row, 1);
        if (extra)
            form->addWidget(extra, row, 2);
    };
    addRow(0, QStringLiteral("Unidade"), cbUnidade_, btnUnidade);
    addRow(1, QStringLiteral("Centro de Custo"), cbCentroCusto_, btnCentroCusto);
    addRow(2, QStringLiteral("Descrição"), edtDescricao_);
    addRow(3, QStringLiteral("Fornecedores"), cbFornecedores_, btn_fornecedor);
    addRow(4, QStringLiteral("Valor Total"), edtValorTotal_);
    addRow(5, QStringLiteral("Data Emissão"), dtpDataEmissao_);
    addRow(6, QStringLiteral("QTD Parcelas"), edtQtdParcelas_);
    addRow(7, QStringLiteral("Data 1º Vencimento"), dtpDataVencimento_);
    form->setColumnStretch(1, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);

    auto* botoes = new QVBoxLayout;
    btnVoltar_ = button("btnVoltar", QStringLiteral("Voltar"), page);
    btn_salvar_ = button("btn_salvar", QStringLiteral("Salvar"), page);
    btn_cancelar_ = button("btn_cancelar", QStringLiteral("Cancelar"), page);
    btn_excluir_ = button("btn_excluir", QStringLiteral("Excluir"), page);
    for (QPushButton* b : {btnVoltar_, btn_salvar_, btn_cancelar_, btn_excluir_}) {
        b->setMinimumWidth(120);
        botoes->addWidget(b);
    }
    botoes->addStretch();
    top->addLayout(botoes);
    v->addLayout(top);

    auto* grupo = new QGroupBox(QStringLiteral("Parcelas da Conta"), page);
    auto* gl = new QVBoxLayout(grupo);
    // As in the search grid, the order of these eight headings must match the cols array, here the
    // one in listarParcelas.
    parcelasModel_ = new QStandardItemModel(0, 8, this);
    parcelasModel_->setHorizontalHeaderLabels(
        {QStringLiteral("Código"), QStringLiteral("Status"), QStringLiteral("Cod. Barras"), QStringLiteral("N Parc"),
         QStringLiteral("N Doc"), QStringLiteral("Valor"), QStringLiteral("Vencimento"), QStringLiteral("Pagamento")});
    DBGrid12_ = grid("DBGrid12", parcelasModel_, grupo);
    gl->addWidget(DBGrid12_, 1);
    gauge_ = new QProgressBar(grupo);
    gauge_->setObjectName(QStringLiteral("Gauge1"));
    gauge_->hide();
    gl->addWidget(gauge_);
    btn_baixar_parcelas_ = button("btn_baixar_parcelas", QStringLiteral("Baixar Parcela"), grupo);
    gl->addWidget(btn_baixar_parcelas_, 0, Qt::AlignLeft);
    v->addWidget(grupo, 1);

    // Going back leaves CONTA, Acao and the fields as they are; the next novaConta or alterar
    // overwrites them.
    connect(btnVoltar_, &QPushButton::clicked, this, [this] { tabs_->setCurrentIndex(0); });
    connect(btn_salvar_, &QPushButton::clicked, this, &TF_contas_pagar::salvar);
    connect(btn_cancelar_, &QPushButton::clicked, this, [this] {
        // Leaving an edit writes nothing.
        tabs_->setCurrentIndex(0);
    });
    connect(btn_excluir_, &QPushButton::clicked, this, &TF_contas_pagar::excluir);
    connect(btn_baixar_parcelas_, &QPushButton::clicked, this, &TF_contas_pagar::baixarParcela);
    // The register opens by its registry name. Nothing is passed back: the new entry shows up when
    // the combo next receives focus and reloads.
    connect(btnUnidade, &QPushButton::clicked, this, [this] { ctx_.screens.open(QStringLiteral("frmUnidade")); });
    connect(btnCentroCusto, &QPushButton::clicked, this,
            [this] { ctx_.screens.open(QStringLiteral("frmCentroCusto")); });
    connect(btn_fornecedor, &QPushButton::clicked, this, [this] {
        // The suppliers' register as a window of its own over this screen.
        auto* w = new TF_fornecedores(ctx_, this);
        // The dialog flag turns a child widget into a window of its own, so it has to be set
        // before show(); the parent still keeps it above this screen.
        w->setWindowFlags(Qt::Dialog);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setWindowModality(Qt::ApplicationModal);
        w->resize(1000, 650);
        w->show();
    });
}

// Sets the start-up values on the first show only. Later shows return early, so the operator's
// filters and any half-filled form remain.
void TF_contas_pagar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (shown_)
        return;
    const QDate hoje = ctx_.clock.today();
    {
        // The default period runs from five days back to seven ahead: on 10 March it covers 5 to
        // 17 March.
        const QSignalBlocker a(dtp_data_ini_), b(dtp_data_fim_);
        dtp_data_ini_->setDate(hoje.addDays(-5));
        dtp_data_fim_->setDate(hoje.addDays(7));
    }
    cbFornecedores_->refill();
    dtpDataEmissao_->setDate(hoje);
    dtpDataVencimento_->setDate(hoje);
    tabs_->setCurrentIndex(0);
    // Raised after the defaults and before the first search; from here on a change of date or
    // status searches by itself.
    shown_ = true;
    executarPesquisa();
}

// Escape closes the screen if the focused child leaves the key unhandled; other keys keep their
// normal handling.
void TF_contas_pagar::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// When the screen sits in the registry's host panel, the panel is hidden with it so no empty area
// remains. With any other parent the host is left alone.
void TF_contas_pagar::closeEvent(QCloseEvent* e)
{
    if (QWidget* host = ctx_.screens.embedHost(); host && parentWidget() == host)
        host->hide();
    QWidget::closeEvent(e);
}

// Asks for a search without waiting for it. The filters are read when the queued call runs, not
// when it is posted, so it sees the fields in their latest state.
void TF_contas_pagar::pesquisar()
{
    // Runs after the triggering event has finished; queued calls keep their order.
    QMetaObject::invokeMethod(this, &TF_contas_pagar::executarPesquisa, Qt::QueuedConnection);
}

// Runs the search and refreshes the grid, the totals and the summary together. Also called
// directly by showEvent, where nothing needs to be deferred.
void TF_contas_pagar::executarPesquisa()
{
    contas::Filtro f;
    f.dataIni = dtp_data_ini_->date();
    f.dataFim = dtp_data_fim_->date();
    f.status = edt_status_->currentText();
    // The radio buttons exclude one another, so if neither of the first two is checked it must be
    // the supplier, 2.
    f.pesquisarPor = rgCodigo_->isChecked() ? 0 : rgDescricao_->isChecked() ? 1 : 2;
    f.texto = edt_pesquisa_->text();
    // An empty box means no filter, which the search receives as 0.
    f.codUnidade = cbBusca_Unidade_->currentText().isEmpty() ? 0 : cbBusca_Unidade_->id();
    f.codCentroCusto = cbBusca_CentroCusto_->currentText().isEmpty() ? 0 : cbBusca_CentroCusto_->id();

    // The query fills a local list, so if it fails the previous result stays whole: rows_, the
    // grid and the summary still belong together.
    QList<QVariantMap> rows;
    try {
        rows = contas::pesquisarLinhas(ctx_.dm, ctx_.session.COD_EMPRESA, f);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    rows_ = rows;
    // removeRows keeps the headings and column set-up, which clear() would throw away.
    model_->removeRows(0, model_->rowCount());
    // One name per grid column, in heading order. A name missing from the row gives an invalid
    // value, which cell() shows as blank.
    static const char* const cols[] = {"detalhe_id",         "detalhe_status",     "conta_desc",
                                       "detalhe_valor_parc", "detalhe_data_vence", "detalhe_n_parcela",
                                       "conta_qtd_parcelas", "fornecedor",         "unidade_nome",
                                       "centro_custo_nome",  "codigo_barra"};
    // Sums over the listed rows; an unpaid row has no amount in valor_pago and adds 0. Two rows of
    // 100,00 and 50,00 with just the second paid in full give due 150 and paid 50, so settled rows
    // count in both sums.
    double due = 0, paid = 0;
    for (const QVariantMap& m : rows_) {
        QList<QStandardItem*> items;
        for (const char* c : cols)
            items << cell(m.value(QLatin1String(c)));
        paintStatus(items[1], m.value(QStringLiteral("detalhe_status")).toString());
        model_->appendRow(items);
        due += m.value(QStringLiteral("detalhe_valor_parc")).toDouble();
        paid += m.value(QStringLiteral("valor_pago")).toDouble();
    }
    // With no result there is no account to alter, so the button is switched off until a search
    // finds rows.
    if (rows_.isEmpty()) {
        btn_alterar_->setEnabled(false);
        // No figures of an earlier search stay on show.
        resumo_.clear();
        lblResumoValores_->setText(QStringLiteral("Total:"));
        return;
    }
    // The last argument tells the summary whether a status filter was chosen. The text is kept in
    // resumo_ too, because the report prints it.
    const contas::Resumo r = contas::resumoValores(due, paid, !f.status.isEmpty());
    resumo_ = r.texto;
    lblResumoValores_->setText(r.texto);
    QFont font = lblResumoValores_->font();
    font.setPointSize(r.fontSize);
    lblResumoValores_->setFont(font);
    btn_alterar_->setEnabled(true);
    // Selecting the row also makes it the current one, so detalheAtual and contaAtual have an
    // answer straight after a search.
    cxGrid1_->selectRow(0);
}

// Id of the instalment on the current row, or 0 when there is none; callers take 0 as nothing to
// do. The bound check protects the lookup if the grid and rows_ should differ in length.
int TF_contas_pagar::detalheAtual() const
{
    const QModelIndex i = cxGrid1_->currentIndex();
    if (!i.isValid() || i.row() >= rows_.size())
        return 0;
    return rows_[i.row()].value(QStringLiteral("detalhe_id")).toInt();
}

// Same lookup for the account. The instalments of one account share this id: three rows of a
// three-part account give three detalhe_id values but a single conta_id.
int TF_contas_pagar::contaAtual() const
{
    const QModelIndex i = cxGrid1_->currentIndex();
    if (!i.isValid() || i.row() >= rows_.size())
        return 0;
    return rows_[i.row()].value(QStringLiteral("conta_id")).toInt();
}

// Prepares a blank form. CONTA = 0 says no account is stored yet, and Acao = "Salvar" sends salvar
// down the path that creates one; the two must change together.
void TF_contas_pagar::novaConta()
{
    tabs_->setCurrentIndex(1);
    CONTA = 0;
    cbUnidade_->limpar();
    cbCentroCusto_->limpar();
    cbFornecedores_->limpar();
    edtDescricao_->clear();
    edtValorTotal_->clear();
    edtQtdParcelas_->setText(QStringLiteral("1"));
    dtpDataEmissao_->setDate(ctx_.clock.today());
    dtpDataVencimento_->setDate(ctx_.clock.today());
    parcelas_.clear();
    parcelasModel_->removeRows(0, parcelasModel_->rowCount());
    btn_salvar_->setEnabled(true);
    btn_cancelar_->setEnabled(true);
    // Deleting and settling need a stored account, so both stay off until salvar turns them on.
    btn_excluir_->setEnabled(false);
    btn_baixar_parcelas_->setEnabled(false);
    Acao = QStringLiteral("Salvar");
    cbUnidade_->setFocus();
}

// Loads the account of the current row into the form. The loading comes before the tab change, so
// on an error or a missing account the operator stays on the search with the form untouched.
void TF_contas_pagar::alterar()
{
    const int id = contaAtual();
    if (id == 0)
        return;
    contas::Conta c;
    try {
        c = contas::carregarConta(ctx_.dm, ctx_.session.COD_EMPRESA, id);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (c.conta_id == 0)
        return;
    tabs_->setCurrentIndex(1);
    // Must be set before listarParcelas below, which reads the instalments of CONTA.
    CONTA = c.conta_id;
    cbUnidade_->setId(c.cod_unidade, c.unidade_nome);
    cbCentroCusto_->setId(c.cod_centro_custo, c.centro_custo_nome);
    // Conta carries no supplier name, so a supplier absent from the list is shown as "Código"
    // followed by its number.
    cbFornecedores_->setId(c.conta_fornecedor);
    edtDescricao_->setText(c.conta_desc);
    edtValorTotal_->setText(money::formatNumber(c.conta_valor_total));
    dtpDataEmissao_->setDate(c.conta_data_emissao);
    edtQtdParcelas_->setText(QString::number(c.conta_qtd_parcelas));
    dtpDataVencimento_->setDate(c.conta_p_venc);
    listarParcelas();
    btn_salvar_->setEnabled(true);
    btn_cancelar_->setEnabled(true);
    btn_excluir_->setEnabled(true);
    btn_baixar_parcelas_->setEnabled(true);
    Acao = QStringLiteral("Alterar");
}

// Reloads the instalments of CONTA into parcelas_ and the grid, which share row numbers. Both are
// emptied first, so after an error the grid is blank and does not show another account's
// instalments.
void TF_contas_pagar::listarParcelas()
{
    parcelas_.clear();
    parcelasModel_->removeRows(0, parcelasModel_->rowCount());
    if (CONTA == 0)
        return;
    try {
        parcelas_ = contas::listarParcelas(ctx_.dm, ctx_.session.COD_EMPRESA, CONTA);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    static const char* const cols[] = {"detalhe_id",    "detalhe_status",     "codigo_barra",       "detalhe_n_parcela",
                                       "detalhe_n_doc", "detalhe_valor_parc", "detalhe_data_vence", "detalhe_data_pag"};
    for (const QVariantMap& m : parcelas_) {
        QList<QStandardItem*> items;
        for (const char* c : cols)
            items << cell(m.value(QLatin1String(c)));
        // Here the whole row takes the status colour, unlike the search grid, where just the
        // status cell does.
        for (QStandardItem* it : items)
            paintStatus(it, m.value(QStringLiteral("detalhe_status")).toString());
        parcelasModel_->appendRow(items);
    }
    if (!parcelas_.isEmpty())
        DBGrid12_->selectRow(0);
}

// Passes a valid check through; otherwise warns and then moves the focus to the field at fault.
// salvar also calls it with false to report a refusal raised by a parser in the same manner.
bool TF_contas_pagar::checar(bool ok, const QString& msg, QWidget* focus)
{
    if (ok)
        return true;
    ctx_.dialogs.message(msg, MessageKind::Warning);
    focus->setFocus();
    return false;
}

// Validates the form, then alters or creates the account according to Acao. Three rounds of checks
// come before any write: no field blank, the numbers readable, and each list holding a real id.
void TF_contas_pagar::salvar()
{
    // The || chain stops at the first failing check, so the operator gets one message at a time,
    // in the order of the form. With unit and value both blank, only the unit is reported.
    if (!checar(!cbUnidade_->currentText().trimmed().isEmpty(), QStringLiteral("Selecione a unidade"), cbUnidade_)
        || !checar(!cbCentroCusto_->currentText().trimmed().isEmpty(), QStringLiteral("Selecione o centro de custo"),
                   cbCentroCusto_)
        || !checar(!edtDescricao_->text().trimmed().isEmpty(), QStringLiteral("Digite a descrição"), edtDescricao_)
        || !checar(!cbFornecedores_->currentText().trimmed().isEmpty(), QStringLiteral("Digite o fornecedor"),
                   cbFornecedores_)
        || !checar(!edtValorTotal_->text().trimmed().isEmpty(), QStringLiteral("Digite o valor"), edtValorTotal_)
        || !checar(dtpDataEmissao_->date().isValid(), QStringLiteral("Digite a data de emissão"), dtpDataEmissao_)
        || !checar(!edtQtdParcelas_->text().trimmed().isEmpty(), QStringLiteral("Digite a QTD de parcelas"),
                   edtQtdParcelas_)
        || !checar(dtpDataVencimento_->date().isValid(), QStringLiteral("Digite a data do primeiro vencimento"),
                   dtpDataVencimento_))
        return;

    contas::Conta c;
    // Value and quantity are parsed in separate try blocks so that a refusal puts the focus on the
    // right field.
    try {
        c.conta_valor_total = contas::parseValorTotal(edtValorTotal_->text());
    } catch (const contas::Refused& e) {
        checar(false, e.text(), edtValorTotal_);
        return;
    }
    // A split that cannot work is blamed on the quantity: 0,05 in 10 instalments has 5 cents for
    // 10 parts, so checarDivisao refuses it and the focus goes to the number of instalments.
    try {
        c.conta_qtd_parcelas = contas::parseQtdParcelas(edtQtdParcelas_->text());
        // Judged before the prompts of the instalments; an alteration keeps its instalments.
        if (Acao != QLatin1String("Alterar"))
            contas::checarDivisao(c.conta_valor_total, c.conta_qtd_parcelas);
    } catch (const contas::Refused& e) {
        checar(false, e.text(), edtQtdParcelas_);
        return;
    }
    // A name typed that matches no item keeps the previous id; with none, the choice is missing.
    if (!checar(cbUnidade_->id() > 0, QStringLiteral("Selecione a unidade"), cbUnidade_)
        || !checar(cbCentroCusto_->id() > 0, QStringLiteral("Selecione o centro de custo"), cbCentroCusto_)
        || !checar(cbFornecedores_->id() > 0, QStringLiteral("Digite o fornecedor"), cbFornecedores_))
        return;
    c.conta_id = CONTA;
    c.conta_desc = edtDescricao_->text().trimmed();
    c.conta_fornecedor = cbFornecedores_->id();
    c.conta_data_emissao = dtpDataEmissao_->date();
    c.conta_p_venc = dtpDataVencimento_->date();
    c.cod_unidade = cbUnidade_->id();
    c.cod_centro_custo = cbCentroCusto_->id();

    // The prompts and messages below keep events running, so saving is disabled first to stop a
    // second click from starting another save. Each failure path switches the button on again.
    btn_salvar_->setEnabled(false);
    btn_cancelar_->setEnabled(true);
    btn_excluir_->setEnabled(true);
    btn_baixar_parcelas_->setEnabled(true);
    // An alteration writes the header alone: a new total, quantity or first due date does not
    // recalculate instalments that already exist.
    if (Acao == QLatin1String("Alterar")) {
        try {
            contas::alterarConta(ctx_.dm, ctx_.session.COD_EMPRESA, c);
        } catch (const DbError& e) {
            showError(ctx_.dialogs, e);
            btn_salvar_->setEnabled(true);
            return;
        }
        ctx_.dialogs.message(QStringLiteral("Conta alterada com sucesso"));
    } else if (!gerarParcelas(c)) {
        // Creation failed, so the buttons return to the state novaConta gave them and the typed
        // fields stay for another try.
        btn_salvar_->setEnabled(true);
        btn_excluir_->setEnabled(false);
        btn_baixar_parcelas_->setEnabled(false);
        return;
    }
    listarParcelas();
    tabs_->setCurrentIndex(0);
    // Instalments still "AGUARDANDO" but already past due are marked before the queued search
    // reads them, so a back-dated account shows the right status at once.
    contas::AtualizaContasStatus(ctx_.dm);
    pesquisar();
}

// Asks for the document number and bar code of each instalment, then creates the account in one
// go. Until criarConta nothing is written, so a false return leaves the database as it was, and
// the answers given so far are dropped.
bool TF_contas_pagar::gerarParcelas(const contas::Conta& conta)
{
    const int n = conta.conta_qtd_parcelas;
    gauge_->setRange(0, n);
    gauge_->setValue(0);
    gauge_->show();
    QList<contas::ParcelaEntrada> entradas;
    QStringList vistos;
    for (int i = 1; i <= n; ++i) {
        // The prefix is fixed and not a padded width: instalment 3 proposes "003" and instalment
        // 12 proposes "0012". Cancelling the prompt accepts the proposal.
        const QString proposto = QStringLiteral("00") + QString::number(i);
        const QString doc = ctx_.dialogs
                                .input(QStringLiteral("Número do Documento"),
                                       QStringLiteral("Documento Parcela:") + QString::number(i), proposto)
                                .value_or(proposto);
        // Cancelling this prompt means no bar code. An empty code skips the duplicate test, so
        // several instalments may go without one.
        const QString codigo =
            ctx_.dialogs.input(QStringLiteral("Digite o código de barras"), QStringLiteral("Código de Barras:"))
                .value_or(QString())
                .trimmed();
        // Judged as typed, so the operator learns at once; nothing is written yet.
        QString problema;
        if (codigo.size() > contas::kMaxCodigoBarra)
            problema = QStringLiteral("O código de barras tem mais de %1 caracteres").arg(contas::kMaxCodigoBarra);
        else if (doc.size() > 100)
            problema = QStringLiteral("O número do documento tem mais de 100 caracteres");
        else if (!codigo.isEmpty()) {
            try {
                // The codes typed in this round are not in the database yet, so vistos is what
                // catches the same code given for instalments 1 and 2. It is tested first, which
                // also spares the query.
                if (vistos.contains(codigo) || contas::codigoBarraExiste(ctx_.dm, codigo))
                    problema = QStringLiteral("Já existe uma conta cadastrada com esse código de barras");
            } catch (const DbError& e) {
                // If the lookup itself fails, the code cannot be judged; the error text is treated
                // like a refusal and ends the round.
                problema = e.text();
            }
        }
        if (!problema.isEmpty()) {
            gauge_->hide();
            ctx_.dialogs.message(problema, MessageKind::Warning);
            return false;
        }
        vistos << codigo;
        // Kept in prompt order, so entry 0 belongs to instalment 1.
        entradas << contas::ParcelaEntrada{doc, codigo};
        gauge_->setValue(i);
    }
    gauge_->hide();
    try {
        // CONTA changes only if the call returns; when it throws, the form still stands for an
        // unsaved account. A refusal is still possible here, for instance if another user saved
        // the same bar code during the prompts.
        CONTA = contas::criarConta(ctx_.dm, ctx_.session.COD_EMPRESA, conta, entradas);
    } catch (const contas::Refused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
        return false;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return false;
    }
    listarParcelas();
    ctx_.dialogs.message(QStringLiteral("Conta inserida com sucesso"));
    return true;
}

// Deletes after a confirmation. Per the contract of excluirConta the instalments become
// "CANCELADO" and the header remains, so this is a change of status and not a removal of rows.
void TF_contas_pagar::excluir()
{
    // The account on this page, whatever row the search grid stands on.
    if (CONTA == 0)
        return;
    if (!ctx_.dialogs.question(QStringLiteral("Tem certeza que deseja excluir esta conta?"),
                               QStringLiteral("Excluir Conta"))) {
        ctx_.dialogs.message(QStringLiteral("Ação cancelada"));
        return;
    }
    try {
        // False means the account is not one of this company's and nothing was written; the page
        // stays open in that case.
        if (!contas::excluirConta(ctx_.dm, ctx_.session.COD_EMPRESA, CONTA)) {
            ctx_.dialogs.message(QStringLiteral("Conta não encontrada."), MessageKind::Warning);
            return;
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Conta excluída com sucesso"));
    tabs_->setCurrentIndex(0);
    pesquisar();
}

// Opens the settlement window for the selected instalment. The window does the settling; this
// method supplies the id, title and amount, and reacts to its signal.
void TF_contas_pagar::baixarParcela()
{
    const QModelIndex i = DBGrid12_->currentIndex();
    // A non-null baixa_ means a settlement window exists already, so a second one is refused.
    if (!i.isValid() || i.row() >= parcelas_.size() || baixa_)
        return;
    // A reference into parcelas_, valid until listarParcelas refills the list. It is used up
    // before show(), and the handler below captures nothing but this.
    const QVariantMap& p = parcelas_[i.row()];
    // For the second instalment of three in account 15 the title reads "Baixar parcela 2 de 3 da
    // conta nº 15".
    const QString titulo = QStringLiteral("Baixar parcela ") + p.value(QStringLiteral("detalhe_n_parcela")).toString()
                           + QStringLiteral(" de ") + edtQtdParcelas_->text() + QStringLiteral(" da conta nº ")
                           + QString::number(CONTA);
    baixa_ = new TfrmBaixarParcela(ctx_, p.value(QStringLiteral("detalhe_id")).toInt(), titulo,
                                   p.value(QStringLiteral("detalhe_valor_parc")).toDouble(), this);
    baixa_->setAttribute(Qt::WA_DeleteOnClose);
    baixa_->setWindowModality(Qt::ApplicationModal);
    // Runs when the window reports a settlement: the instalments are reloaded first, then the
    // search tab comes forward and its list is refreshed.
    connect(baixa_, &TfrmBaixarParcela::baixada, this, [this] {
        listarParcelas();
        tabs_->setCurrentIndex(0);
        pesquisar();
    });
    baixa_->show();
}

// Clears the unit and cost centre and empties the result without searching again. Period, status
// and search text keep their values, and the grid stays empty until the next search.
void TF_contas_pagar::limparFiltros()
{
    cbBusca_Unidade_->limpar();
    cbBusca_CentroCusto_->limpar();
    // rows_ is cleared along with the grid; otherwise the report would still print the old result.
    rows_.clear();
    model_->removeRows(0, model_->rowCount());
    resumo_.clear();
    lblResumoValores_->clear();
}

// Files a PDF for the current instalment, 'B' for the bank slip and 'C' for the receipt. The
// target name depends on the instalment id and the type, so sending again replaces the earlier
// document after a confirmation.
void TF_contas_pagar::enviarDocumento(QChar tipo)
{
    // The id is read before the file dialog opens, so the document stays tied to the instalment
    // chosen at that moment.
    const int id = detalheAtual();
    if (id == 0)
        return;
    const bool boleto = tipo == QLatin1Char('B');
    const QString origem =
        ctx_.dialogs.openFile(boleto ? QStringLiteral("Selecione o Boleto") : QStringLiteral("Selecione o Comprovante"),
                              QString(), QStringLiteral("PDF File (*.pdf)"));
    if (origem.isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Nenhum arquivo foi selecionado"));
        return;
    }
    const QString destino = contas::arquivoDocumento(ctx_.session.DIRETORIO, id, tipo);
    if (QFile::exists(destino)) {
        if (!ctx_.dialogs.question(QStringLiteral("O arquivo já existe. Deseja sobrepor?"),
                                   QStringLiteral("Confirmação")))
            return;
    }
    // Creates the folder and any missing parents, since QFile::copy does not create directories.
    QDir().mkpath(QFileInfo(destino).absolutePath());
    // Copy beside the target first, so a failed copy never loses the document already filed.
    const QString temp = destino + QStringLiteral(".tmp");
    // QFile::copy refuses to overwrite, so a .tmp file left by an interrupted attempt would make
    // each later copy fail.
    QFile::remove(temp);
    // The steps run in this order and stop at the first failure: copy to the temporary name,
    // remove the old document, rename. The removal is needed because QFile::rename does not
    // replace an existing file either.
    if (!QFile::copy(origem, temp) || (QFile::exists(destino) && !QFile::remove(destino))
        || !QFile::rename(temp, destino)) {
        QFile::remove(temp);
        ctx_.dialogs.message(QStringLiteral("Não foi possível copiar o arquivo para ") + destino, MessageKind::Error);
        return;
    }
    ctx_.dialogs.message(boleto ? QStringLiteral("Boleto salvo com sucesso!")
                                : QStringLiteral("Comprovante salvo com sucesso!"));
}

// Builds the path exactly as enviarDocumento does, so it finds what was filed there as long as the
// documents folder has not changed in between.
void TF_contas_pagar::abrirDocumento(QChar tipo)
{
    const int id = detalheAtual();
    if (id == 0)
        return;
    ctx_.shell.open(contas::arquivoDocumento(ctx_.session.DIRETORIO, id, tipo));
}

void TF_contas_pagar::configurarDiretorio()
{
    // The name must match the one given in registerContasPagarScreens.
    ctx_.screens.open(QStringLiteral("frmContasDiretorio"));
}

// Fills the report from the last search result without querying again, so it prints the rows on
// the grid. The period and filter captions are read from the fields as they stand at this moment.
// Data set and variable names are keys that the template refers to, so renaming one here needs the
// same change there.
print::PreparedReport TF_contas_pagar::prepararRelatorio(const QString& templatePath)
{
    print::Report rep;
    rep.loadFromFile(templatePath);
    // Column names come from the first row; with no rows the data set has neither columns nor
    // records.
    QStringList cols;
    if (!rows_.isEmpty())
        cols = rows_.first().keys();
    rep.setDataSet(QStringLiteral("RelContasPagar"), print::ReportData::fromRows(cols, rows_));
    rep.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(ctx_.session.SQL_empresa));
    const QString fmt = QStringLiteral("dd/MM/yyyy");
    rep.setVariableText(QStringLiteral("datainicial"), dtp_data_ini_->date().toString(fmt));
    rep.setVariableText(QStringLiteral("datafinal"), dtp_data_fim_->date().toString(fmt));
    // An empty filter yields an empty text, so the printed heading does not show a label such as
    // "Status: " with nothing after it.
    rep.setVariableText(QStringLiteral("status"), edt_status_->currentText().isEmpty()
                                                      ? QString()
                                                      : QStringLiteral("Status: ") + edt_status_->currentText());
    rep.setVariableText(QStringLiteral("unidade"), cbBusca_Unidade_->currentText().isEmpty()
                                                       ? QString()
                                                       : QStringLiteral("Unidade: ") + cbBusca_Unidade_->currentText());
    rep.setVariableText(QStringLiteral("centrocusto"),
                        cbBusca_CentroCusto_->currentText().isEmpty()
                            ? QString()
                            : QStringLiteral("Centro de Custo: ") + cbBusca_CentroCusto_->currentText());
    // The same summary line as under the grid, empty when the last search found nothing.
    rep.setVariableText(QStringLiteral("valores"), resumo_);
    return rep.prepare();
}

void TF_contas_pagar::relatorio()
{
    // Finding the template, preparing and showing the preview share one try block, so a
    // ReportError from any of them reaches the operator as a message.
    try {
        print::showPreview(prepararRelatorio(reportTemplate(QStringLiteral("ContasPagar.fr3"))), ctx_.dialogs, this);
    } catch (const print::ReportError& e) {
        showError(ctx_.dialogs, e);
    }
}

} // namespace mercalo
