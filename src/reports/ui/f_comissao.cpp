/*
 * Builds the commission dialog and runs its search. Showing the window sets the default period and
 * percentage, and focusing the seller box loads the names. The search button then checks the
 * input, queries the items through the reports functions and fills the grid and the two totals.
 * The grid model is the only store of results: it is emptied before each refill and again on
 * close.
 */
#include "reports/ui/f_comissao.h"

#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace mercalo {

namespace {
// Adding the widget to the box's layout makes the box its parent, whatever parent it was created
// with.
QGroupBox* group(const QString& title, QWidget* w, QWidget* parent)
{
    auto* g = new QGroupBox(title, parent);
    auto* l = new QHBoxLayout(g);
    l->addWidget(w);
    return g;
}
} // namespace

TF_comissao::TF_comissao(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_comissao"));
    setWindowTitle(QStringLiteral("Vendas Comissão"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btn_pesquisar = new QPushButton(QStringLiteral("Pesquisar"), this);
    btn_pesquisar->setObjectName(QStringLiteral("btn_pesquisar"));
    // Inside a QDialog a push button is auto-default, so Enter in the percentage field would start
    // the search without this.
    btn_pesquisar->setAutoDefault(false);
    auto* periodo = new QGroupBox(QStringLiteral("Escolha o período"), this);
    auto* pl = new QHBoxLayout(periodo);
    data_ini = new QDateEdit(periodo);
    data_ini->setObjectName(QStringLiteral("data_ini"));
    data_ini->setCalendarPopup(true);
    data_fim = new QDateEdit(periodo);
    data_fim->setObjectName(QStringLiteral("data_fim"));
    data_fim->setCalendarPopup(true);
    pl->addWidget(new QLabel(QStringLiteral("De"), periodo));
    pl->addWidget(data_ini);
    pl->addWidget(new QLabel(QStringLiteral("Até"), periodo));
    pl->addWidget(data_fim);
    edt_porcentagem = new QLineEdit(this);
    edt_porcentagem->setObjectName(QStringLiteral("edt_porcentagem"));
    txt_buscarVendedor = new QComboBox(this);
    txt_buscarVendedor->setObjectName(QStringLiteral("txt_buscarVendedor"));
    txt_buscarVendedor->setMinimumWidth(140);
    // Lets eventFilter see the box gain focus, which is when the names are loaded.
    txt_buscarVendedor->installEventFilter(this);
    top->addWidget(btn_pesquisar);
    top->addWidget(periodo);
    top->addWidget(group(QStringLiteral("Porcentagem"), edt_porcentagem, this));
    top->addWidget(group(QStringLiteral("Vendedor"), txt_buscarVendedor, this));
    root->addLayout(top);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    readOnlyGrid(DBGrid1);
    DBGrid1->verticalHeader()->hide();
    // The column order here must match the order of the items appended in Pesquisar.
    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("Cod. Venda"), QStringLiteral("Data"), QStringLiteral("Produto"), QStringLiteral("Valor")});
    DBGrid1->setModel(model_);
    // Must follow setModel, because section 2 (the product name) exists only once the model
    // supplies the columns.
    DBGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    root->addWidget(DBGrid1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    txt_totalPeriodo = new QLineEdit(this);
    txt_totalPeriodo->setObjectName(QStringLiteral("txt_totalPeriodo"));
    txt_totalPeriodo->setReadOnly(true);
    txt_comissao = new QLineEdit(this);
    txt_comissao->setObjectName(QStringLiteral("txt_comissao"));
    txt_comissao->setReadOnly(true);
    bottom->addWidget(new QLabel(QStringLiteral("Total Vendas"), this));
    bottom->addWidget(txt_totalPeriodo);
    bottom->addWidget(new QLabel(QStringLiteral("Comissão"), this));
    bottom->addWidget(txt_comissao);
    root->addLayout(bottom);
    resize(760, 480);
    connect(btn_pesquisar, &QPushButton::clicked, this, &TF_comissao::Pesquisar);
}

// Every show event puts the defaults back, replacing what was typed before. The period runs from
// 30 days ago to today: on 31 March it starts on 1 March.
void TF_comissao::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    data_ini->setDate(ctx_.clock.today().addDays(-30));
    data_fim->setDate(ctx_.clock.today());
    edt_porcentagem->setText(money::formatNumber(5, 2));
}

