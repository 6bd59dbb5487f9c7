#include "app_fixture.h"

#include "app/ui/f_cod_alteracao.h"
#include "app/ui/frm_ajuda.h"
#include "platform/ini_file.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>

using namespace mercalo;

namespace {

class MainWindowTest : public test::AppFixture {
protected:
    /// A company whose operator holds the first operator's grants, logged in.
    TF_inicial& loggedIn(QSize screen = QSize(1920, 1080))
    {
        userId = registerCompany();
        TF_inicial& m = createMain(screen);
        login("ANA", "S1");
        EXPECT_TRUE(m.isVisible());
        dialogs.clear();
        return m;
    }
    void writeSistema(const QString& key, const QString& value)
    {
        IniFile ini(QDir(db->settingsDir()).filePath("ConfSistema.ini"));
        ini.writeString("Sistema", key, value);
        ASSERT_TRUE(ini.save());
    }
    int userId = 0;
};

TEST_F(MainWindowTest, EveryButtonLogsChecksTheGrantThenOpensOrSaysNotAvailable)
{
    TF_inicial& m = loggedIn();
    db->exec("DELETE FROM acesso WHERE ac_user=:u AND ac_tela=6", {{"u", userId}}); // no "F_caixa"

    struct Case {
        QPushButton* button;
        QString log;     // usage-log row expected, or empty
        QString message; // the one message expected, or empty for none
    };
    const QString na = "Esta tela não está disponível nesta versão.";
    const QString denied = "Acesso não permitido";
    const Case cases[] = {
        {m.btnProdutos, "", na},
        {m.btnClientes, "", na},
        {m.btnFornecedores, "", na},
        {m.btnRelatorios, "", na},
        {m.btnCaixa, "Caixa", denied},
        {m.btnFinanceiro, "", na},
        {m.btnConfigGaveta, "", denied},
        {m.btnConfigSat, "", denied},
        {m.btnConfigNfce, "", denied},
        {m.btnGerarEtiquetas, "Gerar Etiquetas", na},
        {m.btnComissao, "", denied},
        {m.btnEmailContador, "", na},
        {m.btnGerarComandas, "", na},
        {m.btnBackup, "", ""}, // starts the backup program; its e-mail window is not registered here
        {m.btnEnviarNFCe, "", "Você não possui equipamento SAT configurado para envio de NFCe."},
        {m.btnSangriaCaixa, "", "Este caixa não está Aberto"},
        {m.btnCargaCaixa, "", "Este caixa não está Aberto"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        db->exec("DELETE FROM log");
        c.button->click();
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message})
            << c.button->objectName().toStdString();
        EXPECT_EQ(logRows(), c.log.isEmpty() ? QStringList{} : QStringList{c.log})
            << c.button->objectName().toStdString();
    }
    EXPECT_EQ(screens.openScreens(), QStringList{});
    // The usage-log row carries the operator and the company of the status bar.
    db->exec("DELETE FROM log");
    m.btnCaixa->click();
    EXPECT_EQ(logRows(true), QStringList{"Caixa|Ana Lima|Loja Teste"});
}

