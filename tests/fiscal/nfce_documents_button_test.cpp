// The main window's "NFC-e Emitidas" button: the NFC-e settings' grant opens the list.
#include "app_fixture.h"

#include "fiscal/ui/frm_nfce_documentos.h"
#include "fiscal/ui/screens.h"

using namespace mercalo;

namespace {

// Runs the button in the real main window with a registered company and a logged-in user, first
// without the grant and then with it.
class NfceDocumentsButton : public test::AppFixture {};

TEST_F(NfceDocumentsButton, OpensTheListOnlyWithTheSatGrant)
{
    const int user = registerCompany();
    TF_inicial& m = createMain();
    // The button opens the list by its registered name, so the screens must be registered before
    // the click.
    registerFiscalScreens(*ctx);
    login("ANA", "S1");
    ASSERT_TRUE(m.isVisible());
    auto* b = m.findChild<QPushButton*>("btnNfceDocumentos");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "NFC-e Emitidas");
    EXPECT_EQ(b->parentWidget(), m.panelFerramentas);

    dialogs.clear();
    b->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Acesso não permitido"});
    // A refusal must not leave a hidden screen behind.
    EXPECT_EQ(screens.instance("frmNfceDocumentos"), nullptr);

    // The grant is added after the login and must count at the next click.
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (:u, 12)", {{"u", user}}); // F_SAT
    dialogs.clear();
    // The second click must find the open window again instead of building another.
    b->click();
    b->click();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    auto* screen = qobject_cast<TfrmNfceDocumentos*>(screens.instance("frmNfceDocumentos"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isWindow());
    EXPECT_EQ(m.findChildren<TfrmNfceDocumentos*>().size(), 1) << "one instance";
}

} // namespace
