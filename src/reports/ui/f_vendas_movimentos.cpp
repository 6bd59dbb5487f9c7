#include "reports/ui/f_vendas_movimentos.h"
#include "cash/cash_state.h"

#include "cash/ui/cash_check.h"
#include "data/access_control.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "pdv/receipt.h"
#include "pdv/sale_alteration.h"
#include "pdv/supervisor_code.h"
#include "pix/pix_charges.h"
#include "pix/pix_settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/report.h"
#include "print/ui/screen_output.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

namespace {

const QString kSim = QStringLiteral("SIM");
const QString kNao = QStringLiteral("NÃO");

QLineEdit* totalBox(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    e->setText(money::formatNumber(0, 2));
    return e;
}

QWidget* labelled(const QString& caption, QWidget* w, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(caption, box));
    l->addWidget(w);
    return box;
}

QComboBox* simNao(const QString& name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems({kSim, kNao});
    return c;
}

/// "Executando Consulta": shown while a report is prepared. The statements run on
/// this thread, so events are processed between the steps and the caller asks
/// cancelado() before going on; a cancelled report shows nothing.
class ConsultaEmAndamento {
public:
    explicit ConsultaEmAndamento(QWidget* parent) : dlg_(new QDialog(parent))
    {
        dlg_->setObjectName(QStringLiteral("executandoConsulta"));
        dlg_->setWindowTitle(QStringLiteral("Executando Consulta"));
        auto* l = new QVBoxLayout(dlg_);
        auto* texto = new QLabel(QStringLiteral("Aguarde a pesquisa ser finalizada ..."), dlg_);
        texto->setAlignment(Qt::AlignCenter);
        l->addWidget(texto);
        dlg_->setMinimumWidth(320);
        auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dlg_);
        cancelar->setObjectName(QStringLiteral("btnCancelar"));
        l->addWidget(cancelar, 0, Qt::AlignCenter);
        QObject::connect(cancelar, &QPushButton::clicked, dlg_, &QDialog::reject);
        // Escape and the window's close button give up as well.
        QObject::connect(dlg_, &QDialog::rejected, dlg_, [this] { cancelado_ = true; });
        // Window modality rather than exec(): the work goes on while it shows.
        dlg_->setWindowModality(Qt::ApplicationModal);
        dlg_->show();
    }
    ~ConsultaEmAndamento() { fecha(); }
    /// Takes the dialog away without counting it as a cancel.
    void fecha()
    {
        if (dlg_) {
            QObject::disconnect(dlg_, nullptr, nullptr, nullptr);
            delete dlg_.data();
        }
        fechado_ = true;
    }
    ConsultaEmAndamento(const ConsultaEmAndamento&) = delete;
    ConsultaEmAndamento& operator=(const ConsultaEmAndamento&) = delete;

    bool cancelado()
    {
        QCoreApplication::processEvents();
        return cancelado_ || (!dlg_ && !fechado_);
    }

private:
    QPointer<QDialog> dlg_;
    bool cancelado_ = false;
    bool fechado_ = false;
};

} // namespace

TF_vendasMovimentos::TF_vendasMovimentos(UiContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), output_(std::make_unique<ScreenReportOutput>(ctx.dialogs, this))
{
    setObjectName(QStringLiteral("F_vendasMovimentos"));
    setWindowTitle(QStringLiteral("Movimentação de vendas"));
    buildUi();
    carregaOperadores();
}

TF_vendasMovimentos::~TF_vendasMovimentos() = default;

void TF_vendasMovimentos::setOutput(std::unique_ptr<print::ReportOutput> output)
{
    output_ = std::move(output);
}

