#include "pdv/ui/f_pdv.h"

#include "pdv/ui/sale_list_model.h"

#include "data/access_control.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "pdv/fiscal_sequence_nfce.h"
#include "pdv/sale_closing.h"
#include "pdv/sale_life.h"
#include "pdv/ui/f_pix_cobranca.h"
#include "pdv/ui/payment_screens.h"
#include "pdv/ui/picker_layout.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/documento_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>

namespace mercalo {
namespace {

const QString kAlterarVenda = QStringLiteral("Alterar Venda");
const QString kConsumidor = QStringLiteral("CONSUMIDOR");
const QString kIndisponivel = QStringLiteral("Esta tela não está disponível nesta versão.");
const QString kProdutoNaoEncontrado = QStringLiteral("Produto não encontrado");
const QString kSemCodigo = QStringLiteral("000000000");
// Largest quantity and miscellaneous value one entry accepts; anything above is a slip of the hand.
constexpr double kMaxQuantidade = 100000.0;
constexpr double kMaxDiversos = 1000000.0;

constexpr int ColId = SaleListModel::ColId;
constexpr int ColProduto = SaleListModel::ColProduto;
constexpr int ColQtd = SaleListModel::ColQtd;
constexpr int ColPreco = SaleListModel::ColPreco;
constexpr int ColSubTotal = SaleListModel::ColSubTotal;

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString());
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QWidget* boxWithCaption(const QString& text, QWidget* box, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(caption(text, w));
    l->addWidget(box);
    return w;
}

} // namespace

TF_pdv::TF_pdv(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx), entry_(ctx.dm)
{
    setObjectName(QStringLiteral("F_pdv"));
    setWindowTitle(QStringLiteral("Tela de PDV"));
    buildUi();
    buildActions();
    // Ctrl+A parks the sale: a box entered selects its text instead.
    selectAllOnFocus(this);
    wireSaleActions();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(600);
    connect(Timer1, &QTimer::timeout, this, [this] {
        try {
            ProcedureBuscaProduto();
        } catch (const DbError& e) {
            showError(ctx_.dialogs, e);
        }
    });
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TF_pdv::tickClock);
    Timer2->start();
    tickClock();

    qApp->installEventFilter(this);
    setWindowState(windowState() | Qt::WindowMaximized);
}

TF_pdv::~TF_pdv()
{
    qApp->removeEventFilter(this);
    // The children go after this object's own members: none of their signals
    // (a box losing its focus as it is destroyed) may reach it any more.
    for (QObject* c : findChildren<QObject*>())
        c->blockSignals(true);
}

