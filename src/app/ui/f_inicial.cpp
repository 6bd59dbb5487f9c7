#include "app/ui/f_inicial.h"

#include "app/ui/f_login.h"
#include "app/ui/widgets.h"
#include "cash/ui/cash_check.h"
#include "cash/ui/cash_tools.h"
#include "data/access_control.h"
#include "data/dm.h"
#include "data/session.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/ui/keys.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace mercalo {

namespace {

constexpr int kNfceCaptionWidth = 480;
const QString kIndisponivel = QStringLiteral("Esta tela não está disponível nesta versão.");

/// The white background of the free area, with the program's mark.
class Fundo : public QWidget {
public:
    explicit Fundo(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
    QString empresa;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        const QPoint c = rect().center();
        QFont f = font();
        f.setPointSize(44);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x1d, 0x8a, 0x99, 60));
        p.drawText(QRect(0, c.y() - 90, width(), 80), Qt::AlignCenter, QStringLiteral("Mercalo"));
        f.setPointSize(14);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(0x55, 0x73, 0x7b));
        if (!empresa.isEmpty())
            p.drawText(QRect(0, c.y() - 4, width(), 30), Qt::AlignCenter, empresa);
        f.setPointSize(10);
        p.setFont(f);
        p.setPen(QColor(0x8a, 0xa2, 0xa8));
        p.drawText(QRect(0, c.y() + 30, width(), 24), Qt::AlignCenter,
                   QStringLiteral("Escolha uma opção no menu ao lado ou use as teclas F1 a F9"));
    }
};

} // namespace

TF_inicial::TF_inicial(UiContext& ctx, QSize screenSize, QWidget* parent) : QMainWindow(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_inicial"));
    setWindowTitle(QStringLiteral("Mercalo"));
    buildUi();
    connectButtons();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TF_inicial::tickClock);
    Timer1->start();
    tickClock();

    connect(&ctx_.screens, &ScreenRegistry::opened, this, &TF_inicial::screenOpened);
    connect(&ctx_.screens, &ScreenRegistry::closed, this, &TF_inicial::screenClosed);
    // A screen may show, hide or add keys after it opened: the focus entering
    // it settles again whose keys answer.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && panelCentral->isAncestorOf(now))
            yieldKeysToScreen();
    });

    if (screenSize.isEmpty() && QGuiApplication::primaryScreen())
        screenSize = QGuiApplication::primaryScreen()->size();
    AjustaResolucao(screenSize);

    // The login runs as part of the creation; the rest follows when it ends.
    login_ = new TF_login(ctx_, this);
    login_->setWindowModality(Qt::ApplicationModal);
    connect(login_, &QDialog::finished, this, &TF_inicial::afterLogin);
    // The main window is not shown yet: centre the login on the screen instead.
    if (QScreen* sc = QGuiApplication::primaryScreen())
        login_->move(sc->availableGeometry().center() - login_->rect().center());
    login_->show();
}

void TF_inicial::tickClock()
{
    const QDateTime now = ctx_.clock.now();
    panels_[0]->setText(QLocale().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                        + now.time().toString(QStringLiteral("HH:mm:ss")));
    if (auto* servidor = findChild<QLabel*>(QStringLiteral("lbl_servidor"))) {
        servidor->setText(ctx_.dm.isConnected() ? QStringLiteral("Servidor: ") + ctx_.dm.serverInUse() : QString());
        servidor->setToolTip(servidor->text());
    }
}

TF_inicial::~TF_inicial()
{
    // Screens released with this window must not call back into it.
    disconnect(&ctx_.screens, nullptr, this, nullptr);
}

