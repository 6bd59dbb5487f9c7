#include "catalogue/ui/register_screen.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_context.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace mercalo {

TRegisterScreen::TRegisterScreen(UiContext& ctx, const RegisterKind& kind, QWidget* parent)
    : QWidget(parent), ctx_(ctx), module_(ctx.dm, ctx.session, kind)
{
    setObjectName(kind.screenName);
    setWindowTitle(kind.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(520, 420);

    pages_ = new QTabWidget(this);
    pages_->tabBar()->hide();
    pages_->setFocusPolicy(Qt::NoFocus); // Tab would stop at the hidden strip

    tsPesquisar_ = new QWidget;
    tsPesquisar_->setObjectName("ts_pesquisar");
    auto* pv = new QVBoxLayout(tsPesquisar_);
    auto* buttons = new QHBoxLayout;
    auto* btnNovo = new QPushButton(QStringLiteral("Novo"));
    btnNovo->setObjectName("btn_cadastrar_novo");
    auto* btnAlterar = new QPushButton(QStringLiteral("Alterar"));
    btnAlterar->setObjectName("btn_alterar");
    buttons->addWidget(btnNovo);
    buttons->addWidget(btnAlterar);
    buttons->addStretch();
    pv->addLayout(buttons);
    auto* gb = new QGroupBox(QStringLiteral("Digite para pesquisar"));
    auto* gbl = new QHBoxLayout(gb);
    edtPesquisa_ = new QLineEdit;
    edtPesquisa_->setObjectName("edt_pesquisa");
    auto* btnPesquisar = new QPushButton(QStringLiteral("Pesquisar"));
    btnPesquisar->setObjectName("btn_pesquisar");
    gbl->addWidget(edtPesquisa_);
    gbl->addWidget(btnPesquisar);
    pv->addWidget(gb);
    grid_ = new QTableView;
    grid_->setObjectName("DBGrid1");
    grid_->setModel(&module_.lista);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(grid_);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    pv->addWidget(grid_, 1);
    pages_->addTab(tsPesquisar_, QStringLiteral("Pesquisar"));

    tsCadastro_ = new QWidget;
    tsCadastro_->setObjectName("ts_cadastro");
    auto* cv = new QVBoxLayout(tsCadastro_);
    cv->addWidget(new QLabel(kind.nameLabel));
    edtNome_ = new QLineEdit;
    edtNome_->setObjectName(kind.nameBox);
    edtNome_->setMaxLength(50);
    cv->addWidget(edtNome_);
    auto* cb = new QHBoxLayout;
    btnSalvar_ = new QPushButton(QStringLiteral("Salvar"));
    btnSalvar_->setObjectName("btn_salvar");
    btnCancelar_ = new QPushButton(QStringLiteral("Cancelar"));
    btnCancelar_->setObjectName("btn_cancelar");
    btnExcluir_ = new QPushButton(QStringLiteral("Excluir"));
    btnExcluir_->setObjectName("btn_excluir");
    btnSalvar_->setEnabled(false);
    btnExcluir_->setEnabled(false);
    cb->addWidget(btnSalvar_);
    cb->addWidget(btnCancelar_);
    cb->addWidget(btnExcluir_);
    cb->addStretch();
    cv->addLayout(cb);
    cv->addStretch();
    pages_->addTab(tsCadastro_, QStringLiteral("Cadastro"));

    auto* root = new QVBoxLayout(this);
    root->addWidget(pages_);

    // Entering the box named in the register's table empties the search text.
    (kind.clearSearchOnNameEntry ? edtNome_ : edtPesquisa_)->installEventFilter(this);

    connect(btnPesquisar, &QPushButton::clicked, this, &TRegisterScreen::pesquisar);
    connect(btnNovo, &QPushButton::clicked, this, &TRegisterScreen::novo);
    connect(btnAlterar, &QPushButton::clicked, this, &TRegisterScreen::alterar);
    connect(grid_, &QTableView::doubleClicked, this, &TRegisterScreen::alterar);
    enterRunsRowAction(grid_, [this] { alterar(); });
    connect(btnSalvar_, &QPushButton::clicked, this, &TRegisterScreen::salvar);
    connect(btnCancelar_, &QPushButton::clicked, this, &TRegisterScreen::cancelar);
    connect(btnExcluir_, &QPushButton::clicked, this, &TRegisterScreen::excluir);
    mostraPagina(tsPesquisar_);
}

bool TRegisterScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        edtPesquisa_->clear();
    return QWidget::eventFilter(watched, event);
}

void TRegisterScreen::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    mostraPagina(tsPesquisar_);
    edtPesquisa_->setFocus();
    listar(0, edtPesquisa_->text());
}

void TRegisterScreen::mostraPagina(QWidget* page)
{
    pages_->setCurrentWidget(page);
}

void TRegisterScreen::listar(int codigo, const QString& nome)
{
    try {
        module_.Listar(codigo, nome);
        module_.lista.setHeaderData(1, Qt::Horizontal, QStringLiteral("Nome:"));
        grid_->setColumnHidden(0, true);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TRegisterScreen::pesquisar()
{
    listar(0, edtPesquisa_->text());
}

void TRegisterScreen::novo()
{
    FACAO = QStringLiteral("NOVO");
    FCOD = 0;
    mostraPagina(tsCadastro_);
    btnSalvar_->setEnabled(true);
    btnCancelar_->setEnabled(true);
    btnExcluir_->setEnabled(false);
    edtNome_->clear();
    edtNome_->setFocus();
}

void TRegisterScreen::alterar()
{
    const QModelIndex current = grid_->currentIndex();
    const int row = current.isValid() ? current.row() : (module_.lista.rowCount() > 0 ? 0 : -1);
    if (row < 0)
        return;
    FACAO = QStringLiteral("ALTERAR");
    FCOD = module_.lista.record(row).value("cod").toInt();
    mostraPagina(tsCadastro_);
    btnSalvar_->setEnabled(true);
    btnCancelar_->setEnabled(true);
    btnExcluir_->setEnabled(true);
    listar(FCOD, QString());
    edtNome_->setText(module_.lista.rowCount() > 0 ? module_.lista.record(0).value("nome").toString().trimmed()
                                                   : QString());
    edtNome_->setFocus();
}

void TRegisterScreen::salvar()
{
    if (edtNome_->text().isEmpty()) {
        ctx_.dialogs.message(module_.kind().emptyName, MessageKind::Warning);
        edtNome_->setFocus();
        return;
    }
    if (module_.Salvar(FCOD, edtNome_->text(), FACAO) == RegisterModule::Outcome::Saved)
        mostraPagina(tsPesquisar_);
}

void TRegisterScreen::cancelar()
{
    btnSalvar_->setEnabled(false);
    btnExcluir_->setEnabled(false);
    mostraPagina(tsPesquisar_);
    listar(0, edtPesquisa_->text());
}

void TRegisterScreen::excluir()
{
    if (!ctx_.dialogs.question(module_.kind().confirmDelete, QStringLiteral("Confirma")))
        return;
    if (module_.Excluir(FCOD) == RegisterModule::Outcome::Saved)
        mostraPagina(tsPesquisar_);
}

} // namespace mercalo