void TF_vendasMovimentos::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);

    auto* header = new ScreenHeader(QStringLiteral("Relatórios - Movimentação de Vendas"), this);
    lblTitulo = header->titleLabel();
    btnFechar = header->closeButton();
    root->addWidget(header);
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);

    panelFiltros = new QFrame(this);
    panelFiltros->setObjectName(QStringLiteral("panelFiltros"));
    panelFiltros->setFrameShape(QFrame::StyledPanel);
    auto* fl = new QHBoxLayout(panelFiltros);
    txt_buscarVendedor = new QComboBox(panelFiltros);
    txt_buscarVendedor->setObjectName(QStringLiteral("txt_buscarVendedor"));
    txt_buscarVendedor->setMinimumWidth(120);
    txt_buscarVendedor->installEventFilter(this);
    txt_buscarCliente = new QLineEdit(panelFiltros);
    txt_buscarCliente->setObjectName(QStringLiteral("txt_buscarCliente"));
    txt_buscarCliente->setReadOnly(true);
    txt_buscarCliente->installEventFilter(this);
    txt_buscarProduto = new QLineEdit(panelFiltros);
    txt_buscarProduto->setObjectName(QStringLiteral("txt_buscarProduto"));
    edt_fechado = simNao(QStringLiteral("edt_fechado"), panelFiltros);
    edt_faturado = simNao(QStringLiteral("edt_faturado"), panelFiltros);
    edt_nf = simNao(QStringLiteral("edt_nf"), panelFiltros);
    edt_nf->setCurrentIndex(-1);
    connect(edt_fechado, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (t == kNao)
            edt_faturado->setCurrentText(kNao);
    });
    fl->addWidget(labelled(QStringLiteral("Operador"), txt_buscarVendedor, panelFiltros));
    fl->addWidget(labelled(QStringLiteral("Cliente"), txt_buscarCliente, panelFiltros), 2);
    fl->addWidget(labelled(QStringLiteral("Produto"), txt_buscarProduto, panelFiltros), 2);
    fl->addWidget(labelled(QStringLiteral("Venda Fechada?"), edt_fechado, panelFiltros));
    fl->addWidget(labelled(QStringLiteral("Venda Paga?"), edt_faturado, panelFiltros));
    fl->addWidget(labelled(QStringLiteral("Nota Fiscal?"), edt_nf, panelFiltros));
    auto* periodo = new QGroupBox(QStringLiteral("Escolha o período"), panelFiltros);
    auto* pl = new QHBoxLayout(periodo);
    data_ini = new QDateEdit(ctx_.clock.today(), periodo);
    data_ini->setObjectName(QStringLiteral("data_ini"));
    data_ini->setCalendarPopup(true);
    data_fim = new QDateEdit(ctx_.clock.today(), periodo);
    data_fim->setObjectName(QStringLiteral("data_fim"));
    data_fim->setCalendarPopup(true);
    pl->addWidget(new QLabel(QStringLiteral("De"), periodo));
    pl->addWidget(data_ini);
    pl->addWidget(new QLabel(QStringLiteral("Até"), periodo));
    pl->addWidget(data_fim);
    fl->addWidget(periodo);
    btnBuscar = new QPushButton(QStringLiteral("Buscar"), panelFiltros);
    btnBuscar->setObjectName(QStringLiteral("btnBuscar"));
    btnBuscar->setToolTip(QStringLiteral("Buscar (F1)"));
    btn_cancelar = new QPushButton(QStringLiteral("Limpar"), panelFiltros);
    btn_cancelar->setObjectName(QStringLiteral("btn_cancelar"));
    btn_cancelar->setToolTip(QStringLiteral("Limpar Busca (F2)"));
    fl->addWidget(btnBuscar);
    fl->addWidget(btn_cancelar);
    root->addWidget(panelFiltros);
    connect(btnBuscar, &QPushButton::clicked, this, &TF_vendasMovimentos::Buscar);
    connect(btn_cancelar, &QPushButton::clicked, this, &TF_vendasMovimentos::Cancelar);

    auto* middle = new QHBoxLayout;
    DBG_listarLancamentos = new QTableView(this);
    DBG_listarLancamentos->setObjectName(QStringLiteral("DBG_listarLancamentos"));
    DBG_listarLancamentos->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBG_listarLancamentos->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(DBG_listarLancamentos);
    DBG_listarLancamentos->verticalHeader()->hide();
    model_ = new QStandardItemModel(0, 8, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Cod Venda"), QStringLiteral("Valor"),
                                       QStringLiteral("Cliente"), QStringLiteral("Fechada"), QStringLiteral("Pago"),
                                       QStringLiteral("NF"), QStringLiteral("Operador")});
    DBG_listarLancamentos->setModel(model_);
    DBG_listarLancamentos->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    DBG_listarLancamentos->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(DBG_listarLancamentos, &QTableView::clicked, this, [this](const QModelIndex& i) { linhaClicada(i.row()); });
    // The arrow keys choose the sale as a click does; Enter shows its coupon.
    connect(DBG_listarLancamentos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { linhaClicada(i.row()); });
    connect(DBG_listarLancamentos, &QTableView::activated, this, [this](const QModelIndex& i) {
        linhaClicada(i.row());
        CupomVenda();
    });
    middle->addWidget(DBG_listarLancamentos, 1);

    panelOpcoes = new QFrame(this);
    panelOpcoes->setObjectName(QStringLiteral("panelOpcoes"));
    panelOpcoes->setFrameShape(QFrame::StyledPanel);
    auto* ol = new QVBoxLayout(panelOpcoes);
    btnOpcoes = new QPushButton(QStringLiteral("Opções"), panelOpcoes);
    btnOpcoes->setObjectName(QStringLiteral("btnOpcoes"));
    ol->addWidget(btnOpcoes);
    connect(btnOpcoes, &QPushButton::clicked, this, &TF_vendasMovimentos::toggleOpcoes);
    giveKey(btnOpcoes, QKeySequence(Qt::AltModifier | Qt::Key_O));
    auto option = [&](QPushButton*& b, const char* name, void (TF_vendasMovimentos::*slot)()) {
        b = new QPushButton(panelOpcoes);
        b->setObjectName(QString::fromLatin1(name));
        ol->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    option(btnRelVendas, "btnRelVendas", &TF_vendasMovimentos::RelatorioVendas);
    option(btnRelProdutos, "btnRelProdutos", &TF_vendasMovimentos::RelatorioProdutos);
    option(btnCupom, "btnCupom", &TF_vendasMovimentos::CupomVenda);
    option(btnRecibo, "btnRecibo", &TF_vendasMovimentos::ReciboVenda);
    option(btnVendasReceber, "btnVendasReceber", &TF_vendasMovimentos::VendasReceber);
    option(btnAlterarVenda, "btnAlterarVenda", &TF_vendasMovimentos::AlterarVenda);
    option(btnAtualizaValores, "btnAtualizaValores", &TF_vendasMovimentos::AtualizaValores);
    option(btnDevolverPix, "btnDevolverPix", &TF_vendasMovimentos::DevolverPix);
    ol->addStretch();
    btnRelVendas->setToolTip(QStringLiteral("Relatório Vendas (F3)"));
    btnRelProdutos->setToolTip(QStringLiteral("Relatório Produtos (F4)"));
    btnCupom->setToolTip(QStringLiteral("Cupom Venda (F5)"));
    btnRecibo->setToolTip(QStringLiteral("Recibo Venda (F6)"));
    btnVendasReceber->setToolTip(QStringLiteral("Vendas Receber (F7)"));
    btnAlterarVenda->setToolTip(QStringLiteral("Alterar Venda (F8)"));
    btnAtualizaValores->setVisible(
        pdv::SupervisorCode::isMaintenanceOperator(ctx_.dm.settingsDir(), ctx_.session.USUARIO_NOME));
    middle->addWidget(panelOpcoes);
    root->addLayout(middle, 1);
    expandido_ = true;
    toggleOpcoes(); // opens collapsed

    panelValores = new QFrame(this);
    panelValores->setObjectName(QStringLiteral("panelValores"));
    panelValores->setFrameShape(QFrame::StyledPanel);
    auto* vl = new QHBoxLayout(panelValores);
    const struct {
        QLineEdit** box;
        const char* name;
        const char* caption;
    } totals[] = {
        {&txt_totalPeriodo, "txt_totalPeriodo", "Valor Total"},
        {&txt_lucro_liquido, "txt_lucro_liquido", "Lucro Total"},
        {&edtDinheiro, "edtDinheiro", "Dinheiro"},
        {&edtCredito, "edtCredito", "Cartão Crédito"},
        {&edtDebito, "edtDebito", "Cartão Débito"},
        {&edtPix, "edtPix", "Pix"},
        {&edtCrediario, "edtCrediario", "Crediário"},
    };
    for (const auto& t : totals) {
        *t.box = totalBox(QString::fromLatin1(t.name), panelValores);
        vl->addWidget(labelled(QString::fromUtf8(t.caption), *t.box, panelValores));
    }
    root->addWidget(panelValores);

    menu_ = new QMenu(this);
    const struct {
        const char* text;
        Qt::Key key;
        void (TF_vendasMovimentos::*slot)();
    } keys[] = {
        {"Buscar", Qt::Key_F1, &TF_vendasMovimentos::Buscar},
        {"Cancelar", Qt::Key_F2, &TF_vendasMovimentos::Cancelar},
        {"Relatório Vendas", Qt::Key_F3, &TF_vendasMovimentos::RelatorioVendas},
        {"Relatório Produtos", Qt::Key_F4, &TF_vendasMovimentos::RelatorioProdutos},
        {"Cupom Venda", Qt::Key_F5, &TF_vendasMovimentos::CupomVenda},
        {"Recibo Venda", Qt::Key_F6, &TF_vendasMovimentos::ReciboVenda},
        {"Vendas Receber", Qt::Key_F7, &TF_vendasMovimentos::VendasReceber},
        {"Alterar Venda", Qt::Key_F8, &TF_vendasMovimentos::AlterarVenda},
    };
    for (const auto& k : keys) {
        QAction* a = menu_->addAction(QString::fromUtf8(k.text));
        a->setShortcut(QKeySequence(k.key));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, k.slot);
    }
}