void TF_pdv::buildUi()
{
    setStyleSheet(QStringLiteral(
        "#panelToolBar { background: #1f2d3a; }"
        "#panelToolBar QLabel { color: white; }"
        "#lbl_caixa { font-size: 22pt; font-weight: bold; }"
        "#Label8 { font-size: 20pt; font-weight: bold; }"
        "#txt_total { font-size: 34pt; font-weight: bold; color: #00e676; background: #111a22; border: none; }"
        "#DBG_lancamento { font-size: 13pt; }"
        "#Panel3 QLineEdit { font-size: 14pt; min-height: 30px; }"
        "#sPanel4 QLineEdit { font-size: 12pt; }"
        "#group_botoes { font-weight: bold; }"
        "#lbl_teclas { background: #e8eef3; padding: 4px; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top bar: operator, till state, total.
    panelToolBar = new QFrame(this);
    panelToolBar->setObjectName(QStringLiteral("panelToolBar"));
    auto* top = new QHBoxLayout(panelToolBar);
    top->setContentsMargins(12, 6, 12, 6);
    lbl_operador = new QLabel(QStringLiteral("Op.: "), panelToolBar);
    lbl_operador->setObjectName(QStringLiteral("lbl_operador"));
    lbl_operador->setToolTip(QStringLiteral("CLIQUE PARA TROCAR DE OPERADOR"));
    lbl_caixa = new QLabel(QStringLiteral("CAIXA LIVRE"), panelToolBar);
    lbl_caixa->setObjectName(QStringLiteral("lbl_caixa"));
    lbl_caixa->setAlignment(Qt::AlignCenter);
    Label8 = new QLabel(QStringLiteral("TOTAL"), panelToolBar);
    Label8->setObjectName(QStringLiteral("Label8"));
    txt_total = new CurrencyEdit(panelToolBar);
    txt_total->setObjectName(QStringLiteral("txt_total"));
    txt_total->setReadOnly(true);
    txt_total->setFocusPolicy(Qt::NoFocus);
    txt_total->setMinimumWidth(320);
    txt_total->setText(money::formatNumber(0, 2));
    cb_oculta_valor = new QCheckBox(panelToolBar);
    cb_oculta_valor->setObjectName(QStringLiteral("cb_oculta_valor"));
    cb_oculta_valor->hide();
    connect(cb_oculta_valor, &QCheckBox::toggled, this, [this](bool on) { txt_total->setVisible(!on); });
    top->addWidget(lbl_operador);
    top->addStretch(1);
    top->addWidget(lbl_caixa);
    top->addStretch(1);
    top->addWidget(Label8);
    top->addWidget(txt_total);
    root->addWidget(panelToolBar);

    panelPDV = new QWidget(this);
    panelPDV->setObjectName(QStringLiteral("panelPDV"));
    auto* body = new QVBoxLayout(panelPDV);
    body->setContentsMargins(8, 8, 8, 4);

    // Item entry.
    Panel3 = new QFrame(panelPDV);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* items = new QHBoxLayout(Panel3);
    items->setContentsMargins(0, 0, 0, 0);
    txt_pro_barras = new QLineEdit(Panel3);
    txt_pro_barras->setObjectName(QStringLiteral("txt_pro_barras"));
    txt_pro_barras->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txt_pro_barras));
    txt_pro_barras->setProperty("mercaloOwnEnter", true);
    connect(txt_pro_barras, &QLineEdit::textChanged, this, &TF_pdv::barrasChanged);
    connect(txt_pro_barras, &QLineEdit::returnPressed, this, [this] {
        if (txt_pro_barras->text().size() >= 16) {
            barrasChanged();
            return;
        }
        Timer1->stop();
        try {
            ProcedureBuscaProduto();
        } catch (const DbError& e) {
            showError(ctx_.dialogs, e);
        }
    });
    txt_pro_nome = new QLineEdit(Panel3);
    txt_pro_nome->setObjectName(QStringLiteral("txt_pro_nome"));
    forceUpper(txt_pro_nome);
    txt_pro_qtd = new QLineEdit(QStringLiteral("1"), Panel3);
    txt_pro_qtd->setObjectName(QStringLiteral("txt_pro_qtd"));
    txt_pro_qtd->setAlignment(Qt::AlignCenter);
    txt_pro_qtd->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), txt_pro_qtd));
    txt_pro_qtd->setProperty("mercaloOwnEnter", true);
    connect(txt_pro_qtd, &QLineEdit::returnPressed, this, [this] { txt_pro_barras->setFocus(); });
    txt_valor_diversos = new CurrencyEdit(Panel3);
    txt_valor_diversos->setObjectName(QStringLiteral("txt_valor_diversos"));
    txt_valor_diversos->setValue(0);
    txt_valor_diversos->setProperty("mercaloOwnEnter", true);
    connect(txt_valor_diversos, &QLineEdit::editingFinished, this, &TF_pdv::diversosEntered);
    connect(txt_valor_diversos, &QLineEdit::returnPressed, this, [this] { txt_pro_barras->setFocus(); });
    cb_crediario = new QCheckBox(QStringLiteral("R$ Prazo"), Panel3);
    cb_crediario->setObjectName(QStringLiteral("cb_crediario"));
    connect(cb_crediario, &QCheckBox::toggled, this, &TF_pdv::setCrediario);
    cb_digitar = new QCheckBox(QStringLiteral("Digitar"), Panel3);
    cb_digitar->setObjectName(QStringLiteral("cb_digitar"));
    connect(cb_digitar, &QCheckBox::clicked, this, [this] { txt_pro_barras->setFocus(); });
    txt_formaPag1 = new QLineEdit(QStringLiteral("DINHEIRO"), Panel3);
    txt_formaPag1->setObjectName(QStringLiteral("txt_formaPag1"));
    txt_formaPag1->hide();
    txt_total_prazo = new QLineEdit(Panel3);
    txt_total_prazo->setObjectName(QStringLiteral("txt_total_prazo"));
    txt_total_prazo->hide();
    items->addWidget(boxWithCaption(QStringLiteral("COD. Barras (F4)"), txt_pro_barras, Panel3), 3);
    items->addWidget(boxWithCaption(QStringLiteral("Buscar Produto (F2)"), txt_pro_nome, Panel3), 4);
    items->addWidget(boxWithCaption(QStringLiteral("QTD (F5)"), txt_pro_qtd, Panel3), 1);
    items->addWidget(boxWithCaption(QStringLiteral("R$ Diversos (F6)"), txt_valor_diversos, Panel3), 2);
    auto* checks = new QVBoxLayout;
    checks->addWidget(cb_crediario);
    checks->addWidget(cb_digitar);
    items->addLayout(checks);
    body->addWidget(Panel3);

    auto* middle = new QHBoxLayout;
    // Item list.
    model_ = new SaleListModel(this);
    DBG_lancamento = new QTableView(panelPDV);
    DBG_lancamento->setObjectName(QStringLiteral("DBG_lancamento"));
    DBG_lancamento->setModel(model_);
    DBG_lancamento->setColumnHidden(ColId, true);
    DBG_lancamento->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBG_lancamento->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(DBG_lancamento);
    DBG_lancamento->setAlternatingRowColors(true);
    DBG_lancamento->verticalHeader()->hide();
    DBG_lancamento->horizontalHeader()->setSectionResizeMode(ColProduto, QHeaderView::Stretch);
    DBG_lancamento->horizontalHeader()->setSectionsClickable(true);
    DBG_lancamento->setColumnWidth(ColQtd, 110);
    DBG_lancamento->setColumnWidth(ColPreco, 140);
    DBG_lancamento->setColumnWidth(ColSubTotal, 160);
    connect(DBG_lancamento->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        FColumn = c;
        ProcedureUpdateListagem();
    });
    connect(DBG_lancamento, &QTableView::doubleClicked, this, [this] {
        if (ctx_.session.PERFIL.duploCliqueAtualizaLista)
            ProcedureUpdateListagem();
    });
    middle->addWidget(DBG_lancamento, 3);

    auto* right = new QVBoxLayout;
    // Customer.
    sPanel4 = new QFrame(panelPDV);
    sPanel4->setObjectName(QStringLiteral("sPanel4"));
    sPanel4->setFrameShape(QFrame::StyledPanel);
    auto* cli = new QGridLayout(sPanel4);
    txt_cli_cod = new QLineEdit(sPanel4);
    txt_cli_cod->setObjectName(QStringLiteral("txt_cli_cod"));
    forceUpper(txt_cli_cod);
    connect(txt_cli_cod, &QLineEdit::editingFinished, this, &TF_pdv::BuscaCliente);
    txt_cli_nome = new QLineEdit(sPanel4);
    txt_cli_nome->setObjectName(QStringLiteral("txt_cli_nome"));
    btn_aguardar = new QPushButton(QStringLiteral("Aguardar (Ctrl+A)"), sPanel4);
    btn_aguardar->setObjectName(QStringLiteral("btn_aguardar"));
    connect(btn_aguardar, &QPushButton::clicked, this, &TF_pdv::keyAguardar);
    btn_cliente = new QPushButton(QStringLiteral("Cad. Cliente"), sPanel4);
    btn_cliente->setObjectName(QStringLiteral("btn_cliente"));
    connect(btn_cliente, &QPushButton::clicked, this, [this] { openRegister(QStringLiteral("F_clientes")); });
    btn_produto = new QPushButton(QStringLiteral("Cad. Produtos"), sPanel4);
    btn_produto->setObjectName(QStringLiteral("btn_produto"));
    connect(btn_produto, &QPushButton::clicked, this, [this] { openRegister(QStringLiteral("F_produtos")); });
    btn_impressao = new QPushButton(QStringLiteral("Orçamento"), sPanel4);
    btn_impressao->setObjectName(QStringLiteral("btn_impressao"));
    connect(btn_impressao, &QPushButton::clicked, this, &TF_pdv::indisponivel);
    btn_venda_iniciar = new QPushButton(QStringLiteral("Iniciar Venda"), sPanel4);
    btn_venda_iniciar->setObjectName(QStringLiteral("btn_venda_iniciar"));
    btn_venda_iniciar->hide();
    connect(btn_venda_iniciar, &QPushButton::clicked, this, [this] {
        if (txt_cli_cod->text().isEmpty() && txt_cli_nome->text().isEmpty()) {
            ctx_.dialogs.message(QStringLiteral("Para iniciar uma venda, precisa selecionar um cliente"));
            return;
        }
        ProcedureIniciarVenda();
    });
    btn_vendas_abertas = new QPushButton(sPanel4);
    btn_vendas_abertas->setObjectName(QStringLiteral("btn_vendas_abertas"));
    btn_vendas_abertas->hide();
    connect(btn_vendas_abertas, &QPushButton::clicked, this, &TF_pdv::VerificaCrediario);
    cli->addWidget(boxWithCaption(QStringLiteral("Comanda (Ctrl+C)"), txt_cli_cod, sPanel4), 0, 0);
    cli->addWidget(boxWithCaption(QStringLiteral("Buscar Cliente(F3)"), txt_cli_nome, sPanel4), 0, 1);
    cli->setColumnStretch(1, 3);
    cli->addWidget(btn_aguardar, 1, 0);
    cli->addWidget(btn_impressao, 1, 1);
    cli->addWidget(btn_cliente, 2, 0);
    cli->addWidget(btn_produto, 2, 1);
    right->addWidget(sPanel4);

    // Payment.
    group_botoes = new QGroupBox(QStringLiteral("FORMAS DE PAGAMENTO"), panelPDV);
    group_botoes->setObjectName(QStringLiteral("group_botoes"));
    auto* pay = new QGridLayout(group_botoes);
    auto money = [this](const char* name) {
        auto* e = new CurrencyEdit(group_botoes);
        e->setObjectName(QString::fromLatin1(name));
        e->setValue(0);
        return e;
    };
    txt_dinheiro = money("txt_dinheiro");
    txt_debito = money("txt_debito");
    txt_credito = money("txt_credito");
    txt_crediario = money("txt_crediario");
    txt_pix = money("txt_pix");
    txt_troco = money("txt_troco");
    txt_troco->setReadOnly(true);
    txt_troco->setText(money::formatNumber(0, 2));
    lbl_troco = new QLabel(QStringLiteral("VALOR RESTANTE"), group_botoes);
    lbl_troco->setObjectName(QStringLiteral("lbl_troco"));
    QFont bold = lbl_troco->font();
    bold.setBold(true);
    lbl_troco->setFont(bold);
    pay->addWidget(boxWithCaption(QStringLiteral("DINHEIRO (F7)"), txt_dinheiro, group_botoes), 0, 0);
    pay->addWidget(boxWithCaption(QStringLiteral("CARTÃO DÉBITO (F8)"), txt_debito, group_botoes), 0, 1);
    pay->addWidget(boxWithCaption(QStringLiteral("CARTÃO CRÉDITO (F9)"), txt_credito, group_botoes), 1, 0);
    pay->addWidget(boxWithCaption(QStringLiteral("CREDIÁRIO (F11)"), txt_crediario, group_botoes), 1, 1);
    pay->addWidget(boxWithCaption(QStringLiteral("PIX (Ctrl+P)"), txt_pix, group_botoes), 2, 0);
    auto* trocoBox = new QWidget(group_botoes);
    auto* tl = new QVBoxLayout(trocoBox);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    tl->addWidget(lbl_troco);
    tl->addWidget(txt_troco);
    pay->addWidget(trocoBox, 2, 1);
    rg_Recibo = new QGroupBox(QStringLiteral("Recibo de venda?"), group_botoes);
    rg_Recibo->setObjectName(QStringLiteral("rg_Recibo"));
    auto* rl = new QHBoxLayout(rg_Recibo);
    reciboGroup_ = new QButtonGroup(rg_Recibo);
    const QStringList recibos{QStringLiteral("Visualizar"), QStringLiteral("Imprimir"), QStringLiteral("Não"),
                              QStringLiteral("Reduzido")};
    for (int i = 0; i < recibos.size(); ++i) {
        auto* r = new QRadioButton(recibos[i], rg_Recibo);
        r->setObjectName(QStringLiteral("rg_Recibo_%1").arg(i));
        reciboGroup_->addButton(r, i);
        rl->addWidget(r);
    }
    reciboGroup_->button(0)->setChecked(true);
    pay->addWidget(rg_Recibo, 3, 0, 1, 2);
    btn_venda_fechar = new QPushButton(QStringLiteral("Fechar Venda (F10)"), group_botoes);
    btn_venda_fechar->setObjectName(QStringLiteral("btn_venda_fechar"));
    btn_venda_fechar->setMinimumHeight(44);
    connect(btn_venda_fechar, &QPushButton::clicked, this, &TF_pdv::keyFecharVenda);
    pay->addWidget(btn_venda_fechar, 4, 0, 1, 2);
    right->addWidget(group_botoes);
    right->addStretch(1);
    middle->addLayout(right, 2);
    body->addLayout(middle, 1);

    // Bottom row.
    panel_pdv_baixo = new QFrame(panelPDV);
    panel_pdv_baixo->setObjectName(QStringLiteral("panel_pdv_baixo"));
    auto* bottom = new QHBoxLayout(panel_pdv_baixo);
    bottom->setContentsMargins(0, 4, 0, 0);
    btn_item_remove = new QPushButton(QStringLiteral("Remover Item"), panel_pdv_baixo);
    btn_item_remove->setObjectName(QStringLiteral("btn_item_remove"));
    connect(btn_item_remove, &QPushButton::clicked, this, &TF_pdv::indisponivel);
    btn_venda_cancelar = new QPushButton(QStringLiteral("Cancelar Venda"), panel_pdv_baixo);
    btn_venda_cancelar->setObjectName(QStringLiteral("btn_venda_cancelar"));
    connect(btn_venda_cancelar, &QPushButton::clicked, this, &TF_pdv::indisponivel);
    btn_div_pagamento = new QPushButton(QStringLiteral("Dividir PAG."), panel_pdv_baixo);
    btn_div_pagamento->setObjectName(QStringLiteral("btn_div_pagamento"));
    connect(btn_div_pagamento, &QPushButton::clicked, this, &TF_pdv::indisponivel);
    Label10 = new QLabel(QStringLiteral("CPF/CNPJ"), panel_pdv_baixo);
    Label10->setObjectName(QStringLiteral("Label10"));
    txt_cpf = new QLineEdit(panel_pdv_baixo);
    txt_cpf->setObjectName(QStringLiteral("txt_cpf"));
    txt_cpf->setMaxLength(18); // a CNPJ with its mask: "12.ABC.345/01DE-35"
    aceitaDocumento(txt_cpf);
    txt_cpf->setMaximumWidth(180);
    cbEmitiNota = new QCheckBox(QStringLiteral("Emitir Nota"), panel_pdv_baixo);
    cbEmitiNota->setObjectName(QStringLiteral("cbEmitiNota"));
    connect(cbEmitiNota, &QCheckBox::toggled, this, &TF_pdv::setEmitirNota);
    lbl_data = new QLabel(panel_pdv_baixo);
    lbl_data->setObjectName(QStringLiteral("lbl_data"));
    lbl_forma = new QLabel(panel_pdv_baixo);
    lbl_forma->setObjectName(QStringLiteral("lbl_forma"));
    lbl_forma->hide();
    bottom->addWidget(btn_item_remove);
    bottom->addWidget(btn_venda_cancelar);
    bottom->addWidget(btn_div_pagamento);
    bottom->addSpacing(16);
    bottom->addWidget(Label10);
    bottom->addWidget(txt_cpf);
    bottom->addWidget(cbEmitiNota);
    bottom->addStretch(1);
    bottom->addWidget(lbl_data);
    body->addWidget(panel_pdv_baixo);
    root->addWidget(panelPDV, 1);

    lbl_teclas = new QLabel(this);
    lbl_teclas->setObjectName(QStringLiteral("lbl_teclas"));
    lbl_teclas->setWordWrap(true);
    root->addWidget(lbl_teclas);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusEmpresa_ = new QLabel(StatusBar1);
    statusVersao_ = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusEmpresa_, 1);
    StatusBar1->addWidget(statusVersao_, 1);
    // Which server (which cluster node) this counter sells through.
    auto* servidor = new QLabel(StatusBar1);
    servidor->setObjectName(QStringLiteral("lbl_servidor"));
    StatusBar1->addWidget(servidor, 1);
    root->addWidget(StatusBar1);

    // No sale yet: the entry controls wait for the start of one.
    for (QWidget* w : {static_cast<QWidget*>(txt_pro_barras), static_cast<QWidget*>(txt_pro_nome),
                       static_cast<QWidget*>(txt_pro_qtd), static_cast<QWidget*>(DBG_lancamento),
                       static_cast<QWidget*>(group_botoes), static_cast<QWidget*>(btn_item_remove),
                       static_cast<QWidget*>(btn_venda_cancelar)})
        w->setEnabled(false);
}

