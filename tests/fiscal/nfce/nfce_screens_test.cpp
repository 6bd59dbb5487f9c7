// The NFC-e settings screen and the company's fiscal document choice.
#include "nfce_fixture.h"

#include "app/ui/f_empresa.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "fiscal/ui/frm_conf_nfce.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/screen_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

using namespace mercalo;
using namespace mercalo::nfce;

namespace {

// Drives the settings form and the company form through their widgets, then checks what reached
// the settings file, the database and the recorded dialogs. A test fills a form, changes a field
// or two, clicks a button and compares the last message with the stored state. The session stays
// on company 1, whose document choice, tax codes and settings the checks read back.
class NfceScreens : public test::ScreenFixtureOn<test::NfceFixture> {
protected:
    void SetUp() override
    {
        // The base goes first, so the company set on the next line cannot be overwritten by it.
        ScreenFixtureOn::SetUp();
        session.COD_EMPRESA = 1;
    }
    void TearDown() override
    {
        // The context is released while the objects of the base fixture still stand; the base
        // tear-down comes last.
        ctx.reset();
        ScreenFixtureOn::TearDown();
    }

    // Gives the form a complete set of valid values. The refusal tests then spoil one field, so
    // the message they get can be traced to that field alone.
    void fill(TfrmConfNFCe& f)
    {
        // Index 0 is SAT and index 1 is NFC-e, as the checks on fiscalDocumentOf show.
        f.cbDocumentoFiscal->setCurrentIndex(1);
        // Index 1 is read back as Environment::Homologation.
        f.cbAmbiente->setCurrentIndex(1);
        f.edtSerie->setValue(3);
        f.edtIdCSC->setText("000001");
        f.edtCSC->setText("CSC-DA-TELA-987");
        f.edtCertificado->setText(cert.p12);
        f.edtSenhaCertificado->setText("segredo");
        // Typed in lower case on purpose: the saved settings must hold "SP".
        f.edtUF->setText("sp");
        f.edtIE->setText("244.837.106.115");
        // The stored regime code is the index plus one, so index 0 means code 1 and index 3 means
        // code 4.
        f.cbCRT->setCurrentIndex(0);
        f.edtCodMunicipio->setText("3509502");
        f.edtNumero->setText("120");
    }