// Reloads the sellers, then passes the event on, so the combo box still handles its own focus
// change.
bool TF_comissao::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_buscarVendedor && event->type() == QEvent::FocusIn)
        carregaVendedores();
    return QDialog::eventFilter(watched, event);
}

void TF_comissao::carregaVendedores()
{
    // Clearing the box loses the selection, so its text is kept to find the same seller in the new
    // list.
    const QString atual = txt_buscarVendedor->currentText();
    txt_buscarVendedor->clear();
    try {
        txt_buscarVendedor->addItems(reports::vendedores(ctx_.dm, ctx_.session.COD_EMPRESA));
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    // findText gives -1 when the name is gone, the load failed or nothing was chosen before. That
    // leaves the box without a selection, instead of on the first name that addItems picks, and
    // Pesquisar then asks for a seller.
    txt_buscarVendedor->setCurrentIndex(txt_buscarVendedor->findText(atual));
}

void TF_comissao::Pesquisar()
{
    if (txt_buscarVendedor->currentIndex() < 0 || txt_buscarVendedor->currentText().isEmpty()) {
        ctx_.dialogs.message(QStringLiteral("Selecione o Vendedor."));
        return;
    }
    bool ok = false;
    const double pct = money::parseNumber(edt_porcentagem->text(), &ok);
    // NaN passes both range comparisons, hence the isfinite test; 0 and 100 themselves are
    // accepted.
    if (!ok || pct < 0 || pct > 100 || !std::isfinite(pct)) {
        ctx_.dialogs.message(QStringLiteral("Porcentagem inválida: ") + edt_porcentagem->text());
        edt_porcentagem->setFocus();
        return;
    }
    // The query runs before the grid is touched, so after a database error the previous rows and
    // totals stay on screen.
    QList<reports::ComissaoItem> itens;
    try {
        itens = reports::itensVendedor(ctx_.dm, ctx_.session.COD_EMPRESA, txt_buscarVendedor->currentText(),
                                       data_ini->date(), data_fim->date());
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e, QStringLiteral("Erro ao executar pesquisa "));
        return;
    }
    model_->removeRows(0, model_->rowCount());
    for (const reports::ComissaoItem& i : itens) {
        auto* valor = new QStandardItem(money::formatNumber(i.ValorVenda, 2));
        valor->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The model takes ownership of the items. They hold formatted text, so the total further
        // down is summed from the list and not from the grid.
        model_->appendRow({new QStandardItem(i.iten_pedido),
                           new QStandardItem(i.ped_data.toString(QStringLiteral("dd/MM/yyyy"))),
                           new QStandardItem(i.pro_nome), valor});
    }
    // The old rows are already gone here, so the totals are blanked too, or they would still show
    // the previous search.
    if (itens.isEmpty()) {
        txt_totalPeriodo->clear();
        txt_comissao->clear();
        ctx_.dialogs.message(QStringLiteral("Não existem vendas desse vendedor para o período selecionado"));
        return;
    }
    // With items of 120 and 80 and a percentage of 5, the total is 200 and the commission 10.
    const double total = reports::totalVendas(itens);
    txt_totalPeriodo->setText(money::formatNumber(total, 2));
    txt_comissao->setText(money::formatNumber(reports::comissao(total, pct), 2));
}

// Drops the rows on close, so the grid does not show the last search when the same window is
// opened again.
void TF_comissao::closeEvent(QCloseEvent* e)
{
    model_->removeRows(0, model_->rowCount());
    QDialog::closeEvent(e);
}

} // namespace mercalo
