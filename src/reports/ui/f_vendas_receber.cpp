#include "reports/ui/f_vendas_receber.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"
#include "print/ui/screen_output.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace mercalo {

namespace {

QString nomeForma(int forma)
{
    for (const reports::FormaRecebimento& f : reports::kFormasRecebimento)
        if (f.forma == forma)
            return QString::fromUtf8(f.nome);
    return QString::number(forma);
}

} // namespace

TF_vendas_receber::TF_vendas_receber(UiContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), output_(std::make_unique<ScreenReportOutput>(ctx.dialogs, this))
{
    setObjectName(QStringLiteral("F_vendas_receber"));
    setWindowTitle(QStringLiteral("Vendas a Receber"));
    buildUi();
}

TF_vendas_receber::~TF_vendas_receber() = default;

void TF_vendas_receber::setOutput(std::unique_ptr<print::ReportOutput> output)
{
    output_ = std::move(output);
}

void TF_vendas_receber::ofereceRecibo(int pagamentoId)
{
    if (pagamentoId <= 0 || !ctx_.dialogs.question(QStringLiteral("Imprimir o recibo do pagamento para o cliente?")))
        return;
    try {
        print::Report rep;
        rep.loadFromFile(reportTemplate(reports::kReciboPagamentoTemplate, reportsDir));
        rep.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(ctx_.session.SQL_empresa));
        rep.setDataSet(QStringLiteral("frxPagamento"),
                       reports::reciboPagamento(ctx_.dm, ctx_.session.COD_EMPRESA, pagamentoId));
        rep.setPrintMode(print::PrintMode::Split);
        output_->preview(rep.prepare());
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendas_receber::buildUi()
{
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    edt_cliente = new QLineEdit(this);
    edt_cliente->setObjectName(QStringLiteral("edt_cliente"));
    btn_filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    btn_filtrar->setObjectName(QStringLiteral("btn_filtrar"));
    btn_filtrar->setAutoDefault(false);
    btn_pesquisar_todos = new QPushButton(QStringLiteral("Pesquisar Todos"), this);
    btn_pesquisar_todos->setObjectName(QStringLiteral("btn_pesquisar_todos"));
    btn_pesquisar_todos->setAutoDefault(false);
    edt_clid_id = new QLineEdit(this);
    edt_clid_id->setObjectName(QStringLiteral("edt_clid_id"));
    edt_clid_id->hide();
    top->addWidget(new QLabel(QStringLiteral("Cliente:"), this));
    top->addWidget(edt_cliente, 1);
    top->addWidget(btn_filtrar);
    top->addWidget(btn_pesquisar_todos);
    root->addLayout(top);

    auto* pay = new QHBoxLayout;
    edt_saldo_devedor = new QLineEdit(this);
    edt_saldo_devedor->setObjectName(QStringLiteral("edt_saldo_devedor"));
    edt_saldo_devedor->setReadOnly(true);
    edt_abater_valor = new CurrencyEdit(this);
    edt_abater_valor->setObjectName(QStringLiteral("edt_abater_valor"));
    btn_abater_valor = new QPushButton(QStringLiteral("Abater Valor"), this);
    btn_abater_valor->setObjectName(QStringLiteral("btn_abater_valor"));
    btn_abater_valor->setAutoDefault(false);
    pay->addWidget(new QLabel(QStringLiteral("Saldo Devedor:"), this));
    pay->addWidget(edt_saldo_devedor);
    pay->addWidget(new QLabel(QStringLiteral("Valor a ser abatido"), this));
    pay->addWidget(edt_abater_valor);
    // The cash screen counts the payment under the form it was taken in.
    cbFormaPagamento = new QComboBox(this);
    cbFormaPagamento->setObjectName(QStringLiteral("cbFormaPagamento"));
    for (const reports::FormaRecebimento& f : reports::kFormasRecebimento)
        cbFormaPagamento->addItem(QString::fromUtf8(f.nome), f.forma);
    pay->addWidget(new QLabel(QStringLiteral("Forma de pagamento"), this));
    pay->addWidget(cbFormaPagamento);
    pay->addWidget(btn_abater_valor);
    root->addLayout(pay);

    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(cxGrid1);
    cxGrid1->verticalHeader()->hide();
    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Cliente"), QStringLiteral("Total Vendas"),
                                       QStringLiteral("Valor Pago"), QStringLiteral("Saldo Devedor")});
    cxGrid1->setModel(model_);
    cxGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    root->addWidget(cxGrid1, 2);

    root->addWidget(new QLabel(QStringLiteral("Pagamentos do cliente"), this));
    gridHistorico = new QTableView(this);
    gridHistorico->setObjectName(QStringLiteral("gridHistorico"));
    readOnlyGrid(gridHistorico);
    gridHistorico->verticalHeader()->hide();
    historico_ = new QStandardItemModel(0, 6, this);
    historico_->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Valor"),
                                           QStringLiteral("Saldo"), QStringLiteral("Operador"),
                                           QStringLiteral("Forma")});
    gridHistorico->setModel(historico_);
    gridHistorico->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    root->addWidget(gridHistorico, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    edt_total_devedor = new QLineEdit(this);
    edt_total_devedor->setObjectName(QStringLiteral("edt_total_devedor"));
    edt_total_devedor->setReadOnly(true);
    bottom->addWidget(new QLabel(QStringLiteral("Total Devedor:"), this));
    bottom->addWidget(edt_total_devedor);
    root->addLayout(bottom);
    resize(720, 520);

    connect(btn_filtrar, &QPushButton::clicked, this, &TF_vendas_receber::Filtrar);
    connect(btn_pesquisar_todos, &QPushButton::clicked, this, &TF_vendas_receber::PesquisarTodos);
    connect(btn_abater_valor, &QPushButton::clicked, this, &TF_vendas_receber::AbaterValor);
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { linhaAtual(); });
}

