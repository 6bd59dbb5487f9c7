/*
 * These tests send simulated key presses to a real, active window and check where focus, text and
 * dates end up. The fixture puts a plain line edit first in the layout; tests add their widgets
 * after it, so it serves as the neutral place that focus starts from or returns to. Date boxes get
 * their typing behaviour from acceptTypedDate, buttons their shortcut from giveKey, and text boxes
 * their selection from selectAllOnFocus on the whole window. activeKeys then reports which
 * shortcuts of a window are in force.
 */
#include "platform/ui/keys.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout->addWidget(before);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus and shortcuts work only in the active window, so a test stops here if activation
        // fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    // Must stay declared after `window`: members are initialised in order and the layout is given
    // the window's address.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    QLineEdit* before = new QLineEdit;
};

// Stands for "no date". It is also set as the box's minimum, because Qt shows the special value
// text only while the box is at its minimum.
const QDate kBlank(1899, 12, 30);

TEST_F(KeysTest, AnEmptyDateBoxTakesAWholeTypedDateAndForgetsAnIncompleteOne)
{
    auto* box = new QDateEdit;
    box->setDisplayFormat("dd/MM/yyyy");
    box->setMinimumDate(kBlank);
    box->setSpecialValueText(" ");
    layout->addWidget(box);
    box->show();
    // The predicate tells the helper when the box counts as blank; here that means it still holds
    // kBlank.
    acceptTypedDate(box, [box] { return box->date() == kBlank; });

    struct Case {
        const char* typed;
        QDate date; // invalid: the box stays blank
        const char* shown;
    };
    // Dates are read day first: "5/6/2027" becomes 5 June and is shown padded as 05/06/2027.
    // 29022028 passes because 2028 is a leap year.
    const Case cases[] = {
        {"31122027", QDate(2027, 12, 31), "31/12/2027"},
        {"31/12/2027", QDate(2027, 12, 31), "31/12/2027"},
        {"29022028", QDate(2028, 2, 29), "29/02/2028"},
        {"5/6/2027", QDate(2027, 6, 5), "05/06/2027"},
        {"0103202", {}, ""},  // a digit short
        {"31022027", {}, ""}, // no such day
        {"1x2", {}, ""},
    };
    for (const Case& c : cases) {
        box->setDate(kBlank);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, c.typed);
        // Leaving the box ends the entry, so the date and text are checked only after this Tab.
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_EQ(box->date(), c.date.isValid() ? c.date : kBlank) << c.typed;
        // The blank box shows a single space, hence the trim before comparing with an empty text.
        EXPECT_EQ(box->text().trimmed(), c.shown) << c.typed;
    }

    // A box holding a date is typed over section by section, as before.
    box->setDate(QDate(2026, 5, 10));
    box->setFocus();
    box->setSelectedSection(QDateTimeEdit::DaySection);
    // Only the day section changes: 10/05/2026 becomes 12/05/2026, with month and year kept.
    QTest::keyClicks(box, "12");
    EXPECT_EQ(box->date(), QDate(2026, 5, 12));
}

TEST_F(KeysTest, AButtonKeyPressesOnlyAButtonThatCanBePressedAndIsNamedInItsTip)
{
    auto* b = new QPushButton("Salvar");
    layout->addWidget(b);
    b->show();
    int pressed = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++pressed; });
    giveKey(b, QKeySequence(Qt::AltModifier | Qt::Key_S));
    EXPECT_EQ(b->text(), "Salvar");
    EXPECT_EQ(b->toolTip(), "Salvar (Alt+S)");

    struct Case {
        bool visible;
        bool enabled;
        int expected;
    };
    const Case cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        pressed = 0;
        b->setVisible(c.visible);
        b->setEnabled(c.enabled);
        before->setFocus();
        // The key goes to the line edit, not to the button, so a press counted here came through
        // the shortcut.
        QTest::keyClick(before, Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(pressed, c.expected) << c.visible << c.enabled;
    }
}

TEST_F(KeysTest, ATextBoxEnteredByKeysSelectsItsText)
{
    auto* box = new QLineEdit("12,50");
    auto* readOnly = new QLineEdit("fixo");
    readOnly->setReadOnly(true);
    layout->addWidget(box);
    layout->addWidget(readOnly);
    box->show();
    readOnly->show();
    selectAllOnFocus(&window);
    // Both reasons must select: Tab, and the one that a plain setFocus() call passes. The deselect
    // in each round keeps an earlier selection from satisfying the check.
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::OtherFocusReason}) {
        before->setFocus();
        box->deselect();
        box->setFocus(reason);
        EXPECT_EQ(box->selectedText(), "12,50") << reason;
    }
    // Typing replaces the selection, so "12,50" becomes "7" instead of gaining a digit.
    QTest::keyClicks(box, "7");
    EXPECT_EQ(box->text(), "7");
}

TEST_F(KeysTest, TheKeysOfAWindowAreThoseOfWhatIsShownAndEnabled)
{
    auto* b = new QPushButton("Novo");
    auto* hidden = new QPushButton("Novo");
    layout->addWidget(b);
    layout->addWidget(hidden);
    b->show();
    hidden->hide();
    giveKey(b, QKeySequence(Qt::AltModifier | Qt::Key_N));
    giveKey(hidden, QKeySequence(Qt::AltModifier | Qt::Key_N));
    auto* a = new QAction(&window);
    a->setShortcut(Qt::Key_F8);
    window.addAction(a);
    auto* off = new QAction(&window);
    off->setShortcut(Qt::Key_F9);
    off->setEnabled(false);
    window.addAction(off);
    // Four keys are set up but two are expected: the hidden button's Alt+N and the disabled
    // action's F9 drop out. Both lists are sorted because the order of the result is not part of
    // the check.
    QList<QKeySequence> keys = activeKeys(&window);
    std::sort(keys.begin(), keys.end());
    QList<QKeySequence> expected{QKeySequence(Qt::Key_F8), QKeySequence(Qt::AltModifier | Qt::Key_N)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST_F(KeysTest, TabAndShiftTabPassABlankDateBox)
{
    auto* box = new QDateEdit;
    box->setDisplayFormat("dd/MM/yyyy");
    box->setMinimumDate(kBlank);
    box->setSpecialValueText(" ");
    auto* after = new QLineEdit;
    layout->addWidget(box);
    layout->addWidget(after);
    box->show();
    after->show();
    acceptTypedDate(box, [box] { return box->date() == kBlank; });
    struct Case {
        const char* typed; // before the key
        Qt::KeyboardModifiers mods;
        QWidget* lands;
    };
    // With "3112" the entry has no year, so the box goes back to blank, yet Tab still moves on to
    // the next widget.
    const Case cases[] = {
        {"", Qt::NoModifier, after}, {"", Qt::ShiftModifier, before}, {"3112", Qt::NoModifier, after}};
    for (const Case& c : cases) {
        box->setDate(kBlank);
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Tab, c.mods);
        EXPECT_TRUE(c.lands->hasFocus()) << c.typed << int(c.mods);
        EXPECT_EQ(box->date(), kBlank) << c.typed;
    }
}

} // namespace
