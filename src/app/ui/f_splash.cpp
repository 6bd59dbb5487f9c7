#include "app/ui/f_splash.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace mercalo {

TF_splash::TF_splash(QWidget* parent) : QDialog(parent)
{
    setObjectName("F_splash");
    setWindowTitle(QStringLiteral("Abrindo o sistema"));
    setFixedSize(620, 340);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addStretch();
    Label1 = new QLabel(QStringLiteral("-"), this);
    Label1->setObjectName("Label1");
    QFont f = Label1->font();
    f.setPointSize(13);
    f.setBold(true);
    Label1->setFont(f);
    Label1->setStyleSheet("color: white;");
    layout->addWidget(Label1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    layout->addWidget(ProgressBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TF_splash::tick);
    Timer1->start();
}

void TF_splash::tick()
{
    if (ProgressBar1->value() < 100)
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    switch (ProgressBar1->value()) {
    case 10:
        Label1->setText(QStringLiteral("Carregando as dll,s..."));
        break;
    case 25:
        Label1->setText(QStringLiteral("Carregando o Banco de dados..."));
        break;
    case 45:
        Label1->setText(QStringLiteral("Carregando as configurações..."));
        break;
    case 75:
        Label1->setText(QStringLiteral("Aguarde alguns segundos para a inicialização do Sistema..."));
        break;
    case 100:
        Timer1->stop();
        accept();
        break;
    default:
        break;
    }
}

void TF_splash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x0b, 0x4f, 0x6c));
    g.setColorAt(1, QColor(0x01, 0xba, 0xef));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(32, 40, width() - 64, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mercalo"));
    QFont sub = font();
    sub.setPointSize(14);
    p.setFont(sub);
    p.drawText(QRect(36, 125, width() - 64, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Frente de caixa e gestão de vendas"));
}

} // namespace mercalo