TEST_F(MainWindowTest, FunctionKeysPressTheirButtons)
{
    TF_inicial& m = loggedIn();
    int clientes = 0;
    screens.add("F_clientes", ScreenMode::Embedded, [&](QWidget* p) {
        ++clientes;
        auto* w = new QWidget(p);
        w->setObjectName("F_clientes");
        return w;
    });
    QApplication::setActiveWindow(&m);
    const QList<QAction*> actions = m.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 9);
    QStringList keys;
    for (QAction* a : actions)
        keys << a->text() + "=" + a->shortcut().toString();
    EXPECT_EQ(keys.join(","), "Produtos=F1,Clientes=F2,Fornecedores=F3,PDV=F4,Relatórios=F5,Usuários=F6,Caixa=F7,"
                              "Financeiro=F8,Suporte=F9");

    QTest::keyClick(&m, Qt::Key_F2);
    QTest::keyClick(&m, Qt::Key_F2);
    EXPECT_EQ(clientes, 1); // pressed twice, one instance
    QWidget* screen = screens.instance("F_clientes");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->parentWidget(), m.panelCentral);
    EXPECT_TRUE(m.panelCentral->isVisible());
    EXPECT_FALSE(m.Image1->isVisible());
    EXPECT_EQ(m.activeButton(), m.btnClientes);
    EXPECT_FALSE(m.btnClientes->isFlat());
    EXPECT_TRUE(m.btnOpcoes->isFlat());

    QTest::keyClick(&m, Qt::Key_F4); // no cash session today
    EXPECT_EQ(logRows(), QStringList{"PDV"});
    EXPECT_TRUE(dialogs.lastText().contains("caixa")) << dialogs.lastText().toStdString();
    dialogs.clear();
    QTest::keyClick(&m, Qt::Key_F7);
    EXPECT_EQ(logRows(), QStringList({"PDV", "Caixa"}));
    EXPECT_EQ(dialogs.lastText(), "Esta tela não está disponível nesta versão."); // granted, not built here
    QTest::keyClick(&m, Qt::Key_F9);                                              // no support address: nothing
    EXPECT_TRUE(shell.opened.isEmpty());
    writeSistema("EnderecoSuporte", "https://suporte.example/mercalo");
    QTest::keyClick(&m, Qt::Key_F9);
    EXPECT_EQ(shell.opened, QStringList{"https://suporte.example/mercalo"});

    // Closing the embedded screen hides the central panel and flattens its button.
    screen->close();
    settle();
    EXPECT_FALSE(m.panelCentral->isVisible());
    EXPECT_TRUE(m.btnClientes->isFlat());
    m.btnConfiguracoes->click();
    EXPECT_TRUE(m.panelConfig->isVisible());
    EXPECT_FALSE(m.panelOpcoes->isVisible());
    EXPECT_EQ(m.activeButton(), m.btnConfiguracoes);
}

TEST_F(MainWindowTest, AlterationCodeScreenEmbedsSavesAndCloses)
{
    TF_inicial& m = loggedIn();
    m.btnConfiguracoes->click();
    m.btnCodAlteracao->click();
    auto* s = screens.instanceAs<TF_cod_alteracao>("F_cod_alteracao");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->edtCodigo->text(), "");
    EXPECT_EQ(m.activeButton(), m.btnCodAlteracao);
    s->edtCodigo->setText("77'x");
    QTest::mouseClick(s->btnSalvar, Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogs.lastText(), "Código alterado com sucesso");
    EXPECT_EQ(screens.instance("F_cod_alteracao"), nullptr);
    EXPECT_FALSE(m.panelCentral->isVisible());
    EXPECT_TRUE(m.btnCodAlteracao->isFlat());
    EXPECT_EQ(db->scalar("SELECT codigo FROM cod_alteracao WHERE id_empresa=:e", {{"e", m.COD_EMPRESA}}).toString(),
              "77'x");
    m.btnCodAlteracao->click();
    EXPECT_EQ(screens.instanceAs<TF_cod_alteracao>("F_cod_alteracao")->edtCodigo->text(), "77'x");
}

TEST_F(MainWindowTest, HelpWindowIsOneInstanceAndOpensTheVideo)
{
    TF_inicial& m = loggedIn();
    writeSistema("EnderecoVideoAjuda", "https://video.example/xml");
    m.btnAjuda->click();
    m.btnAjuda->click();
    auto* help = screens.instanceAs<TfrmAjuda>("frmAjuda");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(m.findChildren<TfrmAjuda*>().size(), 1);
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), "Ajuda");
    QTest::mouseClick(help->pnXML, Qt::LeftButton);
    EXPECT_EQ(shell.opened, QStringList{"https://video.example/xml"});
}

TEST_F(MainWindowTest, SatSettingsNeedTheGrantAndAnActiveDevice)
{
    TF_inicial& m = loggedIn();
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (:u, 12)", {{"u", userId}});
    m.btnConfigSat->click();
    EXPECT_EQ(dialogs.lastText(), "Você não possui equipamento SAT configurado para emissão de NFCe.");
}