void TF_pdv::buildActions()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const struct {
        const char* name;
        const char* text;
        int key;
        void (TF_pdv::*handler)();
        const char* legend;
    } entries[] = {
        {"Desconto", "Desconto", Qt::Key_F1, &TF_pdv::keyDesconto, "Desconto"},
        {"BuscarProduto", "Buscar Produto", Qt::Key_F2, &TF_pdv::keyBuscarProduto, "Produto"},
        {"BuscarCliente", "Buscar Cliente", Qt::Key_F3, &TF_pdv::keyBuscarCliente, "Cliente"},
        {"BuscarCodBarras", "Buscar Cod. Barras", Qt::Key_F4, &TF_pdv::keyBuscarCodBarras, "Cód. Barras"},
        {"AlterarQTD", "Alterar QTD.", Qt::Key_F5, &TF_pdv::keyAlterarQtd, "QTD"},
        {"Diveros", "Diveros", Qt::Key_F6, &TF_pdv::keyDiversos, "Diversos"},
        {"Dinheiro", "Dinheiro.", Qt::Key_F7, &TF_pdv::keyDinheiro, "Dinheiro"},
        {"CartaoDebito", "Cartão Débito", Qt::Key_F8, &TF_pdv::keyDebito, "Débito"},
        {"CartaoCredito", "Cartão Crédito", Qt::Key_F9, &TF_pdv::keyCredito, "Crédito"},
        {"FecharVenda", "Fechar Venda", Qt::Key_F10, &TF_pdv::keyFecharVenda, "Fechar Venda"},
        {"Crediario", "Crediario", Qt::Key_F11, &TF_pdv::keyCrediario, "Crediário"},
        {"AbrirGaveta", "Abrir Gaveta", Qt::Key_F12, &TF_pdv::keyAbrirGaveta, "Gaveta"},
        {"Aguardar", "Aguardar", int(Qt::ControlModifier) | int(Qt::Key_A), &TF_pdv::keyAguardar, "Aguardar"},
        {"BuscarCodCliente", "Buscar Cod. Cliente", int(Qt::ControlModifier) | int(Qt::Key_C),
         &TF_pdv::keyBuscarCodCliente, "Comanda"},
        {"PIX", "PIX", int(Qt::ControlModifier) | int(Qt::Key_P), &TF_pdv::keyPix, "PIX"},
    };
    QStringList legend;
    for (const auto& e : entries) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(e.text));
        a->setObjectName(QString::fromLatin1(e.name));
        const QKeySequence seq(e.key);
        a->setShortcut(seq);
        // The screen dispatches its keys itself (see eventFilter), wherever the focus is.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, e.handler);
        keyActions_.insert(e.key, a);
        legend << legendEntry(seq, QString::fromUtf8(e.legend));
    }
    // The buttons without a key of the menu; their captions stay as they are.
    const struct {
        QAbstractButton* button;
        int key;
        const char* legend;
    } buttons[] = {
        {btn_item_remove, int(Qt::AltModifier) | int(Qt::Key_R), "Remover Item"},
        {btn_venda_cancelar, int(Qt::AltModifier) | int(Qt::Key_C), "Cancelar Venda"},
        {btn_div_pagamento, int(Qt::AltModifier) | int(Qt::Key_D), "Dividir PAG."},
        {btn_impressao, int(Qt::AltModifier) | int(Qt::Key_O), "Orçamento"},
        {btn_cliente, int(Qt::AltModifier) | int(Qt::Key_L), "Cad. Cliente"},
        {btn_produto, int(Qt::AltModifier) | int(Qt::Key_U), "Cad. Produtos"},
        {cbEmitiNota, int(Qt::AltModifier) | int(Qt::Key_N), "Emitir Nota"},
    };
    for (const auto& b : buttons) {
        const QKeySequence seq(b.key);
        giveKey(b.button, seq);
        legend << legendEntry(seq, QString::fromUtf8(b.legend));
    }
    legend << legendEntry(QKeySequence(Qt::Key_Escape), QStringLiteral("Sair"));
    // Breaks only between entries, never inside one.
    lbl_teclas->setText(legend.join(QStringLiteral(" &nbsp;│ ")));
}

