#include "fiscal/ui/f_sat.h"

#include "fiscal/sat_config.h"
#include "fiscal/ui/screens.h"
#include "platform/ini_file.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"
#include "support/db_fixture.h"
#include "support/screen_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::fiscal;

namespace {

const QString kCodigo = QStringLiteral("12345678");

class SatScreen : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        qputenv("MERCALO_SAT_EMULATOR_HOME", home.filePath("emulador").toUtf8());
        qputenv("MERCALO_KEY_FILE", home.filePath("chave").toUtf8());
        registerFiscalScreens(*ctx);
    }
    void TearDown() override
    {
        s.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::ScreenFixture::TearDown();
    }
    void open() { s = std::make_unique<TF_SAT>(*ctx, nullptr, ini()); }
    QString ini() const { return home.filePath("mercalo.ini"); }
    template <typename T> T* c(const char* name) const
    {
        T* w = s->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A screen linked to the emulator, activated with kCodigo.
    void linked()
    {
        IniFile f(ini());
        f.writeInt("SAT", "Modelo", 1);
        f.writeString("SAT", "NomeDLL", SAT_EMULATOR_LIBRARY);
        f.writeString("SAT", "CodigoAtivacao", kCodigo);
        f.writeString("Emit", "CNPJ", "08723218000186");
        ASSERT_TRUE(f.save());
        open();
        s->inicializar();
        ASSERT_TRUE(s->device().loaded()) << dialogs.lastText().toStdString();
        ASSERT_EQ(s->device().ativarSAT(1, kCodigo, "08723218000186", 35).codigo, 4000);
    }
    QString logText() const { return s->findChild<QPlainTextEdit*>("mLog")->toPlainText(); }

    QTemporaryDir home;
    std::unique_ptr<TF_SAT> s;
};

