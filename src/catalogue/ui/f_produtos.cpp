#include "catalogue/ui/f_produtos.h"

#include "catalogue/codigo_barras.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/ui/exit_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/save_feedback.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/report.h"
#include "print/ui/preview.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QShowEvent>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace mercalo {
namespace {

// Money and quantities as ",##0.00"; dates as dd/mm/yyyy, the zero date blank.
class FormatDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& v, const QLocale& locale) const override
    {
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return money::formatNumber(money::ArredondaValor(v.toDouble(), 2), 2);
        case QMetaType::QDate:
            return v.toDate() == produto::dataZero() ? QString() : v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"));
        default:
            return QStyledItemDelegate::displayText(v, locale);
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int type = index.data().typeId();
        if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
            || type == QMetaType::LongLong)
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

// Captions for the list's columns, the computed ones included.
class CaptionProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QHash<int, QString> captions;
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && captions.contains(section))
            return captions.value(section);
        return QIdentityProxyModel::headerData(section, o, role);
    }
};

QPushButton* button(const QString& text, const char* name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

template <class W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QComboBox* fixedCombo(const QStringList& items, const char* name, int maxLength)
{
    auto* c = named(new QComboBox, name);
    c->setEditable(true);
    c->addItems(items);
    c->setInsertPolicy(QComboBox::NoInsert);
    if (maxLength > 0)
        c->lineEdit()->setMaxLength(maxLength);
    return c;
}

const QRegularExpression kDigits(QStringLiteral("\\d*"));

} // namespace