QString TF_pdv::legendEntry(const QKeySequence& key, const QString& text)
{
    QString t = QStringLiteral("<b>%1</b> %2").arg(key.toString(QKeySequence::NativeText), text.toHtmlEscaped());
    return t.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
}

// ---------------------------------------------------------------- opening and closing

void TF_pdv::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // Runs once the opener has finished, so a screen opened for alteration
    // has its ACAO set before the opening decides whether to start a sale.
    QMetaObject::invokeMethod(this, &TF_pdv::formShow, Qt::QueuedConnection);
}

void TF_pdv::formShow()
{
    // Pix received while no counter was waiting (a restart, a late payment) are told first.
    conciliarPix(ctx_, this);
    if (ACAO != kAlterarVenda && TOTAL_PEDIDO == 0) {
        lbl_operador->setText(QStringLiteral("Op.: ") + ctx_.session.USUARIO_NOME);
        VendaAutomatica();
    }
    tickClock();
    if (ctx_.session.PERFIL.semDesconto)
        keyActions_.value(Qt::Key_F1)->setEnabled(false);
    if (ctx_.session.PERFIL.semDiversos)
        txt_valor_diversos->setEnabled(false);
    panelCodigoAlteracao->hide();
    if (ACAO != kAlterarVenda)
        VT_ESTOQUE = QStringLiteral("N");
    LerIni();
    statusEmpresa_->setText(QStringLiteral("Empresa: ") + ctx_.session.EMPRESA);
    statusVersao_->setText(QStringLiteral("Versão do Sistema: ") + ctx_.session.VERSAO);
}