void TF_inicial::buildUi()
{
    setStyleSheet(mercaloStyleSheet());
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("areaPrincipal"));
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto button = [this](QWidget* parent, const char* name, const QString& text) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        allButtons_ << b;
        return b;
    };

    panelTollBar = new QFrame(central);
    panelTollBar->setObjectName(QStringLiteral("panelTollBar"));
    auto* top = new QHBoxLayout(panelTollBar);
    top->setContentsMargins(8, 6, 8, 6);
    auto* marca = new QLabel(QStringLiteral("Mercalo"), panelTollBar);
    marca->setObjectName(QStringLiteral("lblMarca"));
    top->addWidget(marca);
    btnOpcoes = button(panelTollBar, "btnOpcoes", QStringLiteral("Opções do Sistema"));
    btnConfiguracoes = button(panelTollBar, "btnConfiguracoes", QStringLiteral("Configurações"));
    btnFerramentas = button(panelTollBar, "btnFerramentas", QStringLiteral("Ferramentas"));
    top->addWidget(btnOpcoes);
    top->addWidget(btnConfiguracoes);
    top->addWidget(btnFerramentas);
    top->addStretch();
    btnPdv = button(panelTollBar, "btnPdv", QStringLiteral("PDV (F4)"));
    btnFechar = button(panelTollBar, "btnFechar", QStringLiteral("Fechar"));
    allButtons_.removeAll(btnPdv);
    allButtons_.removeAll(btnFechar);
    top->addWidget(btnPdv);
    top->addSpacing(8);
    top->addWidget(btnFechar);
    v->addWidget(panelTollBar);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* side = new QFrame(central);
    side->setObjectName(QStringLiteral("panelBotoes"));
    side->setFixedWidth(230);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(8, 6, 8, 8);
    auto panel = [&](const char* name, const QString& title) {
        auto* p = new QFrame(side);
        p->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto* t = new QLabel(title.toUpper(), p);
        t->setObjectName(QStringLiteral("lblSecao"));
        l->addWidget(t);
        sideLayout->addWidget(p);
        return p;
    };
    auto add = [&](QFrame* p, const char* name, const QString& text) {
        QPushButton* b = button(p, name, text);
        p->layout()->addWidget(b);
        return b;
    };
    panelOpcoes = panel("panelOpcoes", QStringLiteral("Opções do Sistema"));
    btnProdutos = add(panelOpcoes, "btnProdutos", QStringLiteral("Produtos (F1)"));
    btnClientes = add(panelOpcoes, "btnClientes", QStringLiteral("Clientes (F2)"));
    btnFornecedores = add(panelOpcoes, "btnFornecedores", QStringLiteral("Fornecedores (F3)"));
    btnRelatorios = add(panelOpcoes, "btnRelatorios", QStringLiteral("Relatórios (F5)"));
    btnPainel = add(panelOpcoes, "btnPainel", QStringLiteral("Painel"));
    btnUsuarios = add(panelOpcoes, "btnUsuarios", QStringLiteral("Usuários (F6)"));
    btnCaixa = add(panelOpcoes, "btnCaixa", QStringLiteral("Caixa (F7)"));
    btnFinanceiro = add(panelOpcoes, "btnFinanceiro", QStringLiteral("Contas a Pagar (F8)"));
    btnSuporte = add(panelOpcoes, "btnSuporte", QStringLiteral("Suporte (F9)"));
    btnAjuda = add(panelOpcoes, "btnAjuda", QStringLiteral("Ajuda"));
    panelConfig = panel("panelConfig", QStringLiteral("Configurações"));
    btnConfigGaveta = add(panelConfig, "btnConfigGaveta", QStringLiteral("Configurar Gaveta"));
    btnConfigSat = add(panelConfig, "btnConfigSat", QStringLiteral("Configurar SAT"));
    btnConfigNfce = add(panelConfig, "btnConfigNfce", QStringLiteral("Configurar NFC-e"));
    btnConfigPix = add(panelConfig, "btnConfigPix", QStringLiteral("Configurar PIX"));
    btnEmailContador = add(panelConfig, "btnEmailContador", QStringLiteral("E-mail Contador"));
    btnCodAlteracao = add(panelConfig, "btnCodAlteracao", QStringLiteral("Código Alterações"));
    panelFerramentas = panel("panelFerramentas", QStringLiteral("Ferramentas"));
    btnGerarEtiquetas = add(panelFerramentas, "btnGerarEtiquetas", QStringLiteral("Gerar Etiquetas"));
    btnGerarComandas = add(panelFerramentas, "btnGerarComandas", QStringLiteral("Gerar Comadas"));
    btnBackup = add(panelFerramentas, "btnBackup", QStringLiteral("Backup"));
    btnSangriaCaixa = add(panelFerramentas, "btnSangriaCaixa", QStringLiteral("Sangria Caixa"));
    btnCargaCaixa = add(panelFerramentas, "btnCargaCaixa", QStringLiteral("Carga Caixa"));
    btnComissao = add(panelFerramentas, "btnComissao", QStringLiteral("Comissão Vendas"));
    btnEnviarNFCe = add(panelFerramentas, "btnEnviarNFCe", QStringLiteral("Enviar NFCe Email"));
    QPushButton* btnNfceDocumentos = add(panelFerramentas, "btnNfceDocumentos", QStringLiteral("NFC-e Emitidas"));
    // The same operators who set up the NFC-e act on the issued documents.
    connect(btnNfceDocumentos, &QPushButton::clicked, this, [this, btnNfceDocumentos] {
        press(QString(), QStringLiteral("F_SAT"),
              [this, btnNfceDocumentos] { openScreen(QStringLiteral("frmNfceDocumentos"), btnNfceDocumentos); });
    });
    btnLimpaBanco = add(panelFerramentas, "btnLimpaBanco", QStringLiteral("Limpar Banco"));
    btnImportaIPBT = add(panelFerramentas, "btnImportaIPBT", QStringLiteral("Importa IPBT"));
    btnCodigoSupervisor = add(panelFerramentas, "btnCodigoSupervisor", QStringLiteral("Código Supervisor"));
    btnLimpaBanco->hide();
    btnImportaIPBT->hide();
    btnCodigoSupervisor->hide();
    panelConfig->hide();
    panelFerramentas->hide();
    sideLayout->addStretch();
    body->addWidget(side);

    auto* area = new QWidget(central);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    Image1 = new Fundo(area);
    Image1->setObjectName(QStringLiteral("Image1"));
    panelCentral = new QWidget(area);
    panelCentral->setObjectName(QStringLiteral("panelCentral"));
    auto* pc = new QVBoxLayout(panelCentral);
    pc->setContentsMargins(0, 0, 0, 0);
    panelCentral->hide();
    areaLayout->addWidget(Image1);
    areaLayout->addWidget(panelCentral);
    body->addWidget(area, 1);
    v->addLayout(body, 1);
    setCentralWidget(central);

    stb_inicial = new QStatusBar(this);
    stb_inicial->setObjectName(QStringLiteral("stb_inicial"));
    stb_inicial->setSizeGripEnabled(false);
    const QString texts[10] = {QString(),           QString(), QStringLiteral("Operador:"),
                               QStringLiteral("-"), QString(), QStringLiteral("Empresa:"),
                               QStringLiteral("-"), QString(), QStringLiteral("Versão do Sistema:"),
                               QStringLiteral("-")};
    for (int i = 0; i < 10; ++i) {
        panels_[i] = new QLabel(texts[i], stb_inicial);
        panels_[i]->setObjectName(QStringLiteral("stb_panel%1").arg(i));
        if (i == 2 || i == 5 || i == 8)
            panels_[i]->setProperty("caption", true);
        if (i == 1 || i == 4 || i == 7)
            panels_[i]->setFixedWidth(18);
        stb_inicial->addWidget(panels_[i]);
    }
    lbl_nfce_fila = new QLabel(stb_inicial);
    lbl_nfce_fila->setObjectName(QStringLiteral("lbl_nfce_fila"));
    lbl_nfce_fila->setStyleSheet(
        QStringLiteral("background: #e8a317; color: #1a1a1a; font-weight: bold; padding: 0 6px;"));
    lbl_nfce_fila->hide();
    // A long problem text must not widen the window past the screen: it is cut, and whole in the tooltip.
    lbl_nfce_fila->setMaximumWidth(kNfceCaptionWidth);
    stb_inicial->addPermanentWidget(lbl_nfce_fila);
    // Which server (which cluster node) this workstation uses.
    auto* servidor = new QLabel(stb_inicial);
    servidor->setObjectName(QStringLiteral("lbl_servidor"));
    // It gives way to the NFC-e warning on a narrow screen rather than widen the window.
    servidor->setMinimumWidth(60);
    stb_inicial->addPermanentWidget(servidor);
    setStatusBar(stb_inicial);

    lbl_cod_usuario = new QLabel(this);
    lbl_cod_usuario->setObjectName(QStringLiteral("lbl_cod_usuario"));
    lbl_cod_usuario->hide();
    lbl_fechar = new QLabel(this);
    lbl_fechar->setObjectName(QStringLiteral("lbl_fechar"));
    lbl_fechar->hide();
    lbl_ip = new QLabel(this);
    lbl_ip->setObjectName(QStringLiteral("lbl_ip"));
    lbl_ip->hide();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const struct {
        const char* text;
        Qt::Key key;
        QPushButton* button;
    } items[] = {{"Produtos", Qt::Key_F1, btnProdutos},
                 {"Clientes", Qt::Key_F2, btnClientes},
                 {"Fornecedores", Qt::Key_F3, btnFornecedores},
                 {"PDV", Qt::Key_F4, btnPdv},
                 {"Relatórios", Qt::Key_F5, btnRelatorios},
                 {"Usuários", Qt::Key_F6, btnUsuarios},
                 {"Caixa", Qt::Key_F7, btnCaixa},
                 {"Financeiro", Qt::Key_F8, btnFinanceiro},
                 {"Suporte", Qt::Key_F9, btnSuporte}};
    for (const auto& it : items) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(it.text));
        a->setShortcut(QKeySequence(it.key));
        a->setShortcutContext(Qt::WindowShortcut);
        QPushButton* b = it.button;
        a->setData(QKeySequence(it.key)); // the key to give back once an embedded screen stops using it
        connect(a, &QAction::triggered, b, &QPushButton::click);
        addAction(a);
    }
    resize(1280, 768);
}