    // Reads the file as it lies on disk, without loadNfceSettings, to show whether a secret is
    // there in plain text. A file that cannot be opened gives an empty string, so the absence
    // checks carry weight only next to a successful load.
    QString settingsText() const
    {
        QFile f(nfceSettingsPath(dm->settingsDir()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(NfceScreens, SavingWritesTheSettingsProtectedAndTheCompanyChoice)
{
    TfrmConfNFCe f(*ctx);
    EXPECT_EQ(f.objectName(), "frmConfNFCe");
    EXPECT_EQ(f.cbDocumentoFiscal->currentIndex(), 0) << "a company starts on SAT";
    fill(f);
    QTest::mouseClick(f.btnGravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Configurações da NFC-e gravadas.");
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Nfce);
    // The loader must give back the plain CSC and password, while the raw text checked below must
    // contain neither.
    const NfceSettings s = loadNfceSettings(dm->settingsDir());
    EXPECT_EQ(s.series, 3);
    EXPECT_EQ(s.csc, "CSC-DA-TELA-987");
    EXPECT_EQ(s.certificatePassword, "segredo");
    EXPECT_EQ(s.uf, "SP");
    EXPECT_EQ(s.environment, Environment::Homologation);
    EXPECT_FALSE(settingsText().contains("CSC-DA-TELA")) << settingsText().toStdString();
    EXPECT_FALSE(settingsText().contains("segredo"));

    // Read back into a new screen.
    TfrmConfNFCe again(*ctx);
    EXPECT_EQ(again.cbDocumentoFiscal->currentIndex(), 1);
    EXPECT_EQ(again.edtSerie->value(), 3);
    EXPECT_EQ(again.edtCSC->text(), "CSC-DA-TELA-987");
    // The CSC is loaded into the field but shown masked.
    EXPECT_EQ(again.edtCSC->echoMode(), QLineEdit::Password);
}

TEST_F(NfceScreens, RefusedOrCancelledEditWritesNothing)
{
    // Each case changes a single field of an otherwise valid form and names the message expected
    // for it.
    const struct {
        const char* what;
        std::function<void(TfrmConfNFCe&)> spoil;
        QString message;
    } cases[] = {
        {"city code", [](TfrmConfNFCe& f) { f.edtCodMunicipio->setText("35095"); },
         "O código do município (IBGE) tem 7 números."},
        {"token id", [](TfrmConfNFCe& f) { f.edtIdCSC->setText("1A"); },
         "O identificador do CSC deve ter apenas números (até 6)."},
        {"state", [](TfrmConfNFCe& f) { f.edtUF->setText("XX"); }, "UF inválida: XX."},
        {"NFC-e without CSC", [](TfrmConfNFCe& f) { f.edtCSC->clear(); },
         "Para emitir NFC-e informe o CSC e seu identificador, o certificado digital, a inscrição estadual e o código "
         "do município."},
    };
    // A new form is built for each case, so one spoiled field does not carry over. The settings
    // file must still be missing after every pass; a case that wrote it would also fail the ones
    // after it.
    for (const auto& c : cases) {
        TfrmConfNFCe f(*ctx);
        fill(f);
        c.spoil(f);
        QTest::mouseClick(f.btnGravar, Qt::LeftButton);
        EXPECT_EQ(dialogs.lastText(), c.message) << c.what;
        EXPECT_FALSE(QFile::exists(nfceSettingsPath(dm->settingsDir()))) << c.what;
        // The form had NFC-e selected, so SAT here shows that the company record was left alone
        // along with the file.
        EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Sat) << c.what;
    }
    TfrmConfNFCe f(*ctx);
    // The values are valid, so the cancel button is the one reason why nothing is stored.
    fill(f);
    QTest::mouseClick(f.btnCancelar, Qt::LeftButton);
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(nfceSettingsPath(dm->settingsDir())));
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Sat);
}

TEST_F(NfceScreens, TestButtonShowsHolderAndExpiryAndWarnsNearTheEnd)
{
    // The expiry is compared with the real date below, so the fixture clock has to stand at the
    // real time too.
    clock.set(QDateTime::currentDateTime());
    TfrmConfNFCe f(*ctx);
    fill(f);
    // The answer is queued before the click because the file dialog opened by the button takes its
    // result from this list.
    dialogs.answers.push_back(cert.p12);
    QTest::mouseClick(f.btnCertificado, Qt::LeftButton);
    EXPECT_EQ(f.edtCertificado->text(), cert.p12);
    QTest::mouseClick(f.btnTestar, Qt::LeftButton);
    EXPECT_TRUE(f.lblCertificado->text().contains("Titular: MERCEARIA BOA VISTA LTDA:12345678000195"))
        << f.lblCertificado->text().toStdString();
    EXPECT_TRUE(f.lblCertificado->text().contains(QDate::currentDate().addDays(365).toString("dd/MM/yyyy")))
        << f.lblCertificado->text().toStdString();
    // A distant expiry is reported in the label alone; a message box here would mean a warning
    // given too early.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();

    // A picture is saved when the variable names a directory; otherwise this step is skipped.
    const QString shots = qEnvironmentVariable("MERCALO_SHOT_DIR");
    if (!shots.isEmpty()) {
        f.show();
        (void)QTest::qWaitForWindowExposed(&f);
        f.grab().save(QDir(shots).filePath("conf_nfce.png"));
    }

    // A certificate close to its end. The password field keeps its value and opens this file too,
    // so the expiry is what turns the result into a warning.
    const auto soon = test::makeCertificate(work.path(), "vencendo", 12);
    f.edtCertificado->setText(soon.p12);
    QTest::mouseClick(f.btnTestar, Qt::LeftButton);
    EXPECT_TRUE(dialogs.lastText().startsWith("O certificado digital da NFC-e vence em"))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().kind, MessageKind::Warning);