void TF_vendasMovimentos::toggleOpcoes()
{
    expandido_ = !expandido_;
    const struct {
        QPushButton* b;
        const char* text;
    } texts[] = {
        {btnRelVendas, "Relatório Vendas"},
        {btnRelProdutos, "Relatório Produtos"},
        {btnCupom, "Cupom Venda"},
        {btnRecibo, "Recido Venda"},
        {btnVendasReceber, "Vendas Receber"},
        {btnAlterarVenda, "Alterar Venda"},
        {btnAtualizaValores, "Atualiza Valores"},
        {btnDevolverPix, "Devolver PIX"},
    };
    for (const auto& t : texts)
        t.b->setText(expandido_ ? QString::fromUtf8(t.text) : QString());
    panelOpcoes->setFixedWidth(expandido_ ? 160 : 45);
}

void TF_vendasMovimentos::carregaOperadores()
{
    txt_buscarVendedor->clear();
    operadorIds_.clear();
    try {
        for (const auto& [id, nome] : reports::operadores(ctx_.dm, ctx_.session.COD_EMPRESA)) {
            operadorIds_ << id;
            txt_buscarVendedor->addItem(nome);
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    txt_buscarVendedor->setCurrentIndex(-1);
}

reports::MovimentosFiltro TF_vendasMovimentos::filtro() const
{
    reports::MovimentosFiltro f;
    f.empresa = ctx_.session.COD_EMPRESA;
    f.de = data_ini->date();
    f.ate = data_fim->date();
    const int op = txt_buscarVendedor->currentIndex();
    if (op >= 0 && op < operadorIds_.size()) {
        f.operadorNome = txt_buscarVendedor->currentText();
        f.operadorId = operadorIds_.at(op);
    }
    f.clienteNome = txt_buscarCliente->text();
    f.clienteId = txt_buscarCliente->property("CLI_ID").toInt();
    f.produto = txt_buscarProduto->text().trimmed();
    f.fechado = edt_fechado->currentText();
    f.faturado = edt_faturado->currentText();
    f.nf = edt_nf->currentIndex() >= 0 ? edt_nf->currentText() : QString();
    return f;
}

void TF_vendasMovimentos::clearTotais()
{
    TOTAL_PERIODO = 0;
    LUCRO_LIQUIDO = 0;
    for (QLineEdit* e : {txt_totalPeriodo, txt_lucro_liquido, edtDinheiro, edtCredito, edtDebito, edtPix, edtCrediario})
        e->setText(money::formatNumber(0, 2));
}

void TF_vendasMovimentos::showTotais(const reports::TotaisPeriodo& t)
{
    TOTAL_PERIODO += t.total;
    LUCRO_LIQUIDO += t.lucro;
    txt_totalPeriodo->setText(money::formatNumber(TOTAL_PERIODO, 2));
    txt_lucro_liquido->setText(money::formatNumber(LUCRO_LIQUIDO, 2));
    edtDinheiro->setText(money::formatNumber(t.dinheiro, 2));
    edtCredito->setText(money::formatNumber(t.credito, 2));
    edtDebito->setText(money::formatNumber(t.debito, 2));
    edtPix->setText(money::formatNumber(t.pix, 2));
    edtCrediario->setText(money::formatNumber(t.crediario, 2));
}

void TF_vendasMovimentos::Buscar()
{
    const reports::MovimentosFiltro f = filtro();
    QList<reports::VendaRow> rows;
    reports::TotaisPeriodo totais;
    try {
        rows = reports::buscarVendas(ctx_.dm, f);
        if (!rows.isEmpty())
            totais = reports::totaisPeriodo(ctx_.dm, f);
    } catch (const DbError& e) {
        // The grid and the totals keep what they showed.
        showError(ctx_.dialogs, e);
        return;
    }
    clearTotais();
    rows_ = rows;
    model_->removeRows(0, model_->rowCount());
    for (const reports::VendaRow& r : rows_) {
        QList<QStandardItem*> items{new QStandardItem(r.ped_data.toString(QStringLiteral("dd/MM/yyyy"))),
                                    new QStandardItem(r.ped_codigo),
                                    new QStandardItem(money::formatNumber(r.Total_Pedido, 2)),
                                    new QStandardItem(r.cliente),
                                    new QStandardItem(r.ped_fechado),
                                    new QStandardItem(r.ped_faturado),
                                    new QStandardItem(r.ped_NF),
                                    new QStandardItem(r.usuario)};
        items[2]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->appendRow(items);
    }
    if (rows_.isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Nenhum registro encontrado para as opções de busca selecionadas."));
        return;
    }
    showTotais(totais);
}

void TF_vendasMovimentos::Cancelar()
{
    txt_buscarVendedor->clear();
    operadorIds_.clear();
    txt_buscarCliente->clear();
    txt_buscarCliente->setProperty("CLI_ID", 0);
    txt_buscarProduto->clear();
    edt_nf->setCurrentIndex(-1);
    rows_.clear();
    model_->removeRows(0, model_->rowCount());
    clearTotais();
}

void TF_vendasMovimentos::linhaClicada(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    escolhida_ = rows_.at(row);
    CODIGO_VENDA = escolhida_.ped_codigo;
}

bool TF_vendasMovimentos::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_buscarCliente && event->type() == QEvent::MouseButtonPress) {
        abrePickerCliente();
        return true;
    }
    if (watched == txt_buscarVendedor && event->type() == QEvent::FocusIn && txt_buscarVendedor->count() == 0)
        carregaOperadores();
    return QWidget::eventFilter(watched, event);
}