void TF_inicial::AjustaResolucao(const QSize& screen)
{
    if (!telaPequena(screen))
        return;
    // A small screen keeps its mode: the window is scaled to 1280x768 and
    // cannot be closed from the title bar (only "Fechar").
    closeGreyed_ = true;
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    resize(1280, 768);
}

void TF_inicial::showNfceQueue(const QString& caption)
{
    lbl_nfce_fila->ensurePolished();
    lbl_nfce_fila->setText(lbl_nfce_fila->fontMetrics().elidedText(caption, Qt::ElideRight, kNfceCaptionWidth - 16));
    lbl_nfce_fila->setToolTip(caption);
    lbl_nfce_fila->setVisible(!caption.isEmpty());
}

QString TF_inicial::panelText(int i) const
{
    return i >= 0 && i < 10 ? panels_[i]->text() : QString();
}

bool TF_inicial::loginAbandoned() const
{
    return lbl_fechar->text() == QLatin1String("1");
}

QString TF_inicial::sistema(const QString& key) const
{
    const IniFile ini(QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("ConfSistema.ini")));
    return ini.readString(QStringLiteral("Sistema"), key);
}

void TF_inicial::afterLogin()
{
    if (!login_)
        return;
    if (login_->abandoned() || !login_->session()) {
        lbl_fechar->setText(QStringLiteral("1"));
        login_->deleteLater();
        emit abandoned();
        return;
    }
    const LoginSession s = *login_->session();
    login_->deleteLater();
    panels_[3]->setText(s.operatorName);
    panels_[6]->setText(s.companyName);
    panels_[9]->setText(s.version);
    COD_EMPRESA = s.companyId;
    lbl_cod_usuario->setText(QString::number(s.operatorId));
    static_cast<Fundo*>(Image1)->empresa = s.companyName;

    try {
        ctx_.dm.conexao();
        CarregaEmpresa(ctx_.dm, ctx_.session, COD_EMPRESA);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    emit loggedIn();

    if (closeGreyed_) {
        resize(1280, 768);
        show();
    } else {
        // Fill the screen also where no window manager honours "maximised".
        if (QScreen* sc = QGuiApplication::primaryScreen())
            setGeometry(sc->availableGeometry());
        showMaximized();
    }
}

void TF_inicial::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous() || loginAbandoned() || lbl_cod_usuario->text().isEmpty())
        return;
    const IniFile contas(QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("ContasDiretorio.ini")));
    DIRETORIO = contas.readString(QStringLiteral("Dados"), QStringLiteral("ContasDiretorio"));
    if (DIRETORIO.isEmpty())
        DIRETORIO = documentsDir();
    ctx_.session.DIRETORIO = DIRETORIO;
    CodigoAlteracoes(ctx_.dm, COD_EMPRESA);
    showPanel(panelOpcoes, btnOpcoes);
    const QString manutencao = sistema(QStringLiteral("OperadorManutencao"));
    const bool maint = !manutencao.isEmpty() && manutencao == panels_[3]->text();
    btnLimpaBanco->setVisible(maint);
    btnImportaIPBT->setVisible(maint);
    btnCodigoSupervisor->setVisible(maint);
}

