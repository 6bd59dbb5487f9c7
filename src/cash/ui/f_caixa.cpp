/*
 * Shows one cash session at a time: its figures, its movements and, below them, the list it was
 * picked from. reload fills the list according to mode_ and keeps sessionIds_ parallel to the grid
 * rows; current_ is the index into both. Whenever the selection changes, recompute reads the
 * session, figures and movements again from the database, so no amounts are cached here. The menu
 * actions work on the selected session, and those that change it reload the list afterwards.
 */
#include "cash/ui/f_caixa.h"

#include "cash/cash_state.h"
#include "cash/ui/cash_check.h"
#include "cash/ui/cash_summary.h"
#include "data/dm.h"
#include "data/money.h"
#include "data/session.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/currency_edit.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace mercalo {

namespace {

CurrencyEdit* moneyBox(QWidget* parent, const char* name, bool big = false)
{
    auto* e = new CurrencyEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Has to precede setValue(0) below: CurrencyEdit picks the currency display or the plain
    // number by the read-only state at the moment the value is set.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    if (big) {
        QFont f = e->font();
        f.setPointSize(f.pointSize() + 6);
        f.setBold(true);
        e->setFont(f);
    }
    e->setValue(0);
    return e;
}

// Common setup for both grids. The model is attached here, which also creates the selection model,
// so a caller may connect to selectionModel() only after this returns.
QTableView* grid(QWidget* parent, const char* name, QStandardItemModel* model)
{
    auto* v = new QTableView(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(v);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setStretchLastSection(true);
    v->setAlternatingRowColors(true);
    return v;
}

// The item has no owner until appendRow hands it to a model, which then deletes it when the row is
// removed.
QStandardItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* it = new QStandardItem(text);
    it->setTextAlignment(align);
    return it;
}

// An invalid date gives a blank cell, which is how an open session appears in the closing column.
QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}
// Judged apart from the date: a reopened session has lost its closing date but kept its closing
// time, so its row shows an hour beside an empty closing date.
QString timeText(const QTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString();
}

} // namespace