TF_produtos::TF_produtos(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), store_(ctx.dm, ctx.session), historico_(ctx.dm, ctx.session),
      ipbt_(ctx.dm, ctx.session)
{
    setObjectName(QStringLiteral("F_produtos"));
    setWindowTitle(QStringLiteral("Cadastro e controle de produtos"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* root = new QVBoxLayout(this);
    auto* header = new ScreenHeader(QStringLiteral("Produtos"), this);
    QPushButton* btnFechar = header->closeButton();
    root->addWidget(header);

    page_ = named(new QTabWidget, "Page_produtos");
    page_->tabBar()->hide();            // only the active page is ever visible
    page_->setFocusPolicy(Qt::NoFocus); // Tab would stop at the hidden strip
    tabConsultar_ = montaPesquisa();
    tabCadastrar_ = montaCadastro();
    page_->addTab(tabConsultar_, QStringLiteral("Pesquisar"));
    page_->addTab(tabCadastrar_, QStringLiteral("Cadastrar / Editar"));
    root->addWidget(page_, 1);
    connect(btnFechar, &QPushButton::clicked, this, &TF_produtos::fechar);

    auto* actNovo = new QAction(QStringLiteral("Novo Produto"), this);
    actNovo->setShortcut(Qt::Key_F10);
    actNovo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    auto* actGravar = new QAction(QStringLiteral("Gravar Produto"), this);
    actGravar->setShortcut(Qt::Key_F11);
    actGravar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actNovo);
    addAction(actGravar);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(actNovo, &QAction::triggered, this, &TF_produtos::novo);
    connect(actGravar, &QAction::triggered, this, &TF_produtos::salvar);

    // Every opening puts negative stock back to zero.
    try {
        historico_.ZerarQuantidade();
    } catch (const DbError& e) {
        mostraErro(e.text());
    }
    mostraPagina(tabConsultar_);
}

QWidget* TF_produtos::montaPesquisa()
{
    auto* page = named(new QWidget, "tab_consultar");
    auto* v = new QVBoxLayout(page);

    auto* filtros = new QHBoxLayout;
    auto* rg = named(new QGroupBox(QStringLiteral("Escolha o tipo de consulta:")), "RG_buscar");
    auto* rgl = new QHBoxLayout(rg);
    rgBuscar_ = new QButtonGroup(this);
    auto* rbNome = named(new QRadioButton(QStringLiteral("Descrição")), "RG_buscar_0");
    auto* rbBarra = named(new QRadioButton(QStringLiteral("Cod Barra")), "RG_buscar_1");
    rgBuscar_->addButton(rbNome, 0);
    rgBuscar_->addButton(rbBarra, 1);
    rgl->addWidget(rbNome);
    rgl->addWidget(rbBarra);
    filtros->addWidget(rg);

    gbBusca_ = named(new QGroupBox(QStringLiteral("Digite parte da descrição do produto...")), "gbBusca");
    auto* gbl = new QHBoxLayout(gbBusca_);
    txtBusca_ = named(new QLineEdit, "txt_busca");
    auto* btnPesquisar = button(QStringLiteral("Pesquisar"), "btn_pesquisar");
    gbl->addWidget(txtBusca_, 1);
    gbl->addWidget(btnPesquisar);
    filtros->addWidget(gbBusca_, 1);

    auto* gbCat = new QGroupBox(QStringLiteral("Categoria:"));
    auto* gcl = new QHBoxLayout(gbCat);
    cbConsCategoria_ = named(new QComboBox, "cbConsCategoria");
    cbConsCategoria_->setMinimumWidth(140);
    gcl->addWidget(cbConsCategoria_);
    filtros->addWidget(gbCat);

    auto* gbVal = new QGroupBox(QStringLiteral("Período de vencimento"));
    auto* gvl = new QHBoxLayout(gbVal);
    dataIni_ = named(new QDateEdit, "data_ini");
    dataFim_ = named(new QDateEdit, "data_fim");
    for (QDateEdit* d : {dataIni_, dataFim_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto* btnValidade = button(QStringLiteral("Pesquisar"), "btnValidade");
    gvl->addWidget(dataIni_);
    gvl->addWidget(dataFim_);
    gvl->addWidget(btnValidade);
    filtros->addWidget(gbVal);
    v->addLayout(filtros);

    auto* acoes = new QHBoxLayout;
    auto* btnAlterar = button(QStringLiteral("Alterar"), "btn_editarProduto");
    auto* btnNovo = button(QStringLiteral("Novo"), "btnNovoCadBusca");
    acoes->addWidget(btnAlterar);
    acoes->addWidget(btnNovo);
    acoes->addStretch();
    v->addLayout(acoes);

    grid_ = named(new QTableView, "DBG_produtos");
    lista_.addField(QStringLiteral("pro_valor_estoque"), [](const QSqlRecord& r) {
        return QVariant(proValorEstoque(r.value("pro_estoque").toDouble(), r.value("pro_custo").toDouble()));
    });
    captions_ = new CaptionProxy(this);
    captions_->setSourceModel(&lista_);
    grid_->setModel(captions_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(grid_);
    grid_->setItemDelegate(new FormatDelegate(grid_));
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(grid_, 1);

    auto* bottom = new QHBoxLayout;
    lblTotalEstoque_ = named(new QLabel(QStringLiteral("Total Estoque: R$ 0,00")), "lblTotalEstoque");
    QFont bf = lblTotalEstoque_->font();
    bf.setBold(true);
    lblTotalEstoque_->setFont(bf);
    bottom->addWidget(lblTotalEstoque_);
    bottom->addStretch();
    auto* btnCritico = button(QStringLiteral("Estoque Critico"), "SpeedButton1");
    auto* btnXml = button(QStringLiteral("Importa XML"), "btnImportaXML");
    auto* btnIpbt = button(QStringLiteral("Atualiza IPBT"), "btnAtualizaIPBT");
    auto* btnRel = button(QStringLiteral("Relatório"), "BitBtn1");
    auto* btnExcluir = button(QStringLiteral("Excluir Produto"), "btn_excluir");
    for (QPushButton* b : {btnCritico, btnXml, btnIpbt, btnRel, btnExcluir})
        bottom->addWidget(b);
    v->addLayout(bottom);

    connect(rgBuscar_, &QButtonGroup::idClicked, this, [this](int id) {
        gbBusca_->setTitle(id == 0 ? QStringLiteral("Digite parte da descrição do produto...")
                                   : QStringLiteral("Digite o código de barras do produto..."));
    });
    connect(btnPesquisar, &QPushButton::clicked, this, &TF_produtos::pesquisar);
    connect(txtBusca_, &QLineEdit::returnPressed, this, &TF_produtos::pesquisar);
    connect(btnValidade, &QPushButton::clicked, this, &TF_produtos::pesquisarValidade);
    connect(btnAlterar, &QPushButton::clicked, this, &TF_produtos::editar);
    connect(grid_, &QTableView::doubleClicked, this, &TF_produtos::editar);
    enterRunsRowAction(grid_, [this] { editar(); });
    connect(btnNovo, &QPushButton::clicked, this, &TF_produtos::novo);
    connect(btnCritico, &QPushButton::clicked, this, &TF_produtos::estoqueCritico);
    connect(btnXml, &QPushButton::clicked, this, &TF_produtos::importaXML);
    connect(btnIpbt, &QPushButton::clicked, this, &TF_produtos::atualizaIPBT);
    connect(btnRel, &QPushButton::clicked, this, &TF_produtos::relatorio);
    connect(btnExcluir, &QPushButton::clicked, this, &TF_produtos::excluir);
    connect(cbConsCategoria_, &QComboBox::currentIndexChanged, this, [this](int i) {
        FCOD_CONS_CATEGORIA = cbConsCategoria_->itemText(i).isEmpty() ? 0 : cbConsCategoria_->itemData(i).toInt();
    });
    cbConsCategoria_->installEventFilter(this);
    return page;
}

QWidget* TF_produtos::montaCadastro()
{
    // The form would ask for more height than a 1366x768 screen leaves, and the
    // pages (and the window) would grow past the screen's foot, the list's buttons
    // with them: it scrolls instead.
    auto* area = named(new QScrollArea, "tab_cadastrar");
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* dados = new QGroupBox(QStringLiteral("Dados do Produto"));
    auto* g = new QGridLayout(dados);

    txtProduto_ = named(new QLineEdit, "txt_produto");
    txtProduto_->setMaxLength(200);
    connect(txtProduto_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = txtProduto_->cursorPosition();
        txtProduto_->setText(t.toUpper());
        txtProduto_->setCursorPosition(pos);
    });
    txtCodBarras_ = named(new ExitLineEdit, "txt_cod_barras");
    txtCodBarras_->setValidator(new QRegularExpressionValidator(kDigits, txtCodBarras_));
    txtCodBarras_->setMaxLength(50);
    txtRef_ = fixedCombo({"UN", "PC", "LT", "KG", "CX"}, "txt_ref", 3);
    txtCusto_ = named(new NumberEdit(2), "txt_custo");
    txtLucroVista_ = named(new NumberEdit(2), "txt_lucro_vista");
    txtPreco_ = named(new NumberEdit(2), "txt_preco");
    txtLucroPrazo_ = named(new NumberEdit(2), "txt_lucro_prazo");
    txtPrazo_ = named(new NumberEdit(2), "txt_prazo");
    txtEstoque_ = named(new NumberEdit(2), "txt_estoque");
    txtEstoqueMinimo_ = named(new QLineEdit, "txt_estoque_minimo");
    txtEstoqueMinimo_->setValidator(new QRegularExpressionValidator(kDigits, txtEstoqueMinimo_));
    txtEstoqueMinimo_->setMaxLength(9);
    dtValidade_ = named(new ZeroDateEdit(produto::dataZero(), [this] { return ctx_.clock.today(); }), "dtValidade");
    dtValidade_->setCalendarPopup(true);
    dtValidade_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtValidade_->setDate(produto::dataZero());
    edtPeso_ = named(new NumberEdit(3), "edt_peso");
    txtCsosn_ = fixedCombo({"102", "300", "400", "500", "900"}, "txt_csosn", 3);
    txtCfop_ = fixedCombo({"5101", "5102", "5120", "5403", "5405"}, "txt_cfop", 4);
    txtCsosn_->setCurrentText(QStringLiteral("102"));
    txtCfop_->setCurrentText(QStringLiteral("5102"));
    txtNcm_ = named(new QLineEdit(QStringLiteral("00000000")), "txt_ncm");
    txtNcm_->setValidator(new QRegularExpressionValidator(kDigits, txtNcm_));
    txtNcm_->setMaxLength(8);
    // IBS/CBS codes; left empty, the company's default applies.
    txtCstIbsCbs_ = named(new QLineEdit, "txt_cst_ibscbs");
    txtCstIbsCbs_->setValidator(new QRegularExpressionValidator(kDigits, txtCstIbsCbs_));
    txtCstIbsCbs_->setMaxLength(3);
    txtCstIbsCbs_->setPlaceholderText(QStringLiteral("padrão da empresa"));
    txtClassTrib_ = named(new QLineEdit, "txt_cclasstrib");
    txtClassTrib_->setValidator(new QRegularExpressionValidator(kDigits, txtClassTrib_));
    txtClassTrib_->setMaxLength(6);
    txtClassTrib_->setPlaceholderText(QStringLiteral("padrão da empresa"));
    // Kept but not shown.
    txtCest_ = named(new QLineEdit(QStringLiteral("0000000")), "txt_cest");
    txtAnp_ = named(new QLineEdit(QStringLiteral("0")), "txt_anp");
    txtAliquota_ = named(new NumberEdit(2), "txt_aliquota");
    txtDesconto_ = named(new NumberEdit(2), "txt_desconto");
    for (QWidget* w : std::initializer_list<QWidget*>{txtCest_, txtAnp_, txtAliquota_, txtDesconto_}) {
        w->setParent(page);
        w->hide();
    }
    cbCategoria_ = named(new QComboBox, "cbCategoria");
    cbCategoria_->setMinimumWidth(160);
    auto* btnCategoria = button(QStringLiteral("..."), "btnCategoria");
    btnCategoria->setMaximumWidth(32);
    auto* btnGerar = button(QStringLiteral("Gerar Cod."), "btn_gerarBarras");
    auto* btnPrazo = button(QStringLiteral("% Prazo"), "btnPorcentagem_prazo");

    auto label = [&](const QString& text, int row, int col) { g->addWidget(new QLabel(text), row, col); };
    label(QStringLiteral("Cod Barras"), 0, 0);
    auto* barras = new QHBoxLayout;
    barras->addWidget(txtCodBarras_, 1);
    barras->addWidget(btnGerar);
    g->addLayout(barras, 1, 0, 1, 2);
    label(QStringLiteral("Descrição "), 0, 2);
    g->addWidget(txtProduto_, 1, 2, 1, 3);
    label(QStringLiteral("UN. Medida"), 0, 5);
    g->addWidget(txtRef_, 1, 5);

    label(QStringLiteral("Preço de Custo"), 2, 0);
    g->addWidget(txtCusto_, 3, 0);
    label(QStringLiteral("% Lucro Vista"), 2, 1);
    g->addWidget(txtLucroVista_, 3, 1);
    label(QStringLiteral("Preço Vista"), 2, 2);
    g->addWidget(txtPreco_, 3, 2);
    label(QStringLiteral("% Lucro Crédito"), 2, 3);
    auto* prazo = new QHBoxLayout;
    prazo->addWidget(txtLucroPrazo_, 1);
    prazo->addWidget(btnPrazo);
    g->addLayout(prazo, 3, 3);
    label(QStringLiteral("Preço Crédito"), 2, 4);
    g->addWidget(txtPrazo_, 3, 4);
    label(QStringLiteral("Peso"), 2, 5);
    g->addWidget(edtPeso_, 3, 5);

    label(QStringLiteral("Estoque"), 4, 0);
    g->addWidget(txtEstoque_, 5, 0);
    label(QStringLiteral("Estoque Mínimo"), 4, 1);
    g->addWidget(txtEstoqueMinimo_, 5, 1);
    label(QStringLiteral("Data de Validade"), 4, 2);
    g->addWidget(dtValidade_, 5, 2);
    label(QStringLiteral("Categoria"), 4, 3);
    auto* cat = new QHBoxLayout;
    cat->addWidget(cbCategoria_, 1);
    cat->addWidget(btnCategoria);
    g->addLayout(cat, 5, 3, 1, 2);

    label(QStringLiteral("CSOSN"), 6, 0);
    g->addWidget(txtCsosn_, 7, 0);
    label(QStringLiteral("CFOP"), 6, 1);
    g->addWidget(txtCfop_, 7, 1);
    label(QStringLiteral("NCM"), 6, 2);
    g->addWidget(txtNcm_, 7, 2);
    label(QStringLiteral("CST IBS/CBS"), 6, 3);
    g->addWidget(txtCstIbsCbs_, 7, 3);
    label(QStringLiteral("cClassTrib"), 6, 4);
    g->addWidget(txtClassTrib_, 7, 4);
    v->addWidget(dados);

    auto* hist = new QGroupBox(QStringLiteral("Histórico do Produto"));
    auto* hl = new QVBoxLayout(hist);
    gridHistorico_ = named(new QTableView, "DBG_historico");
    gridHistorico_->setModel(&historico_.qryHistorico);
    readOnlyGrid(gridHistorico_);
    gridHistorico_->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridHistorico_->setItemDelegate(new FormatDelegate(gridHistorico_));
    gridHistorico_->verticalHeader()->hide();
    gridHistorico_->horizontalHeader()->setStretchLastSection(true);
    hl->addWidget(gridHistorico_);
    v->addWidget(hist, 1);

    auto* acoes = new QHBoxLayout;
    acoes->addStretch();
    btnOk_ = button(QStringLiteral("Salvar (F11)"), "btn_ok");
    btnNovo_ = button(QStringLiteral("Novo (F10)"), "btn_novo");
    auto* btnCancela = button(QStringLiteral("Cancelar"), "btnCancelaCadasrtro");
    acoes->addWidget(btnOk_);
    acoes->addWidget(btnNovo_);
    acoes->addWidget(btnCancela);
    v->addLayout(acoes);

    for (NumberEdit* n : {txtCusto_, txtLucroVista_, txtPreco_, txtLucroPrazo_, txtPrazo_, txtEstoque_, edtPeso_})
        connect(n, &NumberEdit::refused, this, [this](const QString& m) { mostraErro(m); });
    connect(txtLucroVista_, &NumberEdit::exited, this, &TF_produtos::saiLucroVista);
    connect(txtLucroPrazo_, &NumberEdit::exited, this, &TF_produtos::saiLucroPrazo);
    connect(txtPreco_, &NumberEdit::exited, this, &TF_produtos::saiPreco);
    connect(txtPrazo_, &NumberEdit::exited, this, &TF_produtos::saiPreco);
    connect(txtCusto_, &NumberEdit::exited, this, &TF_produtos::saiCusto);
    connect(txtCodBarras_, &ExitLineEdit::exited, this, &TF_produtos::saiCodBarras);
    connect(btnGerar, &QPushButton::clicked, this, &TF_produtos::gerarBarras);
    connect(btnPrazo, &QPushButton::clicked, this, &TF_produtos::porcentagemPrazo);
    connect(btnOk_, &QPushButton::clicked, this, &TF_produtos::salvar);
    connect(btnNovo_, &QPushButton::clicked, this, &TF_produtos::novo);
    connect(btnCancela, &QPushButton::clicked, this, &TF_produtos::cancelar);
    connect(btnCategoria, &QPushButton::clicked, this,
            [this] { ctx_.screens.open(QStringLiteral("frmProdutoCategoria")); });
    // The product gets exactly the category the box shows; blank is none.
    connect(cbCategoria_, &QComboBox::currentIndexChanged, this, [this](int i) {
        FCOD_CATEGORIA = cbCategoria_->itemText(i).isEmpty() ? 0 : cbCategoria_->itemData(i).toInt();
    });
    cbCategoria_->installEventFilter(this);
    area->setWidget(page);
    return area;
}

void TF_produtos::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    dataIni_->setDate(ctx_.clock.today());
    dataFim_->setDate(ctx_.clock.today());
    preencheCategorias(cbConsCategoria_);
    preencheCategorias(cbCategoria_);
    mostraPagina(tabConsultar_);
    txtBusca_->setFocus();
}

bool TF_produtos::eventFilter(QObject* watched, QEvent* event)
{
    // Focus coming back from the combo's own list is not entering it: refilling
    // then would drop the entry just chosen.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (watched == cbConsCategoria_)
            preencheCategorias(cbConsCategoria_);
        else if (watched == cbCategoria_) {
            preencheCategorias(cbCategoria_);
            if (cbCategoria_->count() <= 1
                && ctx_.dialogs.question(QStringLiteral("Nenhuma categoria encontrada, deseja cadastrar agora?"),
                                         QStringLiteral("Confirma")))
                ctx_.screens.open(QStringLiteral("frmProdutoCategoria"));
        }
    } else if (event->type() == QEvent::FocusOut && watched == cbCategoria_) {
        const int i = cbCategoria_->currentIndex();
        FCOD_CATEGORIA = cbCategoria_->itemText(i).isEmpty() ? 0 : cbCategoria_->itemData(i).toInt();
    }
    return QWidget::eventFilter(watched, event);
}

void TF_produtos::preencheCategorias(QComboBox* combo)
{
    try {
        QList<QPair<int, QString>> itens{{0, QString()}};
        itens += store_.categorias();
        // The entry shown stays, even when its category is no longer active.
        const int atual = combo->currentIndex() > 0 ? combo->currentData().toInt() : 0;
        if (atual > 0 && std::none_of(itens.cbegin(), itens.cend(), [&](const auto& c) { return c.first == atual; }))
            itens.append({atual, combo->currentText()});
        bool iguais = combo->count() == itens.size();
        for (int i = 0; iguais && i < itens.size(); ++i)
            iguais = combo->itemData(i).toInt() == itens[i].first && combo->itemText(i) == itens[i].second;
        if (iguais)
            return;
        QSignalBlocker block(combo);
        combo->clear();
        for (const auto& c : itens)
            combo->addItem(c.second, c.first);
        combo->setCurrentIndex(atual > 0 ? combo->findData(atual) : 0);
    } catch (const DbError& e) {
        mostraErro(e.text());
    }
}

void TF_produtos::mostraCategoria(int cod, const QString& nome)
{
    preencheCategorias(cbCategoria_);
    int i = cod > 0 ? cbCategoria_->findData(cod) : 0;
    if (i < 0) { // an inactive category: shown, since it is what stays saved
        cbCategoria_->addItem(nome, cod);
        i = cbCategoria_->count() - 1;
    }
    {
        QSignalBlocker block(cbCategoria_);
        cbCategoria_->setCurrentIndex(i);
    }
    FCOD_CATEGORIA = cod > 0 ? cod : 0;
}

void TF_produtos::mostraPagina(QWidget* page)
{
    page_->setCurrentWidget(page);
}

void TF_produtos::mostraErro(const QString& text)
{
    ctx_.dialogs.message(text, MessageKind::Error);
}

FiltroProdutos TF_produtos::filtroBusca() const
{
    FiltroProdutos f;
    f.tipo = FiltroProdutos::Tipo::Busca;
    f.rgBuscar = rgBuscar_->checkedId();
    f.texto = txtBusca_->text();
    f.categoriaAtiva = !cbConsCategoria_->currentText().isEmpty();
    f.categoria = FCOD_CONS_CATEGORIA;
    return f;
}

void TF_produtos::listarCom(const FiltroProdutos& f, bool avisaVazio)
{
    try {
        lista_.setQuery(store_.listar(f));
        ultimoFiltro_ = f;
        const QList<QPair<QString, QString>> columns = {{"pro_nome", "PRODUTO"},
                                                        {"pro_cfop", "CFOP"},
                                                        {"pro_ncm", "NCM"},
                                                        {"pro_validade", "Validade"},
                                                        {"pro_custo", "R$ Custo"},
                                                        {"pro_preco", "R$ Vista"},
                                                        {"pro_preco_prazo", "R$ Prazo"},
                                                        {"pro_estoque", "Estoque"},
                                                        {"pro_estoque_critico", "Est. minimo"},
                                                        {"pro_valor_estoque", "R$ Estoque"}};
        for (int c = 0; c < lista_.columnCount(); ++c)
            grid_->setColumnHidden(c, true);
        int visual = 0;
        for (const auto& [field, caption] : columns) {
            const int c = lista_.fieldIndex(field);
            if (c < 0)
                continue;
            static_cast<CaptionProxy*>(captions_)->captions.insert(c, caption);
            grid_->setColumnHidden(c, false);
            grid_->horizontalHeader()->moveSection(grid_->horizontalHeader()->visualIndex(c), visual++);
        }
        for (int c = 0; c < lista_.columnCount(); ++c)
            grid_->setColumnWidth(c, 84);
        grid_->setColumnWidth(lista_.fieldIndex(QStringLiteral("pro_nome")), 300);
        grid_->setColumnWidth(lista_.fieldIndex(QStringLiteral("pro_cfop")), 56);
        if (lista_.rowCount() > 0)
            grid_->selectRow(0);
        if (avisaVazio && lista_.rowCount() == 0)
            ctx_.dialogs.message(QStringLiteral("Produto não encontrado"));
    } catch (const DbError& e) {
        mostraErro(e.text());
    }
}

void TF_produtos::totalCom(const FiltroProdutos& f, bool zeraQuandoNulo)
{
    try {
        const auto total = store_.totalEstoque(f);
        if (total)
            lblTotalEstoque_->setText(QStringLiteral("Total Estoque: ") + money::formatMoney(*total));
        else if (zeraQuandoNulo)
            lblTotalEstoque_->setText(QStringLiteral("Total Estoque: R$ 0,00"));
    } catch (const DbError& e) {
        mostraErro(e.text());
    }
}

void TF_produtos::pesquisar()
{
    if (rgBuscar_->checkedId() < 0) {
        ctx_.dialogs.message(QStringLiteral("Escolha o tipo de busca, por nome ou por barras"));
        return;
    }
    const FiltroProdutos f = filtroBusca();
    listarCom(f, true);
    totalCom(f, false);
}

void TF_produtos::estoqueCritico()
{
    listarEstoque(FiltroProdutos::Tipo::Critico);
}

void TF_produtos::estoqueNoMinimo()
{
    listarEstoque(FiltroProdutos::Tipo::NoMinimo);
}

void TF_produtos::listarEstoque(FiltroProdutos::Tipo tipo)
{
    FiltroProdutos f;
    f.tipo = tipo;
    f.categoriaAtiva = !cbConsCategoria_->currentText().isEmpty();
    f.categoria = FCOD_CONS_CATEGORIA;
    listarCom(f, false);
    totalCom(f, false);
}

void TF_produtos::mostrarProduto(int proId)
{
    QString barra;
    try {
        barra = ctx_.dm.first(QStringLiteral("SELECT pro_barra FROM produtos WHERE pro_id = :id"), {{"id", proId}})
                    .value(0)
                    .toString();
    } catch (const DbError& e) {
        mostraErro(e.text());
        return;
    }
    FiltroProdutos f;
    f.rgBuscar = 1;
    f.texto = barra;
    listarCom(f, true);
    for (int row = 0; row < lista_.rowCount(); ++row)
        if (lista_.record(row).value(QStringLiteral("pro_id")).toInt() == proId) {
            grid_->setCurrentIndex(
                captions_->mapFromSource(lista_.index(row, lista_.fieldIndex(QStringLiteral("pro_nome")))));
            editar();
            return;
        }
}

void TF_produtos::pesquisarValidade()
{
    FiltroProdutos f;
    f.tipo = FiltroProdutos::Tipo::Validade;
    f.inicio = dataIni_->date();
    f.fim = dataFim_->date();
    f.categoriaAtiva = !cbConsCategoria_->currentText().isEmpty();
    f.categoria = FCOD_CONS_CATEGORIA;
    listarCom(f, false);
    totalCom(f, true);
}

void TF_produtos::novo()
{
    ACAO = QStringLiteral("INSERRIR");
    editando_ = true;
    historico_.FecharHistorico();
    mostraPagina(tabCadastrar_);
    tabCadastrar_->setEnabled(true);
    txtProduto_->clear();
    txtCodBarras_->clear();
    txtCusto_->setValue(1);
    txtPreco_->setValue(1);
    txtPrazo_->setValue(1);
    txtLucroVista_->setValue(10);
    txtLucroPrazo_->setValue(10);
    txtEstoque_->clear();
    txtEstoqueMinimo_->clear();
    dtValidade_->setDate(produto::dataZero());
    edtPeso_->setValue(0);
    txtNcm_->setText(QStringLiteral("00000000"));
    txtCstIbsCbs_->clear();
    txtClassTrib_->clear();
    txtCest_->setText(QStringLiteral("0000000"));
    txtRef_->setCurrentText(QStringLiteral("UN"));
    mostraCategoria(0, QString());
    btnOk_->setEnabled(true);
    btnNovo_->setEnabled(false);
    txtCodBarras_->setFocus();
}

void TF_produtos::preencheCampos(int row)
{
    const QSqlRecord r = lista_.record(row);
    txtProduto_->setText(r.value("pro_nome").toString());
    txtCodBarras_->setText(r.value("pro_barra").toString());
    txtRef_->setCurrentText(r.value("pro_ref").toString());
    txtCusto_->setValue(r.value("pro_custo").toDouble());
    txtLucroVista_->setValue(r.value("pro_porcentagem").toDouble());
    txtLucroPrazo_->setValue(r.value("pro_porcentagem_prazo").toDouble());
    txtPreco_->setValue(r.value("pro_preco").toDouble());
    txtPrazo_->setValue(r.value("pro_preco_prazo").toDouble());
    txtDesconto_->setValue(r.value("pro_desconto").toDouble());
    txtEstoque_->setValue(r.value("pro_estoque").toDouble());
    const int minimo = r.value("pro_estoque_critico").toInt();
    txtEstoqueMinimo_->setText(minimo == 0 ? QString() : QString::number(minimo));
    const QDate validade = r.value("pro_validade").toDate();
    dtValidade_->setDate(validade.isValid() ? validade : produto::dataZero());
    txtCsosn_->setCurrentText(r.value("pro_csosn").toString());
    txtCfop_->setCurrentText(r.value("pro_cfop").toString());
    txtNcm_->setText(r.value("pro_ncm").toString());
    txtCstIbsCbs_->setText(r.value("pro_cst_ibscbs").toString());
    txtClassTrib_->setText(r.value("pro_cclasstrib").toString());
    txtCest_->setText(r.value("pro_cest").toString());
    txtAnp_->setText(r.value("pro_anp").toString());
    txtAliquota_->setValue(r.value("pro_aliquota").toDouble());
    edtPeso_->setValue(r.value("pro_peso").toDouble());
}

void TF_produtos::editar()
{
    ACAO = QStringLiteral("ALTERAR");
    if (lista_.rowCount() == 0) {
        ctx_.dialogs.message(QStringLiteral("Selecione algum produto antes de editar."));
        return;
    }
    const QModelIndex current = grid_->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    mostraPagina(tabCadastrar_);
    editando_ = true;
    FCOD_PRODUTO = lista_.record(row).value("pro_id").toInt();
    try {
        FCOD_FORNECEDOR = store_.fornecedorDe(FCOD_PRODUTO);
        preencheCampos(row);
        tabCadastrar_->setEnabled(true);
        const auto cat = store_.categoriaDe(FCOD_PRODUTO);
        mostraCategoria(cat.first, cat.second);
        txtProduto_->setFocus();
        QTD_PRODUTO = txtEstoque_->value();
        historico_.ListarHistorico(FCOD_PRODUTO);
        const QStringList captions = {"Usuário", "Data", "NF", "R$ Custo", "R$ Venda", "Fornecedor", "Obs.", "QTD."};
        for (int c = 0; c < captions.size(); ++c)
            historico_.qryHistorico.setHeaderData(c, Qt::Horizontal, captions[c]);
        // Shown as Usuário, Data, QTD., R$ Custo, R$ Venda, NF, Fornecedor, Obs.
        QHeaderView* h = gridHistorico_->horizontalHeader();
        const int order[] = {0, 1, 7, 3, 4, 2, 5, 6};
        for (int visual = 0; visual < 8; ++visual)
            h->moveSection(h->visualIndex(order[visual]), visual);
        gridHistorico_->resizeColumnsToContents();
    } catch (const DbError& e) {
        mostraErro(e.text());
    } catch (const NotANumber& e) {
        mostraErro(e.text());
    }
    btnOk_->setEnabled(true);
    btnNovo_->setEnabled(true);
}

void TF_produtos::recalculaMarkups()
{
    // Both mark-ups from the prices; the prices stay.
    const double custo = txtCusto_->value();
    const double vista = produto::markupDePreco(custo, txtPreco_->value());
    const double prazo = produto::markupDePreco(custo, txtPrazo_->value());
    txtLucroVista_->setValue(vista);
    txtLucroPrazo_->setValue(prazo);
}

void TF_produtos::recusaEVolta(NumberEdit* campo, const QString& mensagem)
{
    ctx_.dialogs.message(mensagem, MessageKind::Warning);
    campo->setValue(0);
    // The field being left while the focus comes back is not the user leaving
    // it: without this, two empty mark-ups would refuse each other forever.
    const QScopedValueRollback<bool> guard(voltando_, true);
    campo->setFocus();
}

void TF_produtos::saiLucroVista()
{
    if (voltando_)
        return;
    try {
        const double pv = txtLucroVista_->value();
        if (pv <= 0) { // zero shows as an empty field: both are refused
            recusaEVolta(txtLucroVista_, QStringLiteral("Digite a porcentagem lucro para o preço a vista"));
            return;
        }
        const double custo = txtCusto_->value();
        txtPreco_->setValue(produto::precoDeMarkup(custo, pv));
        // The credit mark-up follows the cash one.
        txtLucroPrazo_->setValue(pv);
        txtPrazo_->setValue(produto::precoDeMarkup(custo, pv));
    } catch (const std::exception& e) {
        mostraErro(QString::fromStdString(e.what()));
    }
}

void TF_produtos::saiLucroPrazo()
{
    if (voltando_)
        return;
    try {
        const double pp = txtLucroPrazo_->value();
        if (pp <= 0) {
            recusaEVolta(txtLucroPrazo_, QStringLiteral("Digite um percentual de lucro para o preço a prazo"));
            return;
        }
        txtPrazo_->setValue(produto::precoDeMarkup(txtCusto_->value(), pp));
    } catch (const std::exception& e) {
        mostraErro(QString::fromStdString(e.what()));
    }
}

void TF_produtos::saiPreco()
{
    if (voltando_)
        return;
    try {
        recalculaMarkups();
    } catch (const std::exception& e) {
        mostraErro(QString::fromStdString(e.what()));
    }
}

void TF_produtos::saiCusto()
{
    if (voltando_)
        return;
    try {
        if (txtPreco_->value() != 0 && txtPrazo_->value() != 0)
            recalculaMarkups();
    } catch (const std::exception& e) {
        mostraErro(QString::fromStdString(e.what()));
    }
}

void TF_produtos::porcentagemPrazo()
{
    try {
        txtPrazo_->setValue(produto::precoDeMarkup(txtCusto_->value(), txtLucroPrazo_->value()));
    } catch (const std::exception& e) {
        mostraErro(QString::fromStdString(e.what()));
    }
}

void TF_produtos::saiCodBarras()
{
    if (voltando_)
        return;
    // The product being edited holds its own code: only another product's counts.
    const SaidaBarra r =
        store_.saiCodBarras(txtCodBarras_->text(), ACAO == QLatin1String("ALTERAR") ? FCOD_PRODUTO : 0, ctx_.shell);
    if (!r.erro.isEmpty()) {
        mostraErro(r.erro);
        return;
    }
    if (!r.aviso.isEmpty())
        ctx_.dialogs.message(r.aviso, MessageKind::Warning);
    if (r.campos) {
        txtProduto_->setText(r.campos->descricao);
        txtRef_->setCurrentText(r.campos->unidade);
        txtNcm_->setText(r.campos->ncm);
        txtCfop_->setCurrentText(r.campos->cfop);
        txtCsosn_->setCurrentText(r.campos->csosn);
        txtCstIbsCbs_->setText(r.campos->cstIbsCbs);
        txtClassTrib_->setText(r.campos->cClassTrib);
    }
    if (r.foco == SaidaBarra::Foco::Produto)
        txtProduto_->setFocus();
    else if (r.foco == SaidaBarra::Foco::Custo)
        txtCusto_->setFocus();
}

void TF_produtos::gerarBarras()
{
    txtCodBarras_->setText(GeraCodigoBarras(ctx_.clock));
    txtRef_->setFocus();
}

produto::Campos TF_produtos::leCampos()
{
    produto::Campos c;
    c.nome = txtProduto_->text().toUpper();
    c.barra = txtCodBarras_->text();
    c.ref = txtRef_->currentText();
    c.custo = txtCusto_->value();
    c.porcentagem = txtLucroVista_->value();
    c.preco = txtPreco_->value();
    c.porcentagemPrazo = txtLucroPrazo_->value();
    c.precoPrazo = txtPrazo_->value();
    c.estoque = txtEstoque_->value();
    c.estoqueCritico = txtEstoqueMinimo_->text().toInt();
    c.validade = dtValidade_->value();
    c.peso = edtPeso_->value();
    c.csosn = txtCsosn_->currentText().toInt();
    c.cfop = txtCfop_->currentText().toInt();
    c.ncm = txtNcm_->text().isEmpty() ? QStringLiteral("00000000") : txtNcm_->text();
    c.cest = txtCest_->text();
    c.cstIbsCbs = txtCstIbsCbs_->text().trimmed();
    c.cClassTrib = txtClassTrib_->text().trimmed();
    c.anp = txtAnp_->text().toInt();
    c.aliquota = txtAliquota_->value();
    c.desconto = txtDesconto_->value();
    c.codCategoria = FCOD_CATEGORIA;
    c.codFornecedor = FCOD_FORNECEDOR;
    return c;
}

void TF_produtos::salvar()
{
    // F11 saves only what the edit page holds in progress: never an edit
    // abandoned with "Cancelar", nor the last product again from the search page.
    if (!editando_ || page_->currentWidget() != tabCadastrar_)
        return;
    produto::Campos c;
    try {
        c = leCampos();
    } catch (const NotANumber& e) {
        mostraErro(e.text());
        return;
    }
    const bool alterar = ACAO == QLatin1String("ALTERAR");
    // After a refusal or an error the edit stays pending as it was.
    const SaveOutcome r = store_.salvar(c, alterar ? FCOD_PRODUTO : 0, QTD_PRODUTO);
    if (!acceptSaveOutcome(ctx_.dialogs, r, this))
        return;
    editando_ = false;
    if (!alterar) {
        ctx_.dialogs.message(QStringLiteral("Produto cadastrado com sucesso!"));
        if (ctx_.dialogs.question(QStringLiteral("Deseja cadastrar um novo produto?"), QStringLiteral("Confirma"))) {
            novo();
            txtCodBarras_->setFocus();
        } else {
            mostraPagina(tabConsultar_);
            pesquisar();
        }
        return;
    }
    // The list is re-read so it shows what was just written.
    if (ultimoFiltro_) {
        listarCom(*ultimoFiltro_, false);
        totalCom(*ultimoFiltro_, false);
    }
    mostraPagina(tabConsultar_);
}

void TF_produtos::cancelar()
{
    editando_ = false;
    mostraPagina(tabConsultar_);
    btnNovo_->setEnabled(true);
}

void TF_produtos::excluir()
{
    if (!ctx_.dialogs.question(QStringLiteral("Tem certeza que deseja exluir o produto selecionado?"),
                               QStringLiteral("Confirma"))) {
        ctx_.dialogs.message(QStringLiteral("Exclusão cancelada!"));
        return;
    }
    if (lista_.rowCount() == 0)
        return;
    const QModelIndex current = grid_->currentIndex();
    const int id = lista_.record(current.isValid() ? current.row() : 0).value("pro_id").toInt();
    try {
        store_.desativar(id);
    } catch (const DbError& e) {
        mostraErro(e.text());
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Produto excluído com sucesso!"));
    if (rgBuscar_->checkedId() < 0) {
        ctx_.dialogs.message(QStringLiteral("Escolha o tipo de busca, por nome ou por barras"));
        return;
    }
    const FiltroProdutos f = ultimoFiltro_.value_or(filtroBusca());
    listarCom(f, false);
    totalCom(f, false);
}

void TF_produtos::atualizaIPBT()
{
    try {
        ipbt_.ListaProdutosIPBT();
    } catch (const DbError& e) {
        mostraErro(e.text());
        return;
    }
    if (ultimoFiltro_) {
        listarCom(*ultimoFiltro_, false);
        totalCom(*ultimoFiltro_, false);
    }
    if (!ipbt_.MENSSAGEM.isEmpty()) {
        ctx_.dialogs.message(ipbt_.MENSSAGEM);
        ipbt_.MENSSAGEM.clear();
    }
}

void TF_produtos::relatorio()
{
    try {
        print::Report rep;
        rep.loadFromFile(reportTemplate(QStringLiteral("RelProdutos.fr3")));
        rep.setDataSet(QStringLiteral("frxProdutos"), print::ReportData::fromModel(lista_));
        rep.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(ctx_.session.SQL_empresa));
        print::showPreview(rep.prepare(), ctx_.dialogs, this);
    } catch (const print::ReportError& e) {
        mostraErro(e.text());
    }
}

void TF_produtos::importaXML()
{
    if (ctx_.screens.has(QStringLiteral("frmImportaXML")))
        ctx_.screens.open(QStringLiteral("frmImportaXML"));
    else
        ctx_.dialogs.message(
            QStringLiteral("A importação de XML de compras ainda não está disponível nesta instalação."));
}

void TF_produtos::fechar()
{
    editando_ = false;
    lista_.clear();
    if (ctx_.screens.instance(objectName()) == this)
        ctx_.screens.close(objectName());
    else
        close();
}

} // namespace mercalo