void TF_vendas_receber::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (primeiraVez_) {
        primeiraVez_ = false;
        edt_cliente->setFocus();
    }
}

int TF_vendas_receber::clienteAtual() const
{
    const int r = cxGrid1->currentIndex().row();
    return r >= 0 && r < rows_.size() ? rows_.at(r).cli_id : 0;
}

void TF_vendas_receber::linhaAtual()
{
    const int r = cxGrid1->currentIndex().row();
    if (r < 0 || r >= rows_.size()) {
        edt_clid_id->clear();
        edt_saldo_devedor->clear();
        historico_->removeRows(0, historico_->rowCount());
        return;
    }
    const reports::DevedorRow& d = rows_.at(r);
    edt_clid_id->setText(QString::number(d.cli_id));
    edt_saldo_devedor->setText(money::formatNumber(d.cli_saldo_devedor, 2));
    mostraHistorico();
}

void TF_vendas_receber::mostraHistorico()
{
    historico_->removeRows(0, historico_->rowCount());
    const int cli = clienteAtual();
    if (cli == 0)
        return;
    try {
        for (const reports::PagamentoRow& p : reports::historicoPagamentos(ctx_.dm, ctx_.session.COD_EMPRESA, cli))
            historico_->appendRow({new QStandardItem(p.data.toString(QStringLiteral("dd/MM/yyyy"))),
                                   new QStandardItem(p.hora.toString(QStringLiteral("HH:mm:ss"))),
                                   new QStandardItem(money::formatNumber(p.valor, 2)),
                                   new QStandardItem(money::formatNumber(p.saldo, 2)), new QStandardItem(p.operador),
                                   new QStandardItem(nomeForma(p.forma))});
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_vendas_receber::Filtrar()
{
    const int antes = clienteAtual();
    try {
        rows_ = reports::pesquisarDevedores(ctx_.dm, ctx_.session.COD_EMPRESA, edt_cliente->text().trimmed());
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    model_->removeRows(0, model_->rowCount());
    if (rows_.isEmpty()) {
        edt_total_devedor->setText(money::formatNumber(0, 2));
        ctx_.dialogs.message(QStringLiteral("Não existem clientes com débitos no crediário!"));
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    int atual = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        const reports::DevedorRow& d = rows_.at(i);
        QList<QStandardItem*> items{new QStandardItem(d.cli_nome),
                                    new QStandardItem(money::formatNumber(d.cli_valor_devedor, 2)),
                                    new QStandardItem(money::formatNumber(d.cli_valor_pago, 2)),
                                    new QStandardItem(money::formatNumber(d.cli_saldo_devedor, 2))};
        for (int c = 1; c < 4; ++c)
            items[c]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model_->appendRow(items);
        if (d.cli_id == antes)
            atual = i;
    }
    cxGrid1->setCurrentIndex(model_->index(atual, 0));
    linhaAtual();
    edt_total_devedor->setText(money::formatNumber(reports::totalDevedor(rows_), 2));
}

void TF_vendas_receber::PesquisarTodos()
{
    edt_cliente->clear();
    Filtrar();
}

void TF_vendas_receber::AbaterValor()
{
    const int cli = clienteAtual();
    if (cli == 0)
        return;
    bool ok = false;
    const double valor = edt_abater_valor->value(&ok);
    // With nothing left to pay, the button settles the sales with no amount typed.
    const int linha = cxGrid1->currentIndex().row();
    const bool semSaldo =
        linha >= 0 && linha < rows_.size() && std::llround(rows_.at(linha).cli_saldo_devedor * 100) <= 0;
    if (!ok || valor < 0 || (valor == 0 && !semSaldo)) {
        ctx_.dialogs.message(QStringLiteral("Valor inválido: ") + edt_abater_valor->text());
        edt_abater_valor->setValue(0);
        edt_abater_valor->setFocus();
        return;
    }
    reports::Abatimento a;
    try {
        a = reports::abaterValor(ctx_.dm, ctx_.session.COD_EMPRESA, cli, valor, ctx_.session.COD_USUARIO,
                                 ctx_.clock.now(), cbFormaPagamento->currentData().toInt());
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    switch (a.resultado) {
    case reports::AbaterResultado::Invalido:
        ctx_.dialogs.message(QStringLiteral("Valor inválido: ") + edt_abater_valor->text());
        edt_abater_valor->setValue(0);
        edt_abater_valor->setFocus();
        return;
    case reports::AbaterResultado::Recusado:
        ctx_.dialogs.message(QStringLiteral("Não é possível abater um valor maior do que o devido!"));
        edt_abater_valor->setValue(0);
        edt_abater_valor->setFocus();
        Filtrar();
        return;
    case reports::AbaterResultado::Quitado:
        edt_abater_valor->setValue(0);
        ctx_.dialogs.message(QStringLiteral("Dívida quitada com sucesso!"));
        ofereceRecibo(a.pagamentoId);
        close();
        return;
    case reports::AbaterResultado::Abatido:
        edt_abater_valor->setValue(0);
        Filtrar();
        ofereceRecibo(a.pagamentoId);
        return;
    }
}

} // namespace mercalo