TEST_F(SatScreen, DefaultsWithoutFileAndSaveWritesEveryKeyWithSecretsProtected)
{
    open();
    EXPECT_EQ(s->objectName(), QStringLiteral("F_SAT"));
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Configurar SAT"));
    EXPECT_EQ(c<QComboBox>("cbxModelo")->currentText(), QStringLiteral("satNenhum"));
    EXPECT_EQ(c<QLineEdit>("edNomeDLL")->text(), QStringLiteral("C:\\SAT\\SAT.DLL"));
    EXPECT_EQ(c<QComboBox>("cbxAmbiente")->currentText(), QStringLiteral("taHomologacao"));
    EXPECT_EQ(c<QLineEdit>("sfeVersaoEnt")->text(), QStringLiteral("0.07"));
    EXPECT_EQ(c<QSpinBox>("seNumeroCaixa")->value(), 1);
    EXPECT_EQ(c<QLineEdit>("edtSwHCNPJ")->text(), QStringLiteral("11111111111111"));
    EXPECT_EQ(c<QSpinBox>("seMFETimeout")->value(), 30);
    EXPECT_TRUE(c<QCheckBox>("cbxRemoverAcentos")->isChecked());
    EXPECT_FALSE(c<QCheckBox>("cbxUTF8")->isChecked());
    EXPECT_EQ(c<QLineEdit>("edtCodigoAtivacao")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(QFile::exists(ini()));

    c<QLineEdit>("edtCodigoAtivacao")->setText("segredo99");
    c<QLineEdit>("edRedeSenha")->setText("pppoe-senha");
    c<QComboBox>("cbxRegTributario")->setCurrentIndex(1);
    s->salvarParams();
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(text.contains("segredo99"));
    EXPECT_FALSE(text.contains("pppoe-senha"));
    EXPECT_TRUE(text.contains("RegTributario=1"));
    EXPECT_TRUE(text.contains("versaoDadosEnt=0.07"));
    EXPECT_TRUE(text.contains("[MFE]"));
    EXPECT_EQ(readSatSettings(ini()).codigoAtivacao, QStringLiteral("segredo99"));
    s.reset();
    open();
    EXPECT_EQ(c<QLineEdit>("edRedeSenha")->text(), QStringLiteral("pppoe-senha"));
}

TEST_F(SatScreen, InitialiseAndSaveOnlyForTheMaintenanceOperator)
{
    IniFile sys(QDir(dm->settingsDir()).filePath("ConfSistema.ini"));
    sys.writeString("Sistema", "OperadorManutencao", "Suporte Tecnico");
    ASSERT_TRUE(sys.save());
    session.USUARIO_NOME = "Ana Paula";
    open();
    EXPECT_FALSE(c<QPushButton>("bInicializar")->isEnabled());
    EXPECT_FALSE(c<QPushButton>("btSalvarParams")->isEnabled());
    s.reset();
    session.USUARIO_NOME = "Suporte Tecnico";
    open();
    EXPECT_TRUE(c<QPushButton>("bInicializar")->isEnabled());
    EXPECT_TRUE(c<QPushButton>("btSalvarParams")->isEnabled());
}

TEST_F(SatScreen, NetworkGroupsFollowTheChoices)
{
    open();
    EXPECT_TRUE(c<QLineEdit>("edRedeSSID")->isHidden());
    c<QComboBox>("rgRedeTipoInter")->setCurrentIndex(1);
    EXPECT_FALSE(c<QLineEdit>("edRedeSSID")->isHidden());
    EXPECT_TRUE(c<QLineEdit>("edRedeIP")->isHidden());
    c<QComboBox>("rgRedeTipoLan")->setCurrentIndex(2);
    EXPECT_FALSE(c<QLineEdit>("edRedeIP")->isHidden());
    EXPECT_TRUE(c<QLineEdit>("edRedeUsuario")->isHidden());
    EXPECT_FALSE(c<QLineEdit>("edRedeProxyIP")->isEnabled());
    c<QComboBox>("cbxRedeProxy")->setCurrentIndex(1);
    EXPECT_TRUE(c<QLineEdit>("edRedeProxyIP")->isEnabled());
}

TEST_F(SatScreen, SessionLookupWithABadNumberSendsNothing)
{
    linked();
    for (const char* typed : {"0", "-5", "abc"}) {
        dialogs.messages.clear();
        dialogs.answers.push_back(QString::fromLatin1(typed));
        const int before = s->device().lastSession();
        s->consultarNumeroSessao();
        EXPECT_EQ(dialogs.lastText(), QStringLiteral("Numero de sessão informado é inválido")) << typed;
        EXPECT_EQ(s->device().lastSession(), before) << typed;
    }
    EXPECT_FALSE(logText().contains("ConsultarNumeroSessao"));
    const int ativacao = s->device().lastSession();
    dialogs.answers.push_back(QString::number(ativacao));
    s->consultarNumeroSessao();
    EXPECT_TRUE(logText().contains("04000 - Ativado corretamente")) << logText().toStdString();
}

// The device takes digits only: a CNPJ with letters never reaches it.
TEST_F(SatScreen, CnpjWithLettersIsRefusedBeforeTheDevice)
{
    linked();
    c<QLineEdit>("edtCodUF")->setText("35");
    const struct {
        const char* field;
        void (TF_SAT::*command)();
        QString message;
    } cases[] = {
        {"edtEmitCNPJ", &TF_SAT::ativarSAT,
         "O CF-e não aceita CNPJ com letras (CNPJ do emitente: 12.ABC.345/01DE-35): use a NFC-e."},
        {"edtSwHCNPJ", &TF_SAT::associarAssinatura,
         "O CF-e não aceita CNPJ com letras (CNPJ da software house: 12.ABC.345/01DE-35): use a NFC-e."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.field);
        QLineEdit* e = c<QLineEdit>(k.field);
        const QString before = e->text();
        e->setText("12ABC34501DE35");
        dialogs.messages.clear();
        const int session = s->device().lastSession();
        (s.get()->*k.command)();
        EXPECT_EQ(dialogs.lastText(), k.message);
        EXPECT_EQ(s->device().lastSession(), session);
        e->setText(before);
    }
}

TEST_F(SatScreen, ActivationCodeIsStoredOnlyWhenTheDeviceChangesIt)
{
    linked();
    // Wrong current code: the device refuses and the settings keep the old one.
    dialogs.answers = {QString("errado"), QString("1"), QString("novo-codigo")};
    s->trocarCodigoAtivacao();
    EXPECT_EQ(c<QLineEdit>("edtCodigoAtivacao")->text(), kCodigo);
    EXPECT_EQ(readSatSettings(ini()).codigoAtivacao, kCodigo);
    // Cancelling a prompt sends nothing.
    const int before = s->device().lastSession();
    dialogs.answers = {kCodigo, QVariant()};
    s->trocarCodigoAtivacao();
    EXPECT_EQ(s->device().lastSession(), before);

    dialogs.answers = {kCodigo, QString("1"), QString("novo-codigo")};
    s->trocarCodigoAtivacao();
    EXPECT_EQ(c<QLineEdit>("edtCodigoAtivacao")->text(), QStringLiteral("novo-codigo"));
    EXPECT_TRUE(logText().contains("Código de Ativação trocado com sucesso"));
    EXPECT_EQ(readSatSettings(ini()).codigoAtivacao, QStringLiteral("novo-codigo"));
    EXPECT_EQ(s->device().bloquearSAT("novo-codigo").codigo, 16000);
}

TEST_F(SatScreen, LoadXmlRefusesBrokenOrHostileFilesAndKeepsTheViews)
{
    open();
    auto* gerado = c<QPlainTextEdit>("mVendaEnviar");
    auto* recebido = c<QPlainTextEdit>("mRecebido");
    const struct {
        const char* name;
        QByteArray content;
    } bad[] = {
        {"truncado.xml", "<CFe><infCFe versaoDadosEnt=\"0.07\"><ide>"},
        {"entidades.xml",
         "<?xml version=\"1.0\"?><!DOCTYPE CFe [<!ENTITY a \"xxxxxxxx\"><!ENTITY b \"&a;&a;&a;\">]><CFe>&b;</CFe>"},
        {"enorme.xml", "<CFe>" + QByteArray(3 * 1024 * 1024, 'x') + "</CFe>"},
    };
    gerado->setPlainText("antes");
    for (const auto& b : bad) {
        QFile f(home.filePath(b.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.content);
        f.close();
        dialogs.messages.clear();
        dialogs.answers.push_back(f.fileName());
        s->carregarXml();
        EXPECT_EQ(dialogs.messages.size(), 1u) << b.name;
        EXPECT_EQ(gerado->toPlainText(), QStringLiteral("antes")) << b.name;
        EXPECT_TRUE(recebido->toPlainText().isEmpty()) << b.name;
    }
    QFile ok(home.filePath("assinado.xml"));
    ASSERT_TRUE(ok.open(QIODevice::WriteOnly));
    ok.write("<CFe><infCFe Id=\"CFe1\"/><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></CFe>");
    ok.close();
    dialogs.answers.push_back(ok.fileName());
    s->carregarXml();
    EXPECT_TRUE(recebido->toPlainText().contains("<Signature"));
    EXPECT_EQ(gerado->toPlainText(), QStringLiteral("antes"));
}

TEST_F(SatScreen, LastSaleCancelledFromItsFileWithTheExtractPreviewed)
{
    linked();
    QFile sample(QStringLiteral(SAT_TEST_DATA "/enviardadosvenda/cfe.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QString venda = QString::fromUtf8(sample.readAll()).replace("0.06", "0.07");
    SatAnswer v = s->device().enviarDadosVenda(kCodigo, venda);
    ASSERT_EQ(v.codigo, 6000);
    QFile ad(home.filePath("AD.xml"));
    ASSERT_TRUE(ad.open(QIODevice::WriteOnly));
    ad.write(v.arquivoTexto().toUtf8());
    ad.close();

    dialogs.answers.push_back(ad.fileName());
    s->gerarXmlCancelamento();
    EXPECT_EQ(c<QLineEdit>("edChaveCancelamento")->text(), v.chaveConsulta);
    EXPECT_TRUE(c<QPlainTextEdit>("mCancelamentoEnviar")->toPlainText().contains("chCanc=\"" + v.chaveConsulta + "\""));
    s->enviarCancelamento();
    EXPECT_TRUE(logText().contains("07000 - ")) << logText().toStdString();
    EXPECT_TRUE(c<QPlainTextEdit>("mRecebido")->toPlainText().contains("<CFeCanc>"));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();

    s->setReportsDir(QStringLiteral(MERCALO_TEST_SOURCE_DIR "/resources/Relatorios"));
    c<QCheckBox>("cbPreview")->setChecked(true);
    s->imprimirExtratoCancelamento();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    int previews = 0;
    for (QWidget* w : s->findChildren<QWidget*>())
        previews += dynamic_cast<print::ReportPreview*>(w) != nullptr;
    EXPECT_EQ(previews, 1);
    // The sale's extract is refused for a cancellation document.
    s->imprimirExtratoVenda();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("O XML recebido não é de uma venda."));
}

TEST_F(SatScreen, NetworkSettingsAreSentWithTheirSecretsButShownMasked)
{
    linked();
    c<QComboBox>("rgRedeTipoInter")->setCurrentIndex(1);
    c<QLineEdit>("edRedeSSID")->setText("Loja");
    c<QLineEdit>("edRedeCodigo")->setText("wifi-segredo");
    s->configurarRede();
    EXPECT_TRUE(logText().contains("12000 - Rede configurada com sucesso")) << logText().toStdString();
    const QString shown = c<QPlainTextEdit>("mRede")->toPlainText();
    EXPECT_TRUE(shown.contains("<SSID>Loja</SSID>"));
    EXPECT_FALSE(shown.contains("wifi-segredo"));
    QFile estado(home.filePath("emulador/estado.json"));
    ASSERT_TRUE(estado.open(QIODevice::ReadOnly));
    EXPECT_TRUE(estado.readAll().contains("<codigo>wifi-segredo</codigo>"));

    // A settings file read back fills the controls and goes to the device.
    QFile conf(home.filePath("rede.xml"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?><config><tipoInter>WIFI</tipoInter><SSID>Principal</SSID>"
               "<seg>WPA-ENTERPRISE</seg><codigo>s3cr370</codigo><tipoLan>IPFIX</tipoLan><lanIP>192.168.5.101</lanIP>"
               "<proxy>1</proxy><proxy_porta>8080</proxy_porta></config>");
    conf.close();
    dialogs.answers.push_back(conf.fileName());
    s->lerXmlRede();
    EXPECT_EQ(c<QLineEdit>("edRedeSSID")->text(), QStringLiteral("Principal"));
    EXPECT_EQ(c<QComboBox>("cbxRedeSeg")->currentText(), QStringLiteral("segWPA_ENTERPRISE"));
    EXPECT_EQ(c<QComboBox>("rgRedeTipoLan")->currentText(), QStringLiteral("IPFIX"));
    EXPECT_EQ(c<QSpinBox>("edRedeProxyPorta")->value(), 8080);
    EXPECT_EQ(logText().count("12000 - Rede configurada com sucesso"), 2);
}

} // namespace
