/*
 * Lets the operator find a customer by name and send the chosen one back. Leaving the search box
 * runs buscar(), which fills the grid and moves the focus to its first row; enviar() then takes
 * the current row. The choice is handed over in three ways: the public CLI_ID and CLI_NOME, the
 * filter box of the movements screen when that screen exists, and the clienteEscolhido signal.
 */
#include "parties/ui/f_clientes_relatorio.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

TF_clientes_relatorio::TF_clientes_relatorio(UiContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), store_(ctx.dm, ctx.session, ctx.clock)
{
    setObjectName(QStringLiteral("F_clientes_relatorio"));
    setWindowTitle(QStringLiteral("Pesquisar Clientes"));
    resize(520, 420);

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* lbl = new QLabel(QStringLiteral("Cliente"), this);
    txtBuscar_ = new QLineEdit(this);
    txtBuscar_->setObjectName(QStringLiteral("txt_buscarCliente"));
    txtBuscar_->setMaxLength(50);
    lbl->setBuddy(txtBuscar_);
    top->addWidget(lbl);
    top->addWidget(txtBuscar_, 1);
    root->addLayout(top);

    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DBG_clientesListar"));
    model_ = new QStandardItemModel(0, 2, grid_);
    model_->setHorizontalHeaderLabels({QStringLiteral("Codigo"), QStringLiteral("Nome")});
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(grid_);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 70);
    root->addWidget(grid_, 1);

    auto* enviarAcao = new QAction(QStringLiteral("Enviar"), this);
    enviarAcao->setShortcut(Qt::Key_F11);
    // Added to the dialog so that F11 works wherever the focus is inside it; the same action is
    // added to the grid to appear in its context menu.
    addAction(enviarAcao);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid_->addAction(enviarAcao);
    connect(enviarAcao, &QAction::triggered, this, &TF_clientes_relatorio::enviar);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Enviar (F11)"), this);
    ok->setObjectName(QStringLiteral("btn_clienteOK"));
    // Push buttons in a QDialog are auto-default, so without this Enter in the search box could
    // press the button and send a row before the search had run.
    ok->setAutoDefault(false);
    bottom->addWidget(ok);
    root->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &TF_clientes_relatorio::enviar);
    connect(grid_, &QTableView::doubleClicked, this, &TF_clientes_relatorio::enviar);
    enterRunsRowAction(grid_, [this] { enviar(); });

    txtBuscar_->installEventFilter(this);
}

// Puts the cursor in the search box at each show; rows from an earlier search stay in the grid.
void TF_clientes_relatorio::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    txtBuscar_->setFocus();
}

// Tab or a click elsewhere starts the search, as there is no separate search button. The event is
// still passed on, so the box completes its own focus handling.
bool TF_clientes_relatorio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtBuscar_ && event->type() == QEvent::FocusOut) {
        const auto r = static_cast<QFocusEvent*>(event)->reason();
        // A message box or menu taking the focus is not the operator leaving the box.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            buscar();
    }
    return QDialog::eventFilter(watched, event);
}

void TF_clientes_relatorio::buscar()
{
    std::vector<ClienteLinha> linhas;
    try {
        // Read before the grid is emptied, so a database error leaves the earlier rows in place.
        linhas = store_.pesquisarPorNome(txtBuscar_->text());
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    // Removes only the rows; clear() would drop the column headings too.
    model_->removeRows(0, model_->rowCount());
    for (const ClienteLinha& l : linhas) {
        auto* id = new QStandardItem(QString::number(l.cli_id));
        // The number is kept beside its display text, and enviar() reads it back from this role
        // instead of parsing the cell.
        id->setData(l.cli_id, Qt::UserRole);
        model_->appendRow({id, new QStandardItem(l.cli_nome)});
    }
    if (linhas.empty()) {
        ctx_.dialogs.message(QStringLiteral("Cliente não encontrado"));
        // With nothing to choose, the operator goes back to the box to try another name.
        txtBuscar_->setFocus();
        return;
    }
    // Makes the first match current, so it can be sent at once without moving in the grid.
    grid_->setCurrentIndex(model_->index(0, 0));
    grid_->setFocus();
}

void TF_clientes_relatorio::enviar()
{
    const QModelIndex i = grid_->currentIndex();
    // Without a current row, as after an empty search, the dialog stays open and nothing is sent.
    if (!i.isValid())
        return;
    // Both members are set before the signal and accept(), so a receiver or the code that opened
    // the dialog already finds the new choice in them.
    CLI_ID = model_->index(i.row(), 0).data(Qt::UserRole).toInt();
    CLI_NOME = model_->index(i.row(), 1).data().toString();
    // The movements screen may not be open; the choice then travels only by the members and the
    // signal.
    if (QWidget* movimentos = ctx_.screens.instance(QLatin1String(kTelaMovimentos))) {
        if (auto* filtro = movimentos->findChild<QLineEdit*>(QStringLiteral("txt_buscarCliente"))) {
            filtro->setText(CLI_NOME);
            // Two customers can share a name, so the id goes along as a property of the box.
            filtro->setProperty("CLI_ID", CLI_ID);
        }
    }
    emit clienteEscolhido(CLI_ID, CLI_NOME);
    accept();
}

} // namespace mercalo
