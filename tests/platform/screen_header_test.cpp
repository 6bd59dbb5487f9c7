/*
 * Puts a ScreenHeader at the top of a plain widget, shows it and checks what a user would see: the
 * order of its parts, the working close button and the colours of the band. Both tests show the
 * widget and process events before measuring, because layout positions and painted pixels are not
 * final until then.
 */
#include "platform/ui/screen_header.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

TEST(ScreenHeaderTest, CarriesTheNamedTitleAndCloseButtonInLayoutOrder)
{
    QWidget screen;
    auto* l = new QVBoxLayout(&screen);
    auto* h = new ScreenHeader(QStringLiteral("Produtos"), &screen);
    auto* menu = new QToolButton;
    menu->setText(QStringLiteral("Opções"));
    h->addLeading(menu);
    l->addWidget(h);
    l->addStretch();
    screen.resize(600, 300);
    screen.show();
    QApplication::processEvents();

    // Looking the parts up by object name from the screen pins those names; renaming one makes
    // findChild return null and the check fail.
    EXPECT_EQ(screen.findChild<QFrame*>("pnlTollBar"), h);
    EXPECT_EQ(screen.findChild<QLabel*>("lblTitulo"), h->titleLabel());
    EXPECT_EQ(screen.findChild<QPushButton*>("btnFechar"), h->closeButton());
    EXPECT_EQ(h->titleLabel()->text(), QStringLiteral("Produtos"));
    EXPECT_EQ(h->closeButton()->text(), QStringLiteral("Fechar"));
    // Menu button, then title, then the close button at the far right.
    EXPECT_LT(menu->geometry().right(), h->titleLabel()->geometry().left());
    // The screen is asked to be 600 wide, so the button has to start right of about 300.
    EXPECT_GT(h->closeButton()->geometry().left(), screen.width() / 2);
    QSignalSpy clicked(h->closeButton(), &QPushButton::clicked);
    h->closeButton()->click();
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ScreenHeaderTest, KeepsTheBandColourUnderAParentStyleSheet)
{
    // The main window's own sheet must not repaint the band of a screen embedded in it.
    QWidget host;
    // QLabel derives from QFrame, so the red rule matches the title as well as the band, and the
    // second rule would turn its text black.
    host.setStyleSheet(QStringLiteral("QFrame { background: #ff0000; } QLabel { color: black; }"));
    auto* l = new QVBoxLayout(&host);
    auto* h = new ScreenHeader(QStringLiteral("Clientes"), &host);
    l->addWidget(h);
    host.resize(500, 200);
    host.show();
    QApplication::processEvents();
    const QImage img = h->grab().toImage();
    // Sampled 4 pixels from the left edge at half height, to read the band's background and not
    // its title.
    EXPECT_EQ(img.pixelColor(4, img.height() / 2), QColor(ScreenHeader::kBandColour));
    EXPECT_EQ(h->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

} // namespace
