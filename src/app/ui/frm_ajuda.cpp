#include "app/ui/frm_ajuda.h"

#include "data/dm.h"
#include "platform/ini_file.h"
#include "platform/shell.h"
#include "platform/ui/ui_context.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace mercalo {
namespace {

QPixmap xmlPicture()
{
    QPixmap pm(96, 112);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(8, 4);
    page.lineTo(64, 4);
    page.lineTo(88, 28);
    page.lineTo(88, 108);
    page.lineTo(8, 108);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x17, 0x34, 0x3f), 2));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(64, 4, 64, 28);
    p.drawLine(64, 28, 88, 28);
    p.setBrush(QColor(0x1d, 0x8a, 0x99));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(14, 56, 68, 28), 4, 4);
    p.setPen(Qt::white);
    QFont f;
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    p.drawText(QRect(14, 56, 68, 28), Qt::AlignCenter, QStringLiteral("XML"));
    return pm;
}

} // namespace

TfrmAjuda::TfrmAjuda(UiContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), ctx_(ctx)
{
    setObjectName(QStringLiteral("frmAjuda"));
    setWindowTitle(QStringLiteral("Ajuda"));
    auto* outer = new QHBoxLayout(this);
    pnXML = new QFrame(this);
    pnXML->setObjectName(QStringLiteral("pnXML"));
    pnXML->setCursor(Qt::PointingHandCursor);
    pnXML->setStyleSheet(
        QStringLiteral("QFrame#pnXML { background: white; border: 1px solid #c8dade; border-radius: 6px; }"
                       "QFrame#pnXML:hover { border-color: #1d8a99; }"));
    auto* l = new QHBoxLayout(pnXML);
    l->setContentsMargins(18, 14, 24, 14);
    auto* pic = new QLabel(pnXML);
    pic->setObjectName(QStringLiteral("imgXML"));
    pic->setPixmap(xmlPicture());
    auto* text = new QLabel(QStringLiteral("Cadastro de produtos por arquivos XML"), pnXML);
    text->setObjectName(QStringLiteral("lblXML"));
    text->setStyleSheet(QStringLiteral("font-size: 15px; color: #17343f; border: none;"));
    l->addWidget(pic);
    l->addSpacing(12);
    l->addWidget(text);
    outer->addWidget(pnXML);
    for (QWidget* w : {static_cast<QWidget*>(pnXML), static_cast<QWidget*>(pic), static_cast<QWidget*>(text)})
        w->installEventFilter(this);
}

void TfrmAjuda::abrirVideo()
{
    const IniFile ini(QDir(ctx_.dm.settingsDir()).filePath(QStringLiteral("ConfSistema.ini")));
    const QString url = ini.readString(QStringLiteral("Sistema"), QStringLiteral("EnderecoVideoAjuda")).trimmed();
    if (!url.isEmpty())
        ctx_.shell.open(url);
}

bool TfrmAjuda::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        abrirVideo();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mercalo
