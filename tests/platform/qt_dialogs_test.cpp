/*
 * Checks the boxes that QtDialogs builds for messages, questions and text input without running
 * them: each test takes a box from its factory function and reads its icon, title, texts and
 * buttons. No event loop or click is needed, so nothing blocks waiting for an operator. Tables of
 * cases cover the message kinds and the titles, including the fallback to the program name when
 * the title is empty.
 */
#include "platform/ui/qt_dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

// Sorted because the order in which a box lists its buttons can follow the platform's layout;
// expected lists must be in sorted order too.
QStringList buttonTexts(QMessageBox& box)
{
    QStringList out;
    for (QAbstractButton* b : box.buttons())
        out << b->text();
    out.sort();
    return out;
}

TEST(QtDialogsTest, EveryMessageKindHasItsIconTheProgramTitleAndOneOkButton)
{
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
    };
    for (const Case& c :
         {Case{MessageKind::Information, QMessageBox::Information}, Case{MessageKind::Warning, QMessageBox::Warning},
          Case{MessageKind::Error, QMessageBox::Critical}}) {
        auto box = QtDialogs::messageBox(QStringLiteral("Texto da mensagem"), c.kind);
        EXPECT_EQ(box->icon(), c.icon) << int(c.kind);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Mercalo")) << int(c.kind);
        EXPECT_EQ(box->text(), QStringLiteral("Texto da mensagem"));
        // Comparing the whole list also proves that there is no second button.
        EXPECT_EQ(buttonTexts(*box), QStringList{QStringLiteral("OK")}) << int(c.kind);
        // Enter and Escape both just dismiss it.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Ok));
    }
}

TEST(QtDialogsTest, QuestionAnswersSimOrNaoWithNaoAsTheSafeDefault)
{
    struct Case {
        QString title;
        QString shown;
    };
    // An empty title falls back to "Mercalo"; a given one is shown unchanged.
    for (const Case& c : {Case{QString(), QStringLiteral("Mercalo")},
                          Case{QStringLiteral("Excluir registro"), QStringLiteral("Excluir registro")}}) {
        auto box = QtDialogs::questionBox(QStringLiteral("Deseja excluir?"), c.title);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->windowTitle(), c.shown);
        // "Não" comes first only because buttonTexts() sorts; this says nothing about the order on
        // screen.
        EXPECT_EQ(buttonTexts(*box), (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        // With No as both default and escape button, neither a stray Enter nor Escape can confirm
        // a deletion.
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
        // The answer question() reads: "Sim" is Yes, anything else is not.
        EXPECT_EQ(box->standardButton(box->button(QMessageBox::Yes)), QMessageBox::Yes);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("Sim"));
    }
}

TEST(QtDialogsTest, InputBoxHasPortugueseButtonsTitleAndHidesPasswords)
{
    struct Case {
        QString title;
        bool password;
        QString shownTitle;
        QLineEdit::EchoMode echo;
    };
    // The second case changes title and password flag together: its own title is kept and the
    // typed text is masked, while textValue() still returns the plain "abc".
    for (const Case& c : {Case{QString(), false, QStringLiteral("Mercalo"), QLineEdit::Normal},
                          Case{QStringLiteral("Senha"), true, QStringLiteral("Senha"), QLineEdit::Password}}) {
        auto box = QtDialogs::inputBox(c.title, QStringLiteral("Digite:"), QStringLiteral("abc"), c.password);
        EXPECT_EQ(box->windowTitle(), c.shownTitle);
        EXPECT_EQ(box->labelText(), QStringLiteral("Digite:"));
        EXPECT_EQ(box->textValue(), QStringLiteral("abc"));
        EXPECT_EQ(box->textEchoMode(), c.echo);
        EXPECT_EQ(box->okButtonText(), QStringLiteral("OK"));
        EXPECT_EQ(box->cancelButtonText(), QStringLiteral("Cancelar"));
    }
}

} // namespace