void TF_pdv::closeEvent(QCloseEvent* e)
{
    QString iniError;
    if (!GerarIni(&iniError))
        ctx_.dialogs.message(iniError, MessageKind::Error);
    bool temItens = false;
    if (!CODIGO_VENDA.isEmpty()) {
        try {
            temItens = !entry_.listar(CODIGO_VENDA).rows.empty();
        } catch (const DbError& err) {
            ctx_.dialogs.message(QStringLiteral("Erro ao listar itens da venda: ") + err.text(), MessageKind::Error);
            e->ignore();
            return;
        }
        if (temItens)
            ProcedureUpdateListagem();
    }
    if (temItens) {
        ctx_.dialogs.message(QStringLiteral("Precisa clicar em aguardar, fechar ou cancelar a venda antes de sair!"));
        e->ignore();
        return;
    }
    try {
        if (!CODIGO_VENDA.isEmpty())
            entry_.excluirCabecalhoVazio(CODIGO_VENDA);
        pdv::releaseAll(ctx_.dm, entry_.counter());
    } catch (const DbError& err) {
        ctx_.dialogs.message(err.text(), MessageKind::Error);
    }
    CODIGO_VENDA.clear();
    Timer1->stop();
    Timer2->stop();
    closing_ = true;
    QWidget::closeEvent(e);
}

// ---------------------------------------------------------------- settings

void TF_pdv::LerIni()
{
    const pdv::ConfPDV c = pdv::ConfPDV::LerIni(ctx_.dm.settingsDir());
    cbEmitiNota->setChecked(c.imprimiNota);
    cb_oculta_valor->setChecked(c.ocultaValor);
    cb_digitar->setChecked(c.digitarCodigo);
    setReciboIndex(c.impRecibo);
    cb_crediario->setChecked(c.valorCrediario);
    gaveta_.ler(ctx_.dm.settingsDir());
}

bool TF_pdv::GerarIni(QString* error)
{
    pdv::ConfPDV c;
    c.imprimiNota = cbEmitiNota->isChecked();
    c.ocultaValor = cb_oculta_valor->isChecked();
    c.digitarCodigo = cb_digitar->isChecked();
    c.impRecibo = reciboIndex();
    c.valorCrediario = cb_crediario->isChecked();
    return c.GerarIni(ctx_.dm.settingsDir(), error);
}

int TF_pdv::reciboIndex() const
{
    return std::max(0, reciboGroup_->checkedId());
}

void TF_pdv::setReciboIndex(int i)
{
    if (QAbstractButton* b = reciboGroup_->button(i))
        b->setChecked(true);
}

void TF_pdv::setCrediario(bool on)
{
    txt_formaPag1->setText(on ? QStringLiteral("CREDIARIO") : QStringLiteral("DINHEIRO"));
}

void TF_pdv::setEmitirNota(bool on)
{
    if (!on)
        return;
    if (!ctx_.session.SQL_empresa.value(QStringLiteral("sat_ativo")).toBool()
        && !pdv::empresaEmiteNfce(ctx_.dm, ctx_.session.COD_EMPRESA)) {
        ctx_.dialogs.message(QStringLiteral("Você não possui equipamento configurado para emissão de NFCe."));
        cbEmitiNota->setChecked(false);
    }
}

// ---------------------------------------------------------------- starting a sale

void TF_pdv::VendaAutomatica()
{
    if (automaticPending_)
        return;
    automaticPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            automaticPending_ = false;
            if (closing_)
                return;
            try {
                runVendaAutomatica();
            } catch (const DbError& e) {
                showError(ctx_.dialogs, e);
            }
        },
        Qt::QueuedConnection);
}