void TF_vendasMovimentos::abrePickerCliente()
{
    // The picker writes the chosen name (and its id) into txt_buscarCliente itself.
    ctx_.screens.open(QStringLiteral("F_clientes_relatorio"));
}

void TF_vendasMovimentos::contextMenuEvent(QContextMenuEvent* e)
{
    menu_->popup(e->globalPos());
}

void TF_vendasMovimentos::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TF_vendasMovimentos::carregaVenda(const QString& mensagemSemVenda, print::ReportData* venda)
{
    if (CODIGO_VENDA.isEmpty()) {
        ctx_.dialogs.message(mensagemSemVenda);
        return false;
    }
    *venda = pdv::saleView(ctx_.dm, CODIGO_VENDA);
    return true;
}

void TF_vendasMovimentos::CupomVenda()
{
    try {
        print::ReportData venda;
        if (!carregaVenda(QStringLiteral("Clique na venda para vizualizar o cupom."), &venda))
            return;
        print::Report rep;
        rep.loadFromFile(reportTemplate(QStringLiteral("Recibo_Relatorios.fr3"), reportsDir));
        pdv::bindReceiptData(rep, ctx_.dm, ctx_.session, CODIGO_VENDA, money::formatNumber(escolhida_.Total_Pedido, 2));
        rep.setDataSet(QStringLiteral("frxRecibo"), venda);
        rep.setDataSet(QStringLiteral("rel_Cupom_Rel"), venda);
        rep.setPrintMode(print::PrintMode::Split);
        output_->preview(rep.prepare());
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendasMovimentos::ReciboVenda()
{
    try {
        print::ReportData venda;
        if (!carregaVenda(QStringLiteral("Clique na venda para vizualizar o Relatório."), &venda))
            return;
        print::Report rep;
        rep.loadFromFile(reportTemplate(ctx_.session.PERFIL.entregaModeloProprio
                                            ? QStringLiteral("Rel_Entrega_Relatorio_Tavi.fr3")
                                            : QStringLiteral("Rel_Entrega_Relatorio.fr3"),
                                        reportsDir));
        pdv::bindReceiptData(rep, ctx_.dm, ctx_.session, CODIGO_VENDA, money::formatNumber(escolhida_.Total_Pedido, 2));
        rep.setDataSet(QStringLiteral("frxRecibo"), venda);
        rep.setDataSet(QStringLiteral("rel_entrega"), venda);
        output_->preview(rep.prepare());
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendasMovimentos::relatorio(bool produtos)
{
    try {
        ConsultaEmAndamento espera(this);
        if (espera.cancelado())
            return;
        const print::ReportData vendas = reports::relatorioVendas(ctx_.dm, filtro(), produtos);
        if (espera.cancelado())
            return;
        print::Report rep;
        rep.loadFromFile(reportTemplate(
            produtos ? QStringLiteral("RelMovimento_produto.fr3") : QStringLiteral("RelMovimento.fr3"), reportsDir));
        rep.setDataSet(QStringLiteral("frxVendas"), vendas);
        rep.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(ctx_.session.SQL_empresa));
        rep.setVariableText(QStringLiteral("empresa"), ctx_.session.EMPRESA);
        rep.setVariableText(QStringLiteral("data_hora"),
                            ctx_.clock.now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        const print::PreparedReport pronto = rep.prepare();
        if (espera.cancelado())
            return;
        espera.fecha();
        output_->preview(pronto);
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendasMovimentos::RelatorioVendas()
{
    relatorio(false);
}
void TF_vendasMovimentos::RelatorioProdutos()
{
    relatorio(true);
}

void TF_vendasMovimentos::VendasReceber()
{
    ctx_.screens.open(QStringLiteral("F_vendas_receber"));
}

void TF_vendasMovimentos::writeLog(const QString& tela)
{
    QString ip;
    if (QWidget* top = window())
        if (auto* l = top->findChild<QLabel*>(QStringLiteral("lbl_ip")))
            ip = l->text();
    GravaLog(ctx_.dm, ip, ctx_.session.EMPRESA, ctx_.session.USUARIO_NOME, tela);
}

void TF_vendasMovimentos::DevolverPix()
{
    // Giving money back takes the same grant as changing a closed sale.
    if (!VerificaAcesso(ctx_.dm, ctx_.session.COD_USUARIO, QStringLiteral("AlterarVenda")))
        return;
    try {
        const QList<pix::Cobranca> lista = pix::devolviveis(ctx_.dm, ctx_.session.COD_EMPRESA);
        if (lista.isEmpty()) {
            ctx_.dialogs.message(QStringLiteral("Não há PIX de venda cancelada para devolver."));
            return;
        }
        const pix::PixConfig cfg = pix::loadPixConfig(ctx_.dm.settingsDir(), ctx_.session.COD_EMPRESA);
        if (!cfg.hasPsp()) {
            ctx_.dialogs.message(QStringLiteral("Configure o provedor PIX para devolver pelo sistema."),
                                 MessageKind::Warning);
            return;
        }
        pix::PspClient psp(pix::pspSettings(cfg));
        for (const pix::Cobranca& c : lista) {
            if (!ctx_.dialogs.question(QStringLiteral("Devolver o PIX de %1 da venda %2 (recebido em %3)?")
                                           .arg(money::formatMoney(c.valor), c.codigoVenda,
                                                c.criadoEm.toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
                                       QStringLiteral("Devolver PIX")))
                continue;
            try {
                writeLog(QStringLiteral("Devolver PIX"));
                ctx_.dialogs.message(pix::devolverPix(ctx_.dm, psp, c.txid, ctx_.session.COD_USUARIO));
            } catch (const pix::PixError& e) {
                ctx_.dialogs.message(e.text(), MessageKind::Warning);
            }
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao devolver PIX: "));
    } catch (const Error& e) {
        ctx_.dialogs.message(e.text(), MessageKind::Error);
    }
}

void TF_vendasMovimentos::AlterarVenda()
{
    try {
        writeLog(QStringLiteral("Alterar venda"));
        CaixaVerifica(ctx_);
        if (!ctx_.cash.CAIXA_ABERTO)
            return;
        if (!VerificaAcesso(ctx_.dm, ctx_.session.COD_USUARIO, QStringLiteral("AlterarVenda")))
            return;
        if (CODIGO_VENDA.isEmpty()) {
            ctx_.dialogs.message(QStringLiteral("Clique na venda que deseja alterar."));
            return;
        }
        if (!reports::alteravelHoje(escolhida_.ped_data, ctx_.clock.today())) {
            ctx_.dialogs.message(
                QStringLiteral("Não é possível alterar uma venda fechada que não seja da data de hoje!"));
            return;
        }
        const bool jaAberta = ctx_.screens.instance(QStringLiteral("F_pdv")) != nullptr;
        QWidget* pdvScreen = ctx_.screens.open(QStringLiteral("F_pdv"));
        auto* balcao = dynamic_cast<pdv::SaleAlterationTarget*>(pdvScreen);
        if (!balcao)
            return;
        if (!jaAberta) {
            // Opened from here the counter stays non-modal, unlike the main window's button;
            // modality only changes while the window is hidden.
            pdvScreen->hide();
            pdvScreen->setWindowModality(Qt::NonModal);
            pdvScreen->showMaximized();
        }
        balcao->prepareAlteration(escolhida_.cli_id);
        if (!reports::clienteUnico(ctx_.dm, ctx_.session.COD_EMPRESA, escolhida_.cli_id)) {
            ctx_.dialogs.message(QStringLiteral("Cliente não cadastrado, escolha um cliente válido!"));
            balcao->focusCustomer();
            return;
        }
        balcao->AlterarVenda(CODIGO_VENDA, escolhida_.cli_id, escolhida_.ped_fechado == kSim);
        close();
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendasMovimentos::AtualizaValores()
{
    try {
        reports::atualizaValores(ctx_.dm);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao atualizar dados "));
    }
}

} // namespace mercalo
