#include "app/ui/f_usuarios.h"

#include "app/ui/widgets.h"
#include "data/dm.h"
#include "data/session.h"
#include "data/users.h"
#include "platform/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_header.h"
#include "platform/ui/ui_context.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mercalo {
namespace {

QTableWidget* makeGrid(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* g = new QTableWidget(0, headers.size(), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    readOnlyGrid(g);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setAlternatingRowColors(true);
    return g;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TF_usuarios::TF_usuarios(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_usuarios"));
    setWindowTitle(QStringLiteral("Controle de usuarios"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* header = new ScreenHeader(QStringLiteral("Usuários"), this);
    btnFechar = header->closeButton();
    v->addWidget(header);

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    v->addWidget(pages, 1);

    // Page "Cadastro"
    tab_cadastrar = new QWidget;
    tab_cadastrar->setObjectName(QStringLiteral("tab_cadastrar"));
    auto* c = new QHBoxLayout(tab_cadastrar);
    DBGrid1 = makeGrid(tab_cadastrar, "DBGrid1", {QStringLiteral("Nome:"), QStringLiteral("Login:")});
    DBGrid1->setColumnWidth(0, 260);
    c->addWidget(DBGrid1, 3);
    auto* form = new QWidget(tab_cadastrar);
    auto* f = new QFormLayout(form);
    txt_nomeCompleto = new QLineEdit(form);
    txt_nomeCompleto->setObjectName(QStringLiteral("txt_nomeCompleto"));
    txt_nomeCompleto->setMaxLength(100);
    edt_usuario = new QLineEdit(form);
    edt_usuario->setObjectName(QStringLiteral("edt_usuario"));
    edt_usuario->setMaxLength(50);
    forceUpperCase(edt_usuario);
    DBEdit1 = new QLineEdit(form);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setEchoMode(QLineEdit::Password);
    DBEdit1->setMaxLength(100);
    txt_email = new QLineEdit(form);
    txt_email->setObjectName(QStringLiteral("txt_email"));
    txt_email->setMaxLength(100);
    f->addRow(QStringLiteral("Nome completo:"), txt_nomeCompleto);
    f->addRow(QStringLiteral("Login:"), edt_usuario);
    f->addRow(QStringLiteral("Senha:"), DBEdit1);
    f->addRow(QStringLiteral("Email:"), txt_email);
    auto* bl = new QHBoxLayout;
    btn_novo = makeButton(form, "btn_novo", QStringLiteral("Novo"));
    btn_gravar = makeButton(form, "btn_gravar", QStringLiteral("Salvar"));
    btn_cancelar = makeButton(form, "btn_cancelar", QStringLiteral("Cancelar"));
    btn_apagar = makeButton(form, "btn_apagar", QStringLiteral("Excluir"));
    for (QPushButton* b : {btn_novo, btn_gravar, btn_cancelar, btn_apagar})
        bl->addWidget(b);
    f->addRow(bl);
    c->addWidget(form, 2);
    pages->addTab(tab_cadastrar, QStringLiteral("Cadastro"));

    // Page "Controle de Acesso"
    tab_controle = new QWidget;
    tab_controle->setObjectName(QStringLiteral("tab_controle"));
    auto* g = new QGridLayout(tab_controle);
    DBG_listarUsuario = makeGrid(tab_controle, "DBG_listarUsuario", {QStringLiteral("Lista de usuarios")});
    DBGrid3 = makeGrid(tab_controle, "DBGrid3", {QStringLiteral("Telas liberadas")});
    txt_listarTelas = new QComboBox(tab_controle);
    txt_listarTelas->setObjectName(QStringLiteral("txt_listarTelas"));
    txt_listarTelas->setMinimumWidth(240);
    btn_liberar = makeButton(tab_controle, "btn_liberar", QStringLiteral("Liberar tela"));
    btn_remover = makeButton(tab_controle, "btn_remover", QStringLiteral("Bloquear Tela"));
    g->addWidget(DBG_listarUsuario, 0, 0, 3, 1);
    auto* chooser = new QHBoxLayout;
    chooser->addWidget(new QLabel(QStringLiteral("Escolha uma tela para liberar"), tab_controle));
    chooser->addWidget(txt_listarTelas, 1);
    chooser->addWidget(btn_liberar);
    g->addLayout(chooser, 0, 1);
    g->addWidget(DBGrid3, 1, 1);
    g->addWidget(btn_remover, 2, 1, Qt::AlignRight);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 2);
    pages->addTab(tab_controle, QStringLiteral("Controle de Acesso"));

    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { selecionaUsuario(row); });
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (DBGrid1->hasFocus() && row >= 0)
            selecionaUsuario(row);
    });
    connect(DBG_listarUsuario, &QTableWidget::cellClicked, this, [this](int row, int) { selecionaUsuarioAcesso(row); });
    connect(btn_novo, &QPushButton::clicked, this, &TF_usuarios::novo);
    connect(btn_gravar, &QPushButton::clicked, this, &TF_usuarios::gravar);
    connect(btn_cancelar, &QPushButton::clicked, this, &TF_usuarios::cancelar);
    connect(btn_apagar, &QPushButton::clicked, this, &TF_usuarios::apagar);
    connect(btn_liberar, &QPushButton::clicked, this, &TF_usuarios::liberar);
    connect(btn_remover, &QPushButton::clicked, this, &TF_usuarios::remover);

    carregaUsuarios();
    carregaTelas();
}

void TF_usuarios::carregaUsuarios()
{
    const int keepAccess = usuarioAcesso();
    DBGrid1->setRowCount(0);
    DBG_listarUsuario->setRowCount(0);
    try {
        for (const UsuarioLinha& u : listaUsuariosAtivos(ctx_.dm, ctx_.session.COD_EMPRESA)) {
            const int r = DBGrid1->rowCount();
            DBGrid1->insertRow(r);
            auto* nome = new QTableWidgetItem(u.nomeCompleto);
            nome->setData(Qt::UserRole, u.id);
            nome->setData(Qt::UserRole + 1, u.email);
            DBGrid1->setItem(r, 0, nome);
            DBGrid1->setItem(r, 1, new QTableWidgetItem(u.usuario));
            DBG_listarUsuario->insertRow(r);
            auto* login = new QTableWidgetItem(u.usuario);
            login->setData(Qt::UserRole, u.id);
            DBG_listarUsuario->setItem(r, 0, login);
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    // Keep the operator chosen on the grants page when it is still listed.
    int row = 0;
    for (int r = 0; r < DBG_listarUsuario->rowCount(); ++r)
        if (DBG_listarUsuario->item(r, 0)->data(Qt::UserRole).toInt() == keepAccess)
            row = r;
    if (DBG_listarUsuario->rowCount() > 0)
        DBG_listarUsuario->setCurrentCell(row, 0);
    carregaAcessos();
}

void TF_usuarios::carregaTelas()
{
    txt_listarTelas->clear();
    try {
        for (const Tela& t : listaTelas(ctx_.dm))
            txt_listarTelas->addItem(t.descricao, t.id);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    txt_listarTelas->setCurrentIndex(-1);
}

int TF_usuarios::usuarioAcesso() const
{
    const int row = DBG_listarUsuario->currentRow();
    if (row < 0 || !DBG_listarUsuario->item(row, 0))
        return 0;
    return DBG_listarUsuario->item(row, 0)->data(Qt::UserRole).toInt();
}

void TF_usuarios::carregaAcessos()
{
    DBGrid3->setRowCount(0);
    const int user = usuarioAcesso();
    if (user == 0)
        return;
    try {
        for (const Tela& t : listaAcessos(ctx_.dm, user)) {
            const int r = DBGrid3->rowCount();
            DBGrid3->insertRow(r);
            auto* it = new QTableWidgetItem(t.descricao);
            it->setData(Qt::UserRole, t.id);
            DBGrid3->setItem(r, 0, it);
        }
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    if (DBGrid3->rowCount() > 0)
        DBGrid3->setCurrentCell(0, 0);
}

void TF_usuarios::selecionaUsuario(int row)
{
    QTableWidgetItem* it = DBGrid1->item(row, 0);
    if (!it)
        return;
    DBGrid1->setCurrentCell(row, 0);
    ACAO = QStringLiteral("A");
    USER_ID = it->data(Qt::UserRole).toInt();
    txt_nomeCompleto->setText(it->text());
    edt_usuario->setText(DBGrid1->item(row, 1)->text());
    txt_email->setText(it->data(Qt::UserRole + 1).toString());
    DBEdit1->clear(); // empty keeps the stored password
}

void TF_usuarios::selecionaUsuarioAcesso(int row)
{
    if (!DBG_listarUsuario->item(row, 0))
        return;
    DBG_listarUsuario->setCurrentCell(row, 0);
    carregaAcessos();
}

void TF_usuarios::limpaEdicao()
{
    for (QLineEdit* e : {txt_nomeCompleto, edt_usuario, DBEdit1, txt_email})
        e->clear();
}

void TF_usuarios::novo()
{
    // The form no longer shows the selected operator: "Excluir" and "Salvar"
    // must not reach it; "Cancelar" brings it back.
    if (ACAO != QLatin1String("I"))
        anterior_ = USER_ID;
    USER_ID = 0;
    limpaEdicao();
    DBGrid1->clearSelection();
    ACAO = QStringLiteral("I");
    txt_nomeCompleto->setFocus();
}

void TF_usuarios::gravar()
{
    const bool novo = ACAO == QLatin1String("I");
    // Without "Novo" or a selected operator the form edits nothing.
    if (!novo && USER_ID == 0)
        return;
    const DadosUsuario d{txt_nomeCompleto->text(), edt_usuario->text(), DBEdit1->text(), txt_email->text()};
    if (const auto falta = verificaUsuario(d, novo)) {
        ctx_.dialogs.message(falta->mensagem, MessageKind::Warning);
        if (auto* w = findChild<QLineEdit*>(falta->campo))
            w->setFocus();
        return;
    }
    try {
        if (loginEmUso(ctx_.dm, d.usuario, novo ? 0 : USER_ID)) {
            ctx_.dialogs.message(QStringLiteral("Nome de usuário inválido, escolha outro nome de usuário!"),
                                 MessageKind::Warning);
            edt_usuario->setFocus();
            return;
        }
        if (novo) {
            // From here on the form edits the row just inserted.
            USER_ID = insereUsuario(ctx_.dm, ctx_.session.COD_EMPRESA, d);
            ACAO.clear();
            ctx_.dialogs.message(QStringLiteral("Usuário gravado com sucesso"));
        } else {
            alteraUsuario(ctx_.dm, USER_ID, d);
            ACAO.clear();
            ctx_.dialogs.message(QStringLiteral("Usuário alterado com sucesso"));
        }
    } catch (const Error& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    DBEdit1->clear();
    carregaUsuarios();
    marcaUsuario();
}

void TF_usuarios::marcaUsuario()
{
    QSignalBlocker block(DBGrid1);
    DBGrid1->clearSelection();
    DBGrid1->setCurrentItem(nullptr);
    for (int r = 0; r < DBGrid1->rowCount(); ++r)
        if (USER_ID != 0 && DBGrid1->item(r, 0)->data(Qt::UserRole).toInt() == USER_ID)
            DBGrid1->setCurrentCell(r, 0);
}

void TF_usuarios::cancelar()
{
    if (ACAO == QLatin1String("I"))
        USER_ID = anterior_;
    limpaEdicao();
    ACAO.clear();
    for (int r = 0; r < DBGrid1->rowCount(); ++r)
        if (USER_ID != 0 && DBGrid1->item(r, 0)->data(Qt::UserRole).toInt() == USER_ID)
            selecionaUsuario(r);
    marcaUsuario();
}

void TF_usuarios::apagar()
{
    // Nothing selected: nothing to mark, so no success message either.
    if (USER_ID == 0)
        return;
    if (!ctx_.dialogs.question(QStringLiteral("Tem certeza que deseja excluir esse usuário?"),
                               QStringLiteral("Confirma")))
        return;
    try {
        desativaUsuario(ctx_.dm, USER_ID);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    ctx_.dialogs.message(QStringLiteral("Usuario excluído com sucesso."));
    limpaEdicao();
    ACAO.clear();
    USER_ID = 0;
    carregaUsuarios();
}

void TF_usuarios::liberar()
{
    if (txt_listarTelas->currentIndex() < 0) {
        ctx_.dialogs.message(QStringLiteral("Escolha uma tela para liberar"), MessageKind::Warning);
        return;
    }
    const int user = usuarioAcesso();
    if (user == 0)
        return;
    try {
        if (!liberaTela(ctx_.dm, user, txt_listarTelas->currentData().toInt())) {
            ctx_.dialogs.message(QStringLiteral("Esta tela ja foi liberada para este usuario"), MessageKind::Warning);
            return;
        }
        ctx_.dialogs.message(QStringLiteral("Tela liberada com sucesso"));
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    carregaAcessos();
}

void TF_usuarios::remover()
{
    const int user = usuarioAcesso();
    const int row = DBGrid3->currentRow();
    if (user == 0 || row < 0)
        return;
    try {
        bloqueiaTela(ctx_.dm, user, DBGrid3->item(row, 0)->data(Qt::UserRole).toInt());
        ctx_.dialogs.message(QStringLiteral("Tela bloqueada com sucesso"));
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
        return;
    }
    carregaAcessos();
}

} // namespace mercalo