void TF_pdv::runVendaAutomatica()
{
    const QSqlRecord c = entry_.consumidor(ctx_.session.COD_EMPRESA);
    if (c.isEmpty())
        return;
    clienteId_ = c.value(QStringLiteral("cli_id")).toInt();
    clienteNome_ = c.value(QStringLiteral("cli_nome")).toString();
    txt_cli_cod->setText(QString::number(clienteId_));
    txt_cli_nome->setText(clienteNome_);
    btn_venda_iniciar->click();
    btn_vendas_abertas->click();
    for (CurrencyEdit* e : {txt_dinheiro, txt_debito, txt_credito, txt_crediario, txt_pix})
        e->setValue(0);
    lbl_troco->setText(QStringLiteral("VALOR RESTANTE"));
    txt_troco->setText(money::formatNumber(0, 2));
    txt_pro_barras->setFocus();
}

void TF_pdv::ProcedureLiberaCampos()
{
    for (QWidget* w : {static_cast<QWidget*>(txt_pro_barras), static_cast<QWidget*>(txt_pro_nome),
                       static_cast<QWidget*>(txt_pro_qtd), static_cast<QWidget*>(DBG_lancamento),
                       static_cast<QWidget*>(group_botoes), static_cast<QWidget*>(btn_item_remove),
                       static_cast<QWidget*>(btn_venda_cancelar)})
        w->setEnabled(true);
}

