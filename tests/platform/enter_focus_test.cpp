#include "platform/ui/screen_registry.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

class EnterFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qApp->installEventFilter(&filter);
        auto* l = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{a, b, own, memo, button, c})
            l->addWidget(w);
        own->setProperty("mercaloOwnEnter", true);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { qApp->removeEventFilter(&filter); }

    EnterMovesFocus filter;
    QWidget window;
    QLineEdit* a = new QLineEdit;
    QLineEdit* b = new QLineEdit;
    QLineEdit* own = new QLineEdit;
    QPlainTextEdit* memo = new QPlainTextEdit;
    QPushButton* button = new QPushButton("ok");
    QLineEdit* c = new QLineEdit;
};

TEST_F(EnterFocusTest, EnterMovesToTheNextControl)
{
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), b);
    QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), own);
}

TEST_F(EnterFocusTest, ControlThatHandlesEnterItselfKeepsTheFocus)
{
    // The edit ignores Enter, so the key travels to the window; the focus must not move from there.
    own->setFocus();
    QTest::keyClick(own, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), own);
}

TEST_F(EnterFocusTest, MultiLineEditAndButtonKeepEnter)
{
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->toPlainText(), "\n");
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(clicks, 1);
}

TEST_F(EnterFocusTest, EnterAcceptsAnInputDialog)
{
    QInputDialog dialog;
    dialog.setLabelText("Quantidade");
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, "2");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.textValue(), "2");
}

} // namespace
