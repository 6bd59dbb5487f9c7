#include "pix_mock_service.h"

#include "pix/pix_settings.h"
#include "pix/ui/frm_conf_pix.h"
#include "pix/ui/screens.h"
#include "platform/ini_file.h"
#include "support/screen_fixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace mercalo;

namespace {

class FrmConfPixTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        session.COD_EMPRESA = 3;
        registerPixScreens(*ctx);
    }
    TfrmConfPix* open() { return qobject_cast<TfrmConfPix*>(screens.open("frmConfPix")); }
    static void fill(QLineEdit* e, const QString& text)
    {
        e->clear();
        e->setText(text);
    }
    test::PixMockService psp;
};

TEST_F(FrmConfPixTest, TestarSaysWhatWorks)
{
    const pix::PixConfig good = psp.config();
    const struct {
        const char* name;
        QString secret;
        bool ok;
        const char* line;
    } cases[] = {
        {"right credentials", good.clientSecret, true, "Provedor PIX: conectado, token obtido."},
        {"wrong secret", "errado", false, "recusou as credenciais"},
    };
    TfrmConfPix* f = open();
    ASSERT_TRUE(f);
    fill(f->edtURLBase, good.baseUrl);
    fill(f->edtClientId, good.clientId);
    fill(f->edtCertificado, good.certificatePath);
    fill(f->edtSenhaCertificado, good.certificatePassword);
    fill(f->edtCA, good.caFile);
    fill(f->edtChave, good.chave);
    fill(f->edtNome, good.nome);
    fill(f->edtCidade, good.cidade);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        fill(f->edtClientSecret, c.secret);
        QTest::mouseClick(f->btnTestar, Qt::LeftButton);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(f->lblTeste->text().contains(QString::fromUtf8(c.line))) << f->lblTeste->text().toStdString();
        EXPECT_TRUE(f->lblTeste->text().contains("QR Code estático: ok."));
        EXPECT_EQ(dialogs.messages[0].kind, c.ok ? MessageKind::Information : MessageKind::Warning);
        EXPECT_FALSE(f->lblTeste->text().contains(good.clientSecret));
    }
}

TEST_F(FrmConfPixTest, GravarKeepsSecretsProtectedPerCompany)
{
    TfrmConfPix* f = open();
    ASSERT_TRUE(f);
    fill(f->edtURLBase, "https://psp.example/api/v2");
    fill(f->edtClientId, "loja3");
    fill(f->edtClientSecret, "segredo-da-loja");
    fill(f->edtSenhaCertificado, "senha-do-p12");
    fill(f->edtChave, "12345678000195");
    QTest::mouseClick(f->btnGravar, Qt::LeftButton);
    settle();
    const pix::PixConfig back = pix::loadPixConfig(db->settingsDir(), 3);
    EXPECT_EQ(back.baseUrl, "https://psp.example/api/v2");
    EXPECT_EQ(back.clientSecret, "segredo-da-loja");
    EXPECT_EQ(back.certificatePassword, "senha-do-p12");
    EXPECT_FALSE(pix::loadPixConfig(db->settingsDir(), 1).hasPsp()); // another company's section
    QFile file(pix::pixSettingsPath(db->settingsDir()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[Empresa3]"));
    EXPECT_FALSE(text.contains("segredo-da-loja"));
    EXPECT_FALSE(text.contains("senha-do-p12"));
}

} // namespace

TEST_F(FrmConfPixTest, OpensOnTheKeyAndTabWalksTheFormInReadingOrder)
{
    TfrmConfPix* f = open();
    ASSERT_TRUE(f);
    QApplication::setActiveWindow(f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    const QStringList expected = {
        "edtChave",    "edtNome",         "edtCidade",      "edtURLBase",     "edtURLToken",
        "edtClientId", "edtClientSecret", "edtCertificado", "btnCertificado", "edtSenhaCertificado",
        "edtCA",       "edtExpiracao",    "btnTestar",      "btnGravar",      "btnCancelar",
        "edtChave"};
    QStringList walked;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }));
    walked << QApplication::focusWidget()->objectName();
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, expected);
}