    f.edtSenhaCertificado->setText("errada");
    QTest::mouseClick(f.btnTestar, Qt::LeftButton);
    EXPECT_TRUE(dialogs.lastText().startsWith("Senha incorreta")) << dialogs.lastText().toStdString();
    // A failed test must clear the label, or the holder of the previous certificate would seem to
    // belong to this attempt.
    EXPECT_TRUE(f.lblCertificado->text().isEmpty());
}

TEST_F(NfceScreens, RegimeCodesAndRatesAreTheCompanys)
{
    TfrmConfNFCe f(*ctx);
    fill(f);
    // The assertion stops the test here, because the item calls below would return null for a
    // missing row.
    ASSERT_EQ(f.gridAliquotas->rowCount(), 2) << "the rates the law fixes come seeded";
    // Column 0 holds the start date, column 1 the CBS rate and column 2 the rate saved as ibsUf.
    // The cells use a decimal comma.
    EXPECT_EQ(f.gridAliquotas->item(0, 0)->text(), "01/01/2026");
    EXPECT_EQ(f.gridAliquotas->item(0, 1)->text(), "0,9000");
    EXPECT_EQ(f.gridAliquotas->item(1, 1)->text(), "") << "the 2027 CBS rate waits for the owner";
    EXPECT_EQ(f.gridAliquotas->item(1, 3)->text(), "0,0500");

    // Bad input: a message, nothing written.
    const struct {
        // These lambdas capture the one form of this test by reference, so the cases run on the
        // same widgets.
        const char* what;
        std::function<void()> spoil;
        QString message;
    } refused[] = {
        {"short CST", [&] { f.edtCstIbsCbs->setText("00"); }, "O CST do IBS/CBS tem 3 números (ex.: 000)."},
        {"letters in a rate", [&] { f.gridAliquotas->item(1, 1)->setText("oito"); },
         "Alíquotas de IBS/CBS, linha 2: informe a data (dd/mm/aaaa) e as alíquotas em números."},
        {"two rows on one date", [&] { f.gridAliquotas->item(1, 0)->setText("01/01/2026"); },
         "Há duas linhas de alíquotas de IBS/CBS começando em 01/01/2026."},
    };
    // The form is reused, so the fields a case may spoil are made valid again first. Otherwise the
    // error of the case before could answer in place of the one under test.
    for (const auto& c : refused) {
        f.edtCstIbsCbs->setText("000");
        f.edtClassTrib->setText("000001");
        f.gridAliquotas->item(1, 0)->setText("01/01/2027");
        f.gridAliquotas->item(1, 1)->setText("8,8");
        c.spoil();
        QTest::mouseClick(f.btnGravar, Qt::LeftButton);
        EXPECT_EQ(dialogs.lastText(), c.message) << c.what;
        EXPECT_FALSE(QFile::exists(nfceSettingsPath(dm->settingsDir()))) << c.what;
        // In the two grid cases the CST is a valid "000", yet it must not be stored: a refused
        // rate table holds back the company codes as well.
        EXPECT_EQ(companyTaxCodes(*dm, 1).cst, "") << c.what;
        // The last seeded row still has no CBS rate, although "8,8" was typed in the grid before
        // the save.
        EXPECT_FALSE(ibsCbsRates(*dm).last().cbs.has_value()) << c.what;
    }

    // The last refused case left two rows on one date. The classification code still holds
    // "000001" from the loop.
    f.edtCstIbsCbs->setText("000");
    f.gridAliquotas->item(1, 0)->setText("01/01/2027");
    f.gridAliquotas->item(1, 1)->setText("8,8");
    f.cbCRT->setCurrentIndex(3);
    // The button appends row 2 with its cells already created, so they can be filled at once.
    QTest::mouseClick(f.btnAddAliquota, Qt::LeftButton);
    f.gridAliquotas->item(2, 0)->setText("01/01/2029");
    f.gridAliquotas->item(2, 1)->setText("8,8");
    f.gridAliquotas->item(2, 2)->setText("0,52");
    f.gridAliquotas->item(2, 3)->setText("0,48");
    QTest::mouseClick(f.btnGravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "Configurações da NFC-e gravadas.");
    const CompanyTaxCodes codes = companyTaxCodes(*dm, 1);
    EXPECT_EQ(codes.crt, 4);
    EXPECT_EQ(codes.cst, "000");
    EXPECT_EQ(codes.cClassTrib, "000001");
    const QList<IbsCbsRates> rates = ibsCbsRates(*dm);
    ASSERT_EQ(rates.size(), 3);
    // An empty rate would become -1 and fail the comparison instead of throwing.
    EXPECT_EQ(rates[1].cbs.value_or(-1), 8.8);
    EXPECT_EQ(rates[2].since, QDate(2029, 1, 1));
    EXPECT_EQ(rates[2].ibsUf, 0.52);

    // The regime shown is the company's, whatever the settings file says.
    NfceSettings s = loadNfceSettings(dm->settingsDir());
    // Makes the file disagree with the company: code 1 would select index 0, while the stored code
    // 4 selects index 3.
    s.crt = 1;
    ASSERT_TRUE(saveNfceSettings(dm->settingsDir(), s));
    TfrmConfNFCe again(*ctx);
    EXPECT_EQ(again.cbCRT->currentIndex(), 3);
    EXPECT_EQ(again.edtClassTrib->text(), "000001");
    EXPECT_EQ(again.gridAliquotas->rowCount(), 3);
}

TEST_F(NfceScreens, NewCompanyTakesTheChosenFiscalDocument)
{
    for (const auto& [index, stored] : {std::pair{0, "SAT"}, std::pair{1, "NFCE"}}) {
        Tf_empresa e(*ctx);
        e.show();
        const QString n = QString::number(index);
        // The index goes into the name, so the queries below find the company saved in this pass.
        e.edt_empresa->setText("Loja " + n);
        e.edt_endereco->setText("Rua 1");
        e.edt_bairro->setText("Centro");
        e.edt_cidade->setText("Campinas");
        e.edt_uf->setText("SP");
        e.edt_cep->setText("13000-000");
        e.edt_cnpj->setText("12.345.678/0001-95");
        e.edt_telefone->setText("19 3232-0000");
        e.edt_nome->setText("Ana Lima");
        e.edt_usuario->setText("USUARIO" + n);
        e.edt_senha->setText("s1");
        e.edt_confirmar_senha->setText("s1");
        e.edt_email->setText("ana@example.com");
        e.cb_doc_fiscal->setCurrentIndex(index);
        // Pass 0 selects index 0, stored as code 1; pass 1 selects index 2, stored as code 3.
        e.cb_crt->setCurrentIndex(2 * index);
        e.edt_cst_ibscbs->setText("000");
        e.edt_cclasstrib->setText(index == 0 ? "" : "000001");
        QTest::mouseClick(e.btn_gravar, Qt::LeftButton);
        EXPECT_EQ(db->scalar("SELECT emp_doc_fiscal FROM empresa WHERE emp_nome = :n", {{"n", "Loja " + n}}).toString(),
                  stored)
            << dialogs.lastText().toStdString();
        QSqlQuery q = db->exec("SELECT emp_crt, emp_cst_ibscbs, emp_cclasstrib FROM empresa WHERE emp_nome = :n",
                               {{"n", "Loja " + n}});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), index == 0 ? 1 : 3);
        EXPECT_EQ(q.value(1).toString(), "000");
        // A classification code left blank is stored as NULL, not as an empty string.
        EXPECT_TRUE(index == 0 ? q.value(2).isNull() : q.value(2).toString() == "000001");
    }
}

TEST_F(NfceScreens, NewCompanyWithAnInvalidDefaultCodeIsRefused)
{
    Tf_empresa e(*ctx);
    e.show();
    e.edt_empresa->setText("Loja X");
    // Even the CNPJ and the state get "x", and the message expected is still the one about the
    // classification code.
    for (QLineEdit* l : {e.edt_endereco, e.edt_bairro, e.edt_cidade, e.edt_uf, e.edt_cep, e.edt_cnpj, e.edt_telefone,
                         e.edt_nome, e.edt_email})
        l->setText("x");
    e.edt_usuario->setText("USUARIOX");
    e.edt_senha->setText("s1");
    e.edt_confirmar_senha->setText("s1");
    // Five digits, one short of the six the code needs.
    e.edt_cclasstrib->setText("12345");
    QTest::mouseClick(e.btn_gravar, Qt::LeftButton);
    EXPECT_EQ(dialogs.lastText(), "A classificação tributária (cClassTrib) do IBS/CBS tem 6 números (ex.: 000001).");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM empresa WHERE emp_nome = 'Loja X'").toInt(), 0);
}

} // namespace
