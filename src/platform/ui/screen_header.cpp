#include "platform/ui/screen_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mercalo {

ScreenHeader::ScreenHeader(const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(QLatin1String(kBandName));
    // Styled through the object's own sheet: a parent's sheet (the main window's) cannot override it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %3; }"
                       "QLabel#%2 { color: white; font-size: 16px; font-weight: bold; background: transparent; }"
                       "QFrame#%1 QPushButton, QFrame#%1 QToolButton {"
                       " color: white; background: %4; border: none; border-radius: 4px; padding: 5px 14px; }"
                       "QFrame#%1 QPushButton:hover, QFrame#%1 QToolButton:hover { background: #24505e; }")
            .arg(QLatin1String(kBandName), QLatin1String(kTitleName), QLatin1String(kBandColour),
                 QLatin1String(kDarkColour)));

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(16, 8, 8, 8);
    layout_->setSpacing(8);
    title_ = new QLabel(title, this);
    title_->setObjectName(QLatin1String(kTitleName));
    layout_->addWidget(title_);
    layout_->addStretch();
    close_ = new QPushButton(QStringLiteral("Fechar"), this);
    close_->setObjectName(QLatin1String(kCloseName));
    close_->setToolTip(QStringLiteral("Fechar"));
    close_->setAutoDefault(false);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setMinimumWidth(90);
    layout_->addWidget(close_);
}

void ScreenHeader::addLeading(QWidget* w)
{
    w->setParent(this);
    layout_->insertWidget(leading_++, w);
}

void ScreenHeader::addTrailing(QWidget* w)
{
    w->setParent(this);
    layout_->insertWidget(layout_->indexOf(close_), w);
}

} // namespace mercalo