TF_caixa::TF_caixa(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_caixa"));
    setWindowTitle(QStringLiteral("Caixa"));
    auto* root = new QVBoxLayout(this);

    btnOpcoes_ = new QToolButton(this);
    btnOpcoes_->setObjectName(QStringLiteral("btnOpcoes"));
    btnOpcoes_->setText(QStringLiteral("Opções"));
    btnOpcoes_->setPopupMode(QToolButton::InstantPopup);
    btnOpcoes_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnOpcoes_->setMinimumSize(110, 32);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    // Entries appear in the order of these calls, with the separators placed between them. Each
    // one is tied to a member function without arguments, so the actions find their session
    // through current_ alone.
    auto add = [this](const QString& text, const char* name, void (TF_caixa::*fn)()) {
        QAction* a = menu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
    };
    add(QStringLiteral("Todos os Dias"), "mnuTodosDias", &TF_caixa::todosOsDias);
    add(QStringLiteral("Todos os Usuários"), "mnuTodosUsuarios", &TF_caixa::todosOsUsuarios);
    menu_->addSeparator();
    add(QStringLiteral("Carga"), "mnuCarga", &TF_caixa::carga);
    add(QStringLiteral("Sangria"), "mnuSangria", &TF_caixa::sangria);
    menu_->addSeparator();
    add(QStringLiteral("Fechar Caixa"), "mnuFecharCaixa", &TF_caixa::fecharCaixa);
    add(QStringLiteral("Reabrir Caixa"), "mnuReabrirCaixa", &TF_caixa::reabrirCaixa);
    menu_->addSeparator();
    add(QStringLiteral("Resumo do Caixa"), "mnuResumoCaixa", &TF_caixa::resumoDoCaixa);
    btnOpcoes_->setMenu(menu_);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal reports the point in this widget's coordinates, while popup expects screen
    // coordinates.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(mapToGlobal(p)); });
    auto* header = new ScreenHeader(QStringLiteral("Caixa"), this);
    header->addLeading(btnOpcoes_);
    btnFechar_ = header->closeButton();
    connect(btnFechar_, &QPushButton::clicked, this, &QWidget::close);
    root->addWidget(header);

    // Figures.
    auto* figures = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* gDin = new QGroupBox(QStringLiteral("DINHEIRO EM CAIXA"), this);
    auto* gDinLay = new QVBoxLayout(gDin);
    txt_dinheiro_caixa_ = moneyBox(gDin, "txt_dinheiro_caixa", true);
    gDinLay->addWidget(txt_dinheiro_caixa_);
    left->addWidget(gDin);

    auto* es = new QHBoxLayout;
    auto* gEntrada = new QGroupBox(QStringLiteral("Entrada"), this);
    auto* fe = new QFormLayout(gEntrada);
    edtInicial_ = moneyBox(gEntrada, "edtInicial");
    edtCarga_ = moneyBox(gEntrada, "edtCarga");
    fe->addRow(QStringLiteral("INICIAL"), edtInicial_);
    fe->addRow(QStringLiteral("CARGA"), edtCarga_);
    auto* gSaida = new QGroupBox(QStringLiteral("Saída"), this);
    auto* fs = new QFormLayout(gSaida);
    edtSangria_ = moneyBox(gSaida, "edtSangria");
    edtTroco_ = moneyBox(gSaida, "edtTroco");
    fs->addRow(QStringLiteral("SANGRIA"), edtSangria_);
    fs->addRow(QStringLiteral("TROCO"), edtTroco_);
    es->addWidget(gEntrada);
    es->addWidget(gSaida);
    left->addLayout(es);

    auto* dataRow = new QFormLayout;
    edtData_Caixa_ = new QDateEdit(this);
    edtData_Caixa_->setObjectName(QStringLiteral("edtData_Caixa"));
    edtData_Caixa_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtData_Caixa_->setReadOnly(true);
    edtData_Caixa_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edtData_Caixa_->setFocusPolicy(Qt::NoFocus);
    edtData_Caixa_->setFixedWidth(120);
    dataRow->addRow(QStringLiteral("Data do Caixa"), edtData_Caixa_);
    left->addLayout(dataRow);

    auto* gMov = new QGroupBox(QStringLiteral("MOVIMENTAÇÃO"), this);
    auto* gMovLay = new QVBoxLayout(gMov);
    movModel_ = new QStandardItemModel(0, 4, this);
    movModel_->setHorizontalHeaderLabels(
        {QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Obs."), QStringLiteral("Valor")});
    DBGrid1_ = grid(gMov, "DBGrid1", movModel_);
    // Replaces the setting made by grid(): the observation in column 2 takes the spare width, and
    // Valor keeps its own. A change in column order must be carried over to this index and to the
    // two resized in recompute.
    DBGrid1_->horizontalHeader()->setStretchLastSection(false);
    DBGrid1_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    gMovLay->addWidget(DBGrid1_);
    left->addWidget(gMov, 1);
    // With the 2 given to the right column, the width is shared 3 to 2 between drawer and
    // movements on one side and sales and receipts on the other.
    figures->addLayout(left, 3);

    auto* gVendas = new QGroupBox(QStringLiteral("VENDAS DO DIA"), this);
    gVendas->setObjectName(QStringLiteral("panelVendas"));
    auto* fv = new QFormLayout(gVendas);
    edtDinheiro_ = moneyBox(gVendas, "edtDinheiro");
    edtDebito_ = moneyBox(gVendas, "edtDebito");
    edtCredito_ = moneyBox(gVendas, "edtCredito");
    edtPix_ = moneyBox(gVendas, "edtPix");
    edtCrediario_ = moneyBox(gVendas, "edtCrediario");
    txt_caixaHoje_ = moneyBox(gVendas, "txt_caixaHoje", true);
    fv->addRow(QStringLiteral("Dinheiro"), edtDinheiro_);
    fv->addRow(QStringLiteral("Cartão Débito"), edtDebito_);
    fv->addRow(QStringLiteral("Cartão Crédito"), edtCredito_);
    fv->addRow(QStringLiteral("PIX"), edtPix_);
    fv->addRow(QStringLiteral("Crediário"), edtCrediario_);
    fv->addRow(QStringLiteral("TOTAL DO DIA"), txt_caixaHoje_);
    // Payments of store-credit debts taken by the session's owner that day (not sales).
    auto* gReceb = new QGroupBox(QStringLiteral("RECEBIMENTOS CREDIÁRIO"), this);
    gReceb->setObjectName(QStringLiteral("panelRecebimentos"));
    auto* fr = new QFormLayout(gReceb);
    edtRecDinheiro_ = moneyBox(gReceb, "edtRecDinheiro");
    edtRecDebito_ = moneyBox(gReceb, "edtRecDebito");
    edtRecCredito_ = moneyBox(gReceb, "edtRecCredito");
    edtRecPix_ = moneyBox(gReceb, "edtRecPix");
    edtRecCheque_ = moneyBox(gReceb, "edtRecCheque");
    txt_recebidoCrediario_ = moneyBox(gReceb, "txt_recebidoCrediario");
    fr->addRow(QStringLiteral("Dinheiro"), edtRecDinheiro_);
    fr->addRow(QStringLiteral("Cartão Débito"), edtRecDebito_);
    fr->addRow(QStringLiteral("Cartão Crédito"), edtRecCredito_);
    fr->addRow(QStringLiteral("PIX"), edtRecPix_);
    fr->addRow(QStringLiteral("Cheque"), edtRecCheque_);
    fr->addRow(QStringLiteral("TOTAL RECEBIDO"), txt_recebidoCrediario_);
    auto* right = new QVBoxLayout;
    right->addWidget(gVendas);
    right->addWidget(gReceb);
    right->addStretch();
    figures->addLayout(right, 2);
    root->addLayout(figures, 1);

    // Sessions.
    sessionModel_ = new QStandardItemModel(0, 5, this);
    sessionModel_->setHorizontalHeaderLabels({QStringLiteral("Operador"), QStringLiteral("Abertura"),
                                              QStringLiteral("Hora"), QStringLiteral("Fechamento"),
                                              QStringLiteral("Hora")});
    cxGrid1_ = grid(this, "cxGrid1", sessionModel_);
    // The operator's name takes the spare width, so the date and time columns stay narrow.
    cxGrid1_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    cxGrid1_->horizontalHeader()->setStretchLastSection(false);
    cxGrid1_->setMinimumHeight(140);
    root->addWidget(cxGrid1_);
    // Has no test for a changed row, so clicking the session already selected refreshes its
    // figures.
    connect(cxGrid1_, &QTableView::clicked, this, [this](const QModelIndex& i) {
        current_ = i.row();
        recompute();
    });
    // The arrow keys choose the session as a click does.
    connect(cxGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.row() != current_) {
            current_ = i.row();
            recompute();
        }
    });

    // Re-read after the supply, withdrawal and opening windows are done.
    connect(&ctx_.screens, &ScreenRegistry::closed, this, [this](const QString& name) {
        // Passing the selected id keeps that session selected through the reload. With an empty
        // list the id is 0, which matches no row, so a session just opened is picked as the last
        // one.
        if (name == QLatin1String("F_carga") || name == QLatin1String("F_sangria")
            || name == QLatin1String("F_abrir_caixa"))
            reload(currentCaixaId());
    });

    // The screen runs the cash-session check when it is created.
    try {
        // No continuation is passed: the closed handler connected above already refreshes the list
        // when the opening screen goes away.
        CaixaVerifica(ctx_);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    // After a successful check this is the operator's first session of today. An id that is not in
    // the list falls back to the last row.
    reload(ctx_.cash.currentCaixaId);
}

// Gives 0 when nothing is selected or the index is out of range, the same value that marks a
// missing session in CaixaRow.
int TF_caixa::currentCaixaId() const
{
    return current_ >= 0 && current_ < sessionIds_.size() ? sessionIds_.at(current_) : 0;
}

void TF_caixa::reload(int caixaId)
{
    // Filled completely before the grid is touched, so a database error leaves the old list and
    // selection standing.
    QList<CaixaRow> rows;
    try {
        CashRegister reg(ctx_.dm);
        switch (mode_) {
        case ListMode::Today:
            rows = reg.sessionsOfDay(ctx_.session.COD_USUARIO, ctx_.clock.today());
            break;
        case ListMode::AllDays:
            rows = reg.todosOsDias(ctx_.session.COD_USUARIO, ctx_.session.COD_EMPRESA);
            break;
        case ListMode::AllUsers:
            rows = reg.todosOsUsuarios(ctx_.session.COD_EMPRESA);
            break;
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    // The model and the id list are emptied and refilled together; row n must stay the session at
    // sessionIds_[n], or the actions would hit another session.
    sessionModel_->removeRows(0, sessionModel_->rowCount());
    sessionIds_.clear();
    // The lists come oldest first, so the default is the newest session. With ids 4, 7 and 9,
    // asking for 7 starts at 2 and ends at 1, asking for 0 stays at 2, and an empty list gives -1.
    int select = rows.isEmpty() ? -1 : int(rows.size()) - 1;
    for (const CaixaRow& s : rows) {
        // The id is not appended yet, so the size of the list is the index this row is about to
        // get.
        if (s.caixa_id == caixaId)
            select = int(sessionIds_.size());
        sessionIds_ << s.caixa_id;
        sessionModel_->appendRow({cell(s.user_nome_completo), cell(dateText(s.caixa_data_abre)),
                                  cell(timeText(s.caixa_hora_abre)), cell(dateText(s.caixa_data_fecha)),
                                  cell(timeText(s.caixa_hora_fecha))});
    }
    selectRow(select);
}

// Accepts -1 for no selection; recompute then shows a blank session instead of the figures of the
// previous one.
void TF_caixa::selectRow(int row)
{
    // Set first, so that the row-change handler sees an unchanged row and leaves the recompute to
    // the call below.
    current_ = row;
    if (row >= 0)
        cxGrid1_->selectRow(row);
    recompute();
}

// Read from the database on each call, so a closing or a movement recorded elsewhere is noticed.
// Without a selection it gives a default row with caixa_id 0, which callers test for.
CaixaRow TF_caixa::currentSession()
{
    const int id = currentCaixaId();
    return id ? CashRegister(ctx_.dm).session(id) : CaixaRow();
}

void TF_caixa::recompute()
{
    CaixaRow s;
    CaixaFigures f;
    QList<MovimentoRow> movs;
    // All reads finish before any widget changes. If one fails, the previous figures and movements
    // stay on screen together instead of mixing two sessions.
    try {
        CashRegister reg(ctx_.dm);
        s = currentSession();
        f = reg.figures(s);
        if (s.caixa_id)
            movs = reg.movimentos(s.caixa_id);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    showFigures(s, f);
    movModel_->removeRows(0, movModel_->rowCount());
    for (const MovimentoRow& m : movs)
        movModel_->appendRow({cell(dateText(m.mov_data)), cell(timeText(m.mov_hora)), cell(m.mov_obs),
                              cell(money::formatNumber(m.mov_valor, 2), Qt::AlignRight | Qt::AlignVCenter)});
    // Date and time are fitted to the new rows; the observation column stretches by itself.
    DBGrid1_->resizeColumnToContents(0);
    DBGrid1_->resizeColumnToContents(1);
}

// The opening float and the change come straight from the session row, the other amounts from the
// computed figures, so both arguments must belong to the same session.
void TF_caixa::showFigures(const CaixaRow& s, const CaixaFigures& f)
{
    txt_dinheiro_caixa_->setValue(f.dinheiroEmCaixa);
    edtInicial_->setValue(s.caixa_inicial);
    edtCarga_->setValue(f.carga);
    edtSangria_->setValue(f.sangria);
    edtTroco_->setValue(s.caixa_troco);
    // QDateEdit ignores an invalid date and would go on showing that of the previous session, so
    // today stands in when there is none.
    edtData_Caixa_->setDate(s.caixa_data_abre.isValid() ? s.caixa_data_abre : ctx_.clock.today());
    edtDinheiro_->setValue(f.vendas.dinheiro);
    edtDebito_->setValue(f.vendas.debito);
    edtCredito_->setValue(f.vendas.credito);
    edtPix_->setValue(f.vendas.pix);
    edtCrediario_->setValue(f.vendas.crediario);
    txt_caixaHoje_->setValue(f.totalDia);
    edtRecDinheiro_->setValue(f.recebimentos.dinheiro);
    edtRecDebito_->setValue(f.recebimentos.debito);
    edtRecCredito_->setValue(f.recebimentos.credito);
    edtRecPix_->setValue(f.recebimentos.pix);
    edtRecCheque_->setValue(f.recebimentos.cheque);
    txt_recebidoCrediario_->setValue(f.recebimentos.total());
}

// Sales and receipts may be recorded while the screen is hidden, so the figures are read again
// each time it appears. The session list itself is not reloaded.
void TF_caixa::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    recompute();
}

// The host is hidden only when it is this screen's direct parent; a screen shown anywhere else
// leaves the panel alone.
void TF_caixa::closeEvent(QCloseEvent* e)
{
    // Embedded: the main window's central panel goes away with the screen.
    if (QWidget* host = ctx_.screens.embedHost(); host && parentWidget() == host)
        host->hide();
    QWidget::closeEvent(e);
}

void TF_caixa::keyPressEvent(QKeyEvent* e)
{
    // Goes through close(), so the embedded panel is hidden just as with the header button.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TF_caixa::todosOsDias()
{
    mode_ = ListMode::AllDays;
    // No session has id 0, so the newest one in the list gets selected.
    reload(0);
}

void TF_caixa::todosOsUsuarios()
{
    mode_ = ListMode::AllUsers;
    reload(0);
}

// Shared by supply and withdrawal. The session is read again first, so one closed at another
// workstation since the list was loaded is turned down here.
void TF_caixa::openMovement(const QString& screen)
{
    CaixaRow s;
    try {
        s = currentSession();
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    if (s.caixa_id == 0) {
        ctx_.dialogs.message(QStringLiteral("Este caixa não está Aberto"));
        return;
    }
    if (s.isClosed()) {
        ctx_.dialogs.message(QStringLiteral("Este caixa ja está fechado"));
        return;
    }
    // Leaves before the shared id below is changed, so a window already open keeps the session it
    // was opened for.
    if (ctx_.screens.instance(screen))
        return;
    // Recorded against the selected session, whoever owns it.
    ctx_.cash.currentCaixaId = s.caixa_id;
    ctx_.screens.open(screen);
}

void TF_caixa::carga()
{
    openMovement(QStringLiteral("F_carga"));
}

void TF_caixa::sangria()
{
    openMovement(QStringLiteral("F_sangria"));
}

void TF_caixa::fecharCaixa()
{
    const int id = currentCaixaId();
    if (id == 0) {
        ctx_.dialogs.message(QStringLiteral("Este caixa não está Aberto"));
        return;
    }
    try {
        // The closed test is left to fechar, which reports false for a session already closed, so
        // no separate read is needed beforehand.
        if (!CashRegister(ctx_.dm).fechar(id, ctx_.clock.now())) {
            ctx_.dialogs.message(QStringLiteral("Este caixa ja está fechado"));
            return;
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    // Holds until the next CaixaVerifica, which sets the flag again if the operator has a session
    // of today, since that search counts closed ones too.
    ctx_.cash.CAIXA_ABERTO = false;
    ctx_.dialogs.message(QStringLiteral("Caixa fechado com sucesso"));
    // Moves the selection to the newest session in the list, which need not be the one just
    // closed.
    reload(0);
}

void TF_caixa::reabrirCaixa()
{
    const int id = currentCaixaId();
    // Without a selection the command ends silently, unlike closing, which shows a message.
    if (id == 0)
        return;
    try {
        CashRegister(ctx_.dm).reabrir(id);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Caixa reaberto com sucesso!"));
    // Keeps the reopened session selected, so its row now shows an empty closing date.
    reload(id);
}

void TF_caixa::resumoDoCaixa()
{
    try {
        const CaixaRow s = currentSession();
        if (s.caixa_id == 0) {
            ctx_.dialogs.message(QStringLiteral("Este caixa não está Aberto"));
            return;
        }
        // Computed from the row just read rather than from the boxes on screen, so the printed
        // summary includes movements recorded since the last refresh.
        const CaixaFigures f = CashRegister(ctx_.dm).figures(s);
        // The namespace is needed because this member function hides the free function of the same
        // name. Report errors are dealt with inside showCashSummary, which leaves only DbError to
        // catch here.
        showCashSummary(ctx_, mercalo::resumoDoCaixa(s, f, ctx_.session.SQL_empresa), this);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

} // namespace mercalo