void TF_inicial::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TF_inicial::setActive(QPushButton* button)
{
    active_ = button;
    for (QPushButton* b : std::as_const(allButtons_)) {
        const bool flat = b != button;
        if (b->isFlat() != flat) {
            b->setFlat(flat);
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }
}

void TF_inicial::showPanel(QFrame* panel, QPushButton* button)
{
    for (QFrame* p : {panelOpcoes, panelConfig, panelFerramentas})
        p->setVisible(p == panel);
    panelCentral->hide();
    Image1->show();
    setActive(button);
    yieldKeysToScreen();
}

void TF_inicial::writeLog(const QString& tela)
{
    GravaLog(ctx_.dm, lbl_ip->text(), panels_[6]->text(), panels_[3]->text(), tela);
}

void TF_inicial::press(const QString& log, const QString& grant, const std::function<void()>& open)
{
    try {
        if (!log.isEmpty())
            writeLog(log);
        if (!grant.isEmpty() && !VerificaAcesso(ctx_.dm, ctx_.session.COD_USUARIO, grant))
            return;
        open();
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
}

void TF_inicial::openScreen(const QString& name, QPushButton* button)
{
    if (!ctx_.screens.has(name)) {
        ctx_.dialogs.message(kIndisponivel);
        return;
    }
    const bool embedded = ctx_.screens.mode(name) == ScreenMode::Embedded;
    if (embedded)
        hideOtherEmbedded(name);
    QWidget* w = ctx_.screens.open(name);
    if (!w || !embedded)
        return;
    Image1->hide();
    panelCentral->show();
    w->show();
    embeddedButtons_.insert(name, button);
    if (button)
        setActive(button);
    yieldKeysToScreen();
    // Opened by a key, the focus would stay on the menu where the screen's keys do not reach.
    focusIntoScreen(w);
}

void TF_inicial::hideOtherEmbedded(const QString& name)
{
    for (const QString& other : ctx_.screens.openScreens())
        if (other != name && ctx_.screens.mode(other) == ScreenMode::Embedded)
            if (QWidget* w = ctx_.screens.instance(other))
                w->hide();
}

void TF_inicial::screenOpened(const QString& name, QWidget* screen)
{
    // Other screens (the counter's registers) open embedded screens too: they
    // take the central panel the same way, never stacked under another one.
    if (ctx_.screens.mode(name) != ScreenMode::Embedded || !screen || screen->parentWidget() != panelCentral)
        return;
    hideOtherEmbedded(name);
    Image1->hide();
    panelCentral->show();
    yieldKeysToScreen();
    focusIntoScreen(screen);
}

void TF_inicial::screenClosed(const QString& name)
{
    if (name == QLatin1String("F_comissao")) {
        try {
            writeLog(QStringLiteral("Vendas Comissão"));
        } catch (const DbError& e) {
            showError(ctx_.dialogs, e);
        }
    }
    if (ctx_.screens.has(name) && ctx_.screens.mode(name) == ScreenMode::Embedded) {
        bool otherShown = false;
        for (const QString& other : ctx_.screens.openScreens())
            if (ctx_.screens.mode(other) == ScreenMode::Embedded)
                if (QWidget* w = ctx_.screens.instance(other); w && !w->isHidden())
                    otherShown = true;
        if (!otherShown) {
            panelCentral->hide();
            Image1->show();
        }
    }
    if (embeddedButtons_.contains(name)) {
        QPushButton* b = embeddedButtons_.take(name);
        if (b && b == active_)
            setActive(nullptr);
    }
    yieldKeysToScreen();
}

void TF_inicial::yieldKeysToScreen()
{
    // Both the screen's key and the window's would answer while the focus is in
    // the screen, and Qt then runs neither: the screen in front wins.
    QList<QKeySequence> taken;
    for (const QString& name : ctx_.screens.openScreens()) {
        if (ctx_.screens.mode(name) != ScreenMode::Embedded)
            continue;
        QWidget* w = ctx_.screens.instance(name);
        if (!w || !w->isVisible())
            continue;
        QList<QAction*> actions = w->findChildren<QAction*>() + w->actions();
        for (const QWidget* child : w->findChildren<QWidget*>())
            actions += child->actions();
        for (const QAction* a : std::as_const(actions))
            taken += a->shortcuts();
    }
    for (QAction* a : PopupMenu1->actions()) {
        const QKeySequence own = a->data().value<QKeySequence>();
        a->setShortcut(taken.contains(own) ? QKeySequence() : own);
    }
}

void TF_inicial::connectButtons()
{
    connect(btnOpcoes, &QPushButton::clicked, this, [this] { showPanel(panelOpcoes, btnOpcoes); });
    connect(btnConfiguracoes, &QPushButton::clicked, this, [this] { showPanel(panelConfig, btnConfiguracoes); });
    connect(btnFerramentas, &QPushButton::clicked, this, [this] { showPanel(panelFerramentas, btnFerramentas); });
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);

    // Screens behind a grant: (button, usage-log label, grant, screen name).
    const struct {
        QPushButton* button;
        const char* log;
        const char* grant;
        const char* screen;
    } granted[] = {
        {btnProdutos, "", "F_produtos", "F_produtos"},
        {btnClientes, "", "F_clientes", "F_clientes"},
        {btnFornecedores, "", "F_fornecedores", "F_fornecedores"},
        {btnRelatorios, "", "F_vendasMovimentos", "F_vendasMovimentos"},
        {btnUsuarios, "", "F_usuarios", "F_usuarios"},
        {btnCaixa, "Caixa", "F_caixa", "F_caixa"},
        {btnFinanceiro, "", "F_contas_pagar", "F_contas_pagar"},
        {btnConfigGaveta, "", "F_confGaveta", "F_confGaveta"},
        {btnCodAlteracao, "", "F_cod_alteracao", "F_cod_alteracao"},
        {btnGerarEtiquetas, "Gerar Etiquetas", "F_etiquetas", "F_etiquetas"},
        {btnComissao, "", "F_comissao", "F_comissao"},
        // Where the fiscal files are mailed: the owner's choice, not the counter's.
        {btnEmailContador, "", kTelaEmailContador, "F_cadastra_email_contabilidade"},
        // The shop's revenue, margins and debts: the owner's.
        {btnPainel, "", kTelaPainel, "F_painel"},
        // Screens of later work, opened through the registry once they exist.
        {btnGerarComandas, "", "", "GerarComandas"},
        {btnLimpaBanco, "", "", "frmLimpaBanco"},
        {btnImportaIPBT, "", "", "frmImportaIPBT"},
        {btnCodigoSupervisor, "", "", "F_codigo_supervisor"},
        {btnAjuda, "", "", "frmAjuda"},
    };
    for (const auto& g : granted) {
        QPushButton* b = g.button;
        const QString log = QString::fromUtf8(g.log), grant = QString::fromLatin1(g.grant),
                      screen = QString::fromLatin1(g.screen);
        connect(b, &QPushButton::clicked, this,
                [this, b, log, grant, screen] { press(log, grant, [&] { openScreen(screen, b); }); });
    }

    connect(btnPdv, &QPushButton::clicked, this, [this] {
        press(QStringLiteral("PDV"), QString(),
              [this] { CaixaVerifica(ctx_, [this] { openScreen(QStringLiteral("F_pdv"), nullptr); }); });
    });
    connect(btnConfigSat, &QPushButton::clicked, this, [this] {
        press(QString(), QStringLiteral("F_SAT"), [this] {
            if (!ctx_.session.SQL_empresa.value("sat_ativo").toBool()) {
                ctx_.dialogs.message(
                    QStringLiteral("Você não possui equipamento SAT configurado para emissão de NFCe."));
                return;
            }
            openScreen(QStringLiteral("F_SAT"), btnConfigSat);
        });
    });
    // Whoever may set up the SAT device may set up the NFC-e too.
    connect(btnConfigNfce, &QPushButton::clicked, this, [this] {
        press(QString(), QStringLiteral("F_SAT"), [this] { openScreen(QStringLiteral("frmConfNFCe"), btnConfigNfce); });
    });
    // The provider's credentials and the shop's key: the same grant as the fiscal settings.
    connect(btnConfigPix, &QPushButton::clicked, this, [this] {
        press(QString(), QStringLiteral("F_SAT"), [this] { openScreen(QStringLiteral("frmConfPix"), btnConfigPix); });
    });
    // Supply and withdrawal always work on the operator's own cash session of today.
    connect(btnSangriaCaixa, &QPushButton::clicked, this,
            [this] { press(QString(), QString(), [this] { openSangriaCaixa(ctx_); }); });
    connect(btnCargaCaixa, &QPushButton::clicked, this,
            [this] { press(QString(), QString(), [this] { openCargaCaixa(ctx_); }); });
    // A backup holds the whole database, password hashes included.
    connect(btnBackup, &QPushButton::clicked, this,
            [this] { press(QString(), QString::fromLatin1(kTelaBackup), [this] { IniciaBackup(ctx_); }); });
    connect(btnEnviarNFCe, &QPushButton::clicked, this, [this] { EnviarNFCeEmail(ctx_); });
    connect(btnSuporte, &QPushButton::clicked, this, [this] {
        const QString url = sistema(QStringLiteral("EnderecoSuporte")).trimmed();
        if (!url.isEmpty())
            ctx_.shell.open(url);
    });
}

void TF_inicial::closeEvent(QCloseEvent* event)
{
    if (closed_ || loginAbandoned() || lbl_cod_usuario->text().isEmpty()) {
        event->accept();
        return;
    }
    closed_ = true;
    ctx_.session.SQL_empresa = QSqlRecord();
    try {
        GravaLog(ctx_.dm, lbl_ip->text(), panels_[6]->text(), panels_[3]->text(),
                 QStringLiteral("Utilizou o sistema - versão: ") + panels_[9]->text(), true);
    } catch (const DbError& e) {
        showError(ctx_.dialogs, e);
    }
    ctx_.dm.disconnect();
    event->accept();
    emit finished();
}

} // namespace mercalo
