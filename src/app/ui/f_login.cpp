#include "app/ui/f_login.h"

#include "app/ui/f_empresa.h"
#include "app/ui/widgets.h"
#include "data/dm.h"
#include "platform/dialogs.h"
#include "platform/ui/ui_context.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo {

TF_login::TF_login(UiContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("F_login"));
    setWindowTitle(QStringLiteral("Login do sistema"));
    // A fixed dialog without title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(520, 340);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addSpacing(200); // the painted brand side

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("cardLogin"));
    card->setStyleSheet(QStringLiteral(
        "QWidget#cardLogin { background: white; }"
        "QLabel { color: #17343f; }"
        "QLineEdit { padding: 6px; border: 1px solid #b9ccd1; border-radius: 4px; font-size: 14px; }"
        "QLineEdit:focus { border-color: #1d8a99; }"
        "QPushButton { padding: 7px 14px; border-radius: 4px; border: 1px solid #b9ccd1; background: #f3f7f8; }"
        "QPushButton:hover { background: #e3eef0; }"
        "QPushButton#btn_ok { background: #1d8a99; color: white; border-color: #1d8a99; font-weight: bold; }"
        "QPushButton#btn_ok:hover { background: #17707c; }"
        "QPushButton#SpeedButton1 { border: none; background: transparent; color: #1d8a99; text-decoration: underline; "
        "}"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(28, 28, 28, 20);
    auto* title = new QLabel(QStringLiteral("Acesso ao sistema"), card);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    v->addWidget(title);
    v->addSpacing(12);

    auto* lu = new QLabel(QStringLiteral("Usuário:"), card);
    txt_nome = new QLineEdit(card);
    txt_nome->setObjectName(QStringLiteral("txt_nome"));
    txt_nome->setMaxLength(50);
    forceUpperCase(txt_nome);
    auto* ls = new QLabel(QStringLiteral("Senha:"), card);
    txt_senha = new QLineEdit(card);
    txt_senha->setObjectName(QStringLiteral("txt_senha"));
    txt_senha->setEchoMode(QLineEdit::Password);
    // These two handle Enter themselves: name -> password -> "Acessar".
    txt_nome->setProperty("mercaloOwnEnter", true);
    txt_senha->setProperty("mercaloOwnEnter", true);
    v->addWidget(lu);
    v->addWidget(txt_nome);
    v->addSpacing(6);
    v->addWidget(ls);
    v->addWidget(txt_senha);
    v->addSpacing(14);

    auto* buttons = new QHBoxLayout;
    btn_ok = new QPushButton(QStringLiteral("Acessar"), card);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_sair = new QPushButton(QStringLiteral("Fechar"), card);
    btn_sair->setObjectName(QStringLiteral("btn_sair"));
    buttons->addWidget(btn_sair);
    buttons->addStretch();
    buttons->addWidget(btn_ok);
    v->addLayout(buttons);
    v->addStretch();
    SpeedButton1 = new QPushButton(QStringLiteral("Cadastrar Empresa"), card);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    v->addWidget(SpeedButton1, 0, Qt::AlignRight);
    for (QPushButton* b : {btn_ok, btn_sair, SpeedButton1})
        b->setAutoDefault(false);
    outer->addWidget(card, 1);
    setTabOrder(txt_nome, txt_senha);
    setTabOrder(txt_senha, btn_ok);

    txt_nome->installEventFilter(this);
    txt_senha->installEventFilter(this);
    connect(btn_ok, &QPushButton::clicked, this, &TF_login::acessar);
    connect(btn_sair, &QPushButton::clicked, this, [this] {
        abandoned_ = true;
        QDialog::reject();
    });
    connect(SpeedButton1, &QPushButton::clicked, this, &TF_login::cadastrarEmpresa);
    txt_nome->setFocus();
}

bool TF_login::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Consumed here so the key does not travel on to the window.
            if (watched == txt_nome)
                txt_senha->setFocus();
            else if (watched == txt_senha)
                btn_ok->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_login::acessar()
{
    if (session_)
        return;
    std::optional<LoginSession> s = Login(ctx_.dm, ctx_.session, txt_nome->text(), txt_senha->text());
    if (!s)
        return;
    session_ = std::move(s);
    accept();
}

void TF_login::reject()
{
    // Only "Fechar" leaves without a session; closing otherwise needs a valid login.
    if (abandoned_ || session_) {
        QDialog::reject();
        return;
    }
    bool valid = false;
    try {
        valid = VerificaSenha(ctx_.dm, txt_nome->text(), txt_senha->text()).has_value();
    } catch (const DbError&) {
    }
    if (valid)
        acessar();
    else
        ctx_.dialogs.message(QStringLiteral("Usuário ou senha errados"), MessageKind::Warning);
}

void TF_login::cadastrarEmpresa()
{
    if (empresa_) {
        empresa_->raise();
        empresa_->activateWindow();
        return;
    }
    empresa_ = new Tf_empresa(ctx_, this);
    empresa_->setWindowModality(Qt::WindowModal);
    connect(empresa_, &QDialog::finished, empresa_, &QObject::deleteLater);
    empresa_->show();
}

void TF_login::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect side(0, 0, 200, height());
    QLinearGradient g(side.topLeft(), side.bottomRight());
    g.setColorAt(0, QColor(0x17, 0x34, 0x3f));
    g.setColorAt(1, QColor(0x1d, 0x8a, 0x99));
    p.fillRect(side, g);
    p.setPen(QColor(255, 255, 255, 40));
    for (int i = -height(); i < 200; i += 22)
        p.drawLine(i, height(), i + height(), 0);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 110, 200, 44), Qt::AlignCenter, QStringLiteral("Mercalo"));
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0xcf, 0xe6, 0xea));
    p.drawText(QRect(10, 156, 180, 40), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Vendas, caixa e estoque"));
}

} // namespace mercalo