TEST_F(MainWindowTest, CommissionLogRowIsWrittenAfterItsWindowCloses)
{
    TF_inicial& m = loggedIn();
    db->exec("INSERT INTO acesso (ac_user, ac_tela) VALUES (:u, 13)", {{"u", userId}});
    screens.add("F_comissao", ScreenMode::Modal, [](QWidget* p) { return new QWidget(p); });
    m.btnComissao->click();
    ASSERT_NE(screens.instance("F_comissao"), nullptr);
    EXPECT_TRUE(logRows().isEmpty());
    screens.close("F_comissao");
    settle();
    EXPECT_EQ(logRows(), QStringList{"Vendas Comissão"});
}

TEST_F(MainWindowTest, MaintenanceButtonsOnlyForTheMaintenanceOperator)
{
    writeSistema("OperadorManutencao", "Ana Lima");
    TF_inicial& m = loggedIn();
    EXPECT_FALSE(m.btnLimpaBanco->isHidden());
    EXPECT_FALSE(m.btnImportaIPBT->isHidden());
    EXPECT_FALSE(m.btnCodigoSupervisor->isHidden());
    main.reset();
    writeSistema("OperadorManutencao", "Outra Pessoa");
    createMain();
    login("ANA", "S1");
    EXPECT_TRUE(main->btnLimpaBanco->isHidden());
    EXPECT_TRUE(main->btnImportaIPBT->isHidden());
    EXPECT_TRUE(main->btnCodigoSupervisor->isHidden());
}

TEST_F(MainWindowTest, SmallScreenGreysTheCloseItemAndScales)
{
    // Below 1280x768 in either direction: no title-bar close, and the window is shown at
    // 1280x768 instead of filling the screen; otherwise it is left alone (maximised, closable).
    struct Case {
        QSize screen;
        bool small;
    };
    registerCompany();
    for (const Case& c : {Case{{1024, 768}, true}, Case{{1366, 768}, false}, Case{{1280, 720}, true},
                          Case{{1280, 768}, false}, Case{{1279, 1024}, true}}) {
        const std::string at = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        main.reset();
        TF_inicial& m = createMain(c.screen);
        login("ANA", "S1");
        ASSERT_TRUE(m.isVisible()) << at;
        EXPECT_EQ(m.closeItemGreyed(), c.small) << at;
        EXPECT_EQ(bool(m.windowFlags() & Qt::WindowCloseButtonHint), !c.small) << at;
        EXPECT_EQ(m.isMaximized(), !c.small) << at;
        if (c.small) {
            EXPECT_EQ(m.size(), QSize(1280, 768)) << at;
        }
    }
}

TEST_F(MainWindowTest, ContasDiretorioComesFromItsFileOrTheDataFolder)
{
    IniFile ini(QDir(db->settingsDir()).filePath("ContasDiretorio.ini"));
    ini.writeString("Dados", "ContasDiretorio", "/srv/contas/");
    ASSERT_TRUE(ini.save());
    TF_inicial& m = loggedIn();
    EXPECT_EQ(m.DIRETORIO, "/srv/contas/");
    EXPECT_EQ(session.DIRETORIO, "/srv/contas/");
    main.reset();
    QFile::remove(ini.path());
    createMain();
    login("ANA", "S1");
    EXPECT_TRUE(main->DIRETORIO.endsWith("/ContasPagar/")) << main->DIRETORIO.toStdString();
}

TEST_F(MainWindowTest, ClosingWritesTheExitRowOnTheSecondConnection)
{
    TF_inicial& m = loggedIn();
    QSignalSpy finished(&m, &TF_inicial::finished);
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(18, 0)));
    QTest::mouseClick(m.btnFechar, Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(logRows(true), QStringList{"Utilizou o sistema - versão: 1.0.0|Ana Lima|Loja Teste"});
    EXPECT_FALSE(dm->isConnected());
}

TEST_F(MainWindowTest, ClosingWithTheSecondConnectionDownShowsTheErrorAndStillEnds)
{
    TF_inicial& m = loggedIn();
    // Point the second connection at a port where nothing listens.
    IniFile ini(QDir(db->settingsDir()).filePath("ConfBanco.ini"));
    ini.writeString("conexao_cloud", "Server", "127.0.0.1");
    ini.writeString("conexao_cloud", "Port", "1");
    ASSERT_TRUE(ini.save());
    QSignalSpy finished(&m, &TF_inicial::finished);
    m.close();
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(dialogs.messages[0].text.isEmpty());
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_FALSE(dm->isConnected());
}

} // namespace