void TF_pdv::ProcedureIniciarVenda()
{
    ProcedureLiberaCampos();
    try {
        CODIGO_VENDA = entry_.iniciarVenda(CODIGO_VENDA, ctx_.clock.now(), clienteId_, ctx_.session.COD_USUARIO);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    setWindowTitle(QStringLiteral("Tela de PDV - Venda ") + CODIGO_VENDA);
    ProcedureUpdateListagem();
    txt_pro_barras->setFocus();
}

void TF_pdv::AlterarVenda(const QString& codigo, int cliente, bool fechada)
{
    // The sale is claimed for this counter first: another counter may hold it.
    try {
        pdv::claimSale(ctx_.dm, codigo, entry_.counter());
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
        return;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (CODIGO_VENDA != codigo) {
        try {
            pdv::releaseSale(ctx_.dm, CODIGO_VENDA, entry_.counter());
        } catch (const DbError&) {
            // Released when the screen closes.
        }
    }
    Q_UNUSED(fechada); // the items' own records tell whether stock was taken
    ACAO = kAlterarVenda;
    ProcedureLiberaCampos();
    txt_cli_cod->setText(QString::number(cliente));
    try {
        if (const auto c = entry_.cliente(txt_cli_cod->text(), ctx_.session.COD_EMPRESA)) {
            clienteId_ = cliente;
            clienteNome_ = c->value(QStringLiteral("cli_nome")).toString();
            txt_cli_nome->setText(clienteNome_);
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    CODIGO_VENDA = codigo;
    setWindowTitle(QStringLiteral("Tela de PDV - Venda ") + CODIGO_VENDA);
    ProcedureUpdateListagem();
    setCaixaLivre(model_->rowCount() == 0);
    txt_pro_barras->setFocus();
}

// ---------------------------------------------------------------- barcode and items

void TF_pdv::barrasChanged()
{
    if (txt_pro_barras->text().size() >= 16) {
        Timer1->stop();
        ctx_.dialogs.message(QStringLiteral("Código de barras inválido."));
        txt_pro_barras->setFocus();
        return;
    }
    if (!txt_pro_barras->text().isEmpty() && !Timer1->isActive())
        Timer1->start();
}

bool TF_pdv::readQuantidade(double* qtd)
{
    bool ok = false;
    const double q = money::parseQuantity(txt_pro_qtd->text(), &ok);
    if (ok && q > 0 && q <= kMaxQuantidade && std::isfinite(q)) {
        *qtd = q;
        return true;
    }
    ctx_.dialogs.message(QStringLiteral("Quantidade inválida: ") + txt_pro_qtd->text());
    resetEntrada();
    return false;
}

void TF_pdv::resetEntrada()
{
    Timer1->stop();
    const QSignalBlocker block(txt_pro_barras);
    txt_pro_barras->clear();
    txt_pro_nome->clear();
    txt_pro_qtd->setText(QStringLiteral("1"));
    txt_pro_barras->setFocus();
}

void TF_pdv::ProcedureBuscaProduto()
{
    QString barras = txt_pro_barras->text();
    if (barras.isEmpty()) {
        Timer1->stop();
        return;
    }
    if (txt_pro_qtd->text().trimmed().isEmpty())
        txt_pro_qtd->setText(QStringLiteral("1"));
    const pdv::LabelProfile profile = ctx_.session.PERFIL.etiquetaPesada;
    const auto label = pdv::splitLabel(profile, barras);
    if (label) {
        txt_pro_qtd->setText(label->valueText);
        const QSignalBlocker block(txt_pro_barras);
        txt_pro_barras->setText(label->code);
        barras = label->code;
    }

    std::vector<pdv::Produto> found;
    if (cb_digitar->isChecked()) {
        Timer1->stop();
        if (barras.size() >= 16) {
            ctx_.dialogs.message(QStringLiteral("Código de barras inválido."));
            return;
        }
        found = entry_.buscaProduto(barras, ctx_.session.COD_EMPRESA);
        if (found.size() != 1)
            return;
        double qtd = 0;
        if (!readQuantidade(&qtd))
            return;
        addProduto(found.front(), qtd);
        return;
    }

    if (barras.size() <= 4) {
        Timer1->stop();
        return;
    }
    // One search per pause: no tick may run again while a message is open.
    Timer1->stop();
    found = entry_.buscaProduto(barras, ctx_.session.COD_EMPRESA);
    if (found.size() != 1) {
        ctx_.dialogs.message(kProdutoNaoEncontrado);
        resetEntrada();
        return;
    }
    const pdv::Produto& p = found.front();
    double qtd = 0;
    if (label) {
        bool ok = false;
        const double valor = money::parseNumber(label->valueText, &ok);
        qtd = ok && p.preco > 0 ? pdv::labelQuantity(profile, valor, p.preco) : 0;
        if (!(qtd > 0 && qtd <= kMaxQuantidade && std::isfinite(qtd))) {
            ctx_.dialogs.message(QStringLiteral("Quantidade inválida: ") + label->valueText);
            resetEntrada();
            return;
        }
    } else if (!readQuantidade(&qtd)) {
        return;
    }
    addProduto(p, qtd);
}

void TF_pdv::addProduto(const pdv::Produto& p, double qtd)
{
    if (txt_pro_barras->text().isEmpty()) {
        txt_pro_barras->setFocus();
        return;
    }
    if (!temVenda()) {
        resetEntrada();
        return;
    }
    try {
        entry_.adicionarItem(CODIGO_VENDA, p, qtd, cb_crediario->isChecked(), ctx_.session.COD_USUARIO);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao inserir item: "));
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
    }
    afterItem();
}

void TF_pdv::afterItem()
{
    txt_pro_qtd->setText(QStringLiteral("1"));
    setCaixaLivre(false);
    ProcedureUpdateListagem();
    {
        const QSignalBlocker block(txt_pro_barras);
        txt_pro_barras->clear();
    }
    txt_pro_nome->clear();
    txt_pro_barras->setFocus();
    cb_digitar->setChecked(false);
}

void TF_pdv::diversosEntered()
{
    // Only a value the operator typed counts; passing through the box does not.
    if (!txt_valor_diversos->isModified())
        return;
    txt_valor_diversos->setModified(false);
    bool ok = false;
    const double valor = money::parseNumber(txt_valor_diversos->text(), &ok);
    const bool aceitaZero = ctx_.session.PERFIL.diversosAceitaZero;
    // A negative or absurd amount is never billed, whatever the shop.
    const bool valido = ok && std::isfinite(valor) && valor <= kMaxDiversos && (aceitaZero ? valor >= 0 : valor > 0);
    if (!valido) {
        ctx_.dialogs.message(QStringLiteral("Digite um valor válido para produtos diversos!!"));
        txt_valor_diversos->setValue(0);
        txt_pro_barras->setFocus();
        return;
    }
    if (!temVenda()) {
        txt_valor_diversos->setValue(0);
        return;
    }
    std::optional<pdv::Produto> p;
    try {
        p = entry_.produtoDiversos(ctx_.session.COD_EMPRESA);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        txt_valor_diversos->setValue(0);
        return;
    }
    if (!p) {
        ctx_.dialogs.message(kProdutoNaoEncontrado);
        txt_valor_diversos->setValue(0);
        return;
    }
    double qtd = 0;
    if (!readQuantidade(&qtd)) {
        txt_valor_diversos->setValue(0);
        return;
    }
    try {
        entry_.adicionarDiversos(CODIGO_VENDA, *p, valor, qtd, ctx_.session.COD_USUARIO);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao inserir item: "));
    } catch (const pdv::SaleRefused& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Warning);
    }
    afterItem();
    txt_valor_diversos->setValue(0);
}

bool TF_pdv::ProcedureUpdateListagem(bool mostraErro)
{
    pdv::SaleView v;
    try {
        v = entry_.listar(CODIGO_VENDA);
    } catch (const DbError& e) {
        // The last list read stays: an empty list and a zero total would show a
        // change for a sale that did not close.
        if (mostraErro)
            showError(ctx_.dialogs, e, QStringLiteral("Erro ao listar itens da venda: "));
        return false;
    }
    Seq_Item = v.proximoSeq;
    VT_ESTOQUE = v.estoqueBaixado ? QStringLiteral("S") : QStringLiteral("N");
    model_->setRows(std::move(v.rows), FColumn);
    if (model_->rowCount() > 0) {
        DBG_lancamento->setCurrentIndex(model_->index(model_->rowCount() - 1, ColProduto));
        DBG_lancamento->scrollToBottom();
    }
    TOTAL_PEDIDO = v.totalDesconto;
    TOTAL_PEDIDO_PRAZO = v.totalPrazo;
    showTotals(TOTAL_PEDIDO, TOTAL_PEDIDO_PRAZO);
    return true;
}

void TF_pdv::showTotals(double total, double prazo)
{
    txt_total->setText(money::formatNumber(total, 2));
    txt_total_prazo->setText(money::formatNumber(prazo, 2));
    Totaliza_Venda();
}

void TF_pdv::setCaixaLivre(bool livre)
{
    // A new style sheet re-polishes the label: only when the state changes.
    if (lbl_caixa->text() == (livre ? QLatin1String("CAIXA LIVRE") : QLatin1String("CAIXA OCUPADO"))
        && !lbl_caixa->styleSheet().isEmpty())
        return;
    lbl_caixa->setText(livre ? QStringLiteral("CAIXA LIVRE") : QStringLiteral("CAIXA OCUPADO"));
    lbl_caixa->setStyleSheet(livre ? QStringLiteral("color: #69f0ae;") : QStringLiteral("color: #ffab40;"));
}

// ---------------------------------------------------------------- customer

bool TF_pdv::isConsumidor() const
{
    return txt_cli_nome->text() == kConsumidor;
}

void TF_pdv::BuscaCliente()
{
    std::optional<QSqlRecord> c;
    try {
        c = entry_.cliente(txt_cli_cod->text(), ctx_.session.COD_EMPRESA);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (!c) {
        ctx_.dialogs.message(QStringLiteral("Cliente não cadastrado, escolha um cliente válido!"));
        txt_cli_cod->setFocus();
        return;
    }
    clienteId_ = c->value(QStringLiteral("cli_id")).toInt();
    clienteNome_ = c->value(QStringLiteral("cli_nome")).toString();
    txt_cli_nome->setText(clienteNome_);
    if (clienteNome_ == kConsumidor) {
        txt_pro_barras->setFocus();
        return;
    }
    ProcedureUpdateListagem();
    QStringList abertas;
    try {
        abertas = entry_.vendasAbertas(clienteId_);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (abertas.isEmpty())
        return;
    // Take up the first parked sale no other counter holds, and claim it.
    QString retomada;
    QString recusa;
    for (const QString& codigo : abertas) {
        if (codigo == CODIGO_VENDA) {
            retomada = codigo;
            break;
        }
        try {
            if (pdv::claimSale(ctx_.dm, codigo, entry_.counter())) {
                // Closed meanwhile by another counter: not a parked sale any more.
                pdv::releaseSale(ctx_.dm, codigo, entry_.counter());
                continue;
            }
            retomada = codigo;
            break;
        } catch (const pdv::SaleRefused& e) {
            recusa = e.text();
        } catch (const DbError& e) {
            showError(ctx_.dialogs, e);
            return;
        }
    }
    if (retomada.isEmpty()) {
        if (!recusa.isEmpty())
            ctx_.dialogs.message(recusa, MessageKind::Warning);
        return;
    }
    if (retomada != CODIGO_VENDA) {
        try {
            pdv::releaseSale(ctx_.dm, CODIGO_VENDA, entry_.counter());
        } catch (const DbError&) {
            // Released when the screen closes.
        }
    }
    ProcedureLiberaCampos();
    CODIGO_VENDA = retomada;
    setWindowTitle(QStringLiteral("Tela de PDV - Venda ") + CODIGO_VENDA);
    if (ProcedureUpdateListagem())
        setCaixaLivre(model_->rowCount() == 0);
    txt_pro_barras->setFocus();
}

void TF_pdv::VerificaCrediario()
{
    if (lbl_forma->text() != QLatin1String("CREDIARIO"))
        return;
    try {
        if (pdv::verificaCrediario(ctx_.dm, clienteId_) == pdv::CrediarioCheck::WalkIn)
            txt_cli_nome->setFocus();
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_pdv::openClientePicker()
{
    try {
        if (!isConsumidor() && !CODIGO_VENDA.isEmpty() && !entry_.listar(CODIGO_VENDA).rows.empty()) {
            ctx_.dialogs.message(
                QStringLiteral("Precisa clicar em aguardar fechar ou cancelar a venda antes de proseguir!"));
            return;
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao listar itens da venda: "));
        return;
    }
    txt_cli_nome->setFocus();
    ctx_.screens.open(QStringLiteral("F_pdv_clientes"));
}

void TF_pdv::openProdutoPicker(bool)
{
    ctx_.screens.open(QStringLiteral("F_pdv_produtos"));
}

void TF_pdv::openRegister(const QString& screen)
{
    try {
        if (!VerificaAcesso(ctx_.dm, ctx_.session.COD_USUARIO, screen))
            return;
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    // A fresh instance of the register, not a stale one left behind.
    if (QWidget* old = ctx_.screens.instance(screen)) {
        if (!old->close())
            return;
        delete old;
    }
    // The register lives in the main window, which the modal counter blocks:
    // the counter hides while it is open and comes back when it closes.
    const bool modal = isWindow() && windowModality() != Qt::NonModal;
    const Qt::WindowModality previous = windowModality();
    if (modal) {
        hide();
        setWindowModality(Qt::NonModal);
    }
    if (!ctx_.screens.open(screen)) {
        if (modal) {
            hide();
            setWindowModality(previous);
            showMaximized();
        }
        return;
    }
    if (!modal)
        return;
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(&ctx_.screens, &ScreenRegistry::closed, this, [this, screen, previous, conn](const QString& n) {
        if (n != screen)
            return;
        disconnect(*conn);
        hide();
        setWindowModality(previous);
        showMaximized();
        raise();
        activateWindow();
        txt_pro_barras->setFocus();
    });
}

// ---------------------------------------------------------------- keys

void TF_pdv::indisponivel()
{
    ctx_.dialogs.message(kIndisponivel);
}

void TF_pdv::keyBuscarProduto()
{
    openProdutoPicker(true);
}
void TF_pdv::keyBuscarCliente()
{
    openClientePicker();
}
void TF_pdv::keyBuscarCodBarras()
{
    txt_pro_barras->setFocus();
}
void TF_pdv::keyAlterarQtd()
{
    txt_pro_qtd->setFocus();
    txt_pro_qtd->selectAll();
}
void TF_pdv::keyDiversos()
{
    txt_valor_diversos->setFocus();
    txt_valor_diversos->selectAll();
}
void TF_pdv::keyBuscarCodCliente()
{
    txt_cli_cod->setFocus();
    txt_cli_cod->selectAll();
}

bool TF_pdv::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (watched == txt_pro_nome) {
        if (t == QEvent::MouseButtonPress) {
            openProdutoPicker(false);
            return true;
        }
        if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
            openProdutoPicker(true);
            return true;
        }
        if (t == QEvent::FocusIn) {
            QMetaObject::invokeMethod(txt_pro_barras, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
            return false;
        }
    }
    if (watched == txt_cli_nome) {
        if (t == QEvent::MouseButtonPress && txt_cli_nome->isEnabled()) {
            openClientePicker();
            return true;
        }
        if (t == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason)
                QMetaObject::invokeMethod(this, &TF_pdv::BuscaCliente, Qt::QueuedConnection);
        }
    }
    if (watched == txt_pro_barras && t == QEvent::FocusOut && txt_pro_barras->text().size() >= 16)
        QMetaObject::invokeMethod(this, &TF_pdv::barrasChanged, Qt::QueuedConnection);

    // The screen's keys work wherever the focus is inside it.
    if ((t == QEvent::KeyPress || t == QEvent::ShortcutOverride) && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == this || isAncestorOf(w)) && !panelCodigoAlteracao->isAncestorOf(w)) {
            auto* k = static_cast<QKeyEvent*>(event);
            const int combo = k->key() | (k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)).toInt();
            if (k->key() == Qt::Key_Escape && t == QEvent::KeyPress) {
                close();
                return true;
            }
            if (QAction* a = keyActions_.value(combo)) {
                if (t == QEvent::ShortcutOverride) {
                    event->accept();
                    return true;
                }
                if (a->isEnabled())
                    a->trigger();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TF_pdv::contextMenuEvent(QContextMenuEvent* e)
{
    PopupMenu1->popup(e->globalPos());
}

void TF_pdv::tickClock()
{
    lbl_data->setText(QLocale().toString(ctx_.clock.now(), QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    if (auto* servidor = findChild<QLabel*>(QStringLiteral("lbl_servidor")))
        servidor->setText(QStringLiteral("Servidor: ") + ctx_.dm.serverInUse());
}

} // namespace mercalo
