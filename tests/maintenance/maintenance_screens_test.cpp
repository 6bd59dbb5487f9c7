#include "app/app_fixture.h"
#include "data/access_control.h"
#include "data/users.h"
#include "maintenance/email_tools.h"
#include "maintenance/ui/f_cadastra_email_contabilidade.h"
#include "maintenance/ui/f_envia_bakup.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/mailer.h"
#include "platform/paths.h"
#include "smtp_test_server.h"

#include <QJsonArray>
#include <zip.h>

namespace mercalo::test {
namespace {

class MaintenanceScreensTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        registerCompany("Padaria São Jorge");
        db->exec("UPDATE empresa SET emp_cnpj = '12.345.678/0001-90'");
        clock.set(QDateTime(QDate(2026, 3, 20), QTime(9, 15, 0)));
        createMain();
        registerMaintenanceScreens(*ctx);
        login("ANA", "S1");
        dialogs.clear();
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCwd);
        AppFixture::TearDown();
    }

    /// ConfEmail.ini pointing at a plain local server.
    void account(int port, const QString& password)
    {
        MailAccount a;
        a.host = "127.0.0.1";
        a.port = port;
        a.username = "loja";
        a.password = password;
        a.from = "loja@padaria.test";
        a.setSsl = a.setTls = false;
        ASSERT_TRUE(a.save(dm->settingsDir()));
    }
    SmtpTestServer::Options serverOptions()
    {
        SmtpTestServer::Options o;
        o.user = "loja";
        o.password = "certa";
        o.refuse = {"recusado@contabil.test"};
        return o;
    }
    QString file(const QString& rel, const QByteArray& content)
    {
        const QString p = work.filePath(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return p;
    }

    QTemporaryDir work;
    QString oldCwd;
};

TEST_F(MaintenanceScreensTest, BackupButtonStartsTheBackupProgramAndOpensTheMailWindow)
{
    main->btnFerramentas->click();
    main->btnBackup->click();
    ASSERT_EQ(shell.started.size(), 1);
    EXPECT_TRUE(shell.started.first().endsWith("/mercalo-backup")) << shell.started.first().toStdString();
    QWidget* w = screens.instance("F_envia_bakup");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->windowTitle(), "Enviar Backup por E-mail");
    main->btnBackup->click();
    EXPECT_EQ(screens.openScreens().count("F_envia_bakup"), 1);
}

TEST_F(MaintenanceScreensTest, WithoutTheOwnersGrantsBackupAndTheAccountantAddressAreRefused)
{
    // A cashier: the cash and the counter only.
    const int empresa = db->scalar("SELECT emp_id FROM empresa").toInt();
    const int bia = insereUsuario(*dm, empresa, {"Bia Caixa", "BIA", "C1", "bia@x"});
    for (const char* tela : {"F_caixa", "F_pdv"})
        liberaTela(*dm, bia, db->scalar("SELECT form_id FROM forms WHERE form_nome=:n", {{"n", tela}}).toInt());
    db->exec("UPDATE empresa SET sat_ativo = 1");
    main.reset();
    settle();
    createMain();
    registerMaintenanceScreens(*ctx);
    login("BIA", "C1");
    ASSERT_TRUE(main->isVisible());
    dialogs.clear();

    main->btnConfiguracoes->click();
    main->btnEmailContador->click();
    main->btnFerramentas->click();
    main->btnBackup->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList({"Acesso não permitido", "Acesso não permitido"}));
    EXPECT_TRUE(shell.started.isEmpty()) << shell.started.join(" ").toStdString();
    EXPECT_EQ(screens.openScreens(), QStringList{});
    EXPECT_FALSE(main->panelCentral->isVisible());
    EXPECT_FALSE(QFileInfo::exists(work.filePath("bk")));

    // Sending the fiscal files does not open the address window for her either.
    dialogs.clear();
    dialogs.answers.push_back(QStringList()); // the file dialog that follows is cancelled
    main->btnEnviarNFCe->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList({"Cadastre o e-mail da contabilidade", "Acesso não permitido"}));
    EXPECT_EQ(screens.openScreens(), QStringList{});
    EXPECT_EQ(db->scalar("SELECT IFNULL(emp_email_contador, '') FROM empresa").toString(), "");

    // Once the owner grants them, both open.
    for (const char* tela : {kTelaBackup, kTelaEmailContador})
        liberaTela(*dm, bia, db->scalar("SELECT form_id FROM forms WHERE form_nome=:n", {{"n", tela}}).toInt());
    dialogs.clear();
    main->btnBackup->click();
    settle();
    EXPECT_EQ(shell.started.size(), 1);
    EXPECT_NE(screens.instance("F_envia_bakup"), nullptr);
    screens.close("F_envia_bakup");
    settle();
    main->btnConfiguracoes->click();
    main->btnEmailContador->click();
    EXPECT_NE(screens.instance("F_cadastra_email_contabilidade"), nullptr);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

TEST_F(MaintenanceScreensTest, BackupMailRemembersTheRecipientWhetherSentOrNot)
{
    SmtpTestServer server(serverOptions());
    ASSERT_GT(server.port(), 0) << server.errors().toStdString();
    const QString backup = file("bk/loja_2026-03-20_09-00-00.sql.gz", QByteArray("\x1f\x8b backup bytes", 15));

    struct Case {
        const char* what;
        QString password;
        QString to;
        int port;
        const char* error;
    } failures[] = {
        {"wrong password", "errada", "dono@padaria.test", server.port(), "usuário ou senha recusados"},
        {"refused recipient", "certa", "recusado@contabil.test", server.port(), "recusou o destinatário"},
        {"closed port", "certa", "outro@padaria.test", 1, "porta fechada"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        account(c.port, c.password);
        dialogs.clear();
        auto* w = qobject_cast<TF_envia_bakup*>(screens.open("F_envia_bakup"));
        ASSERT_NE(w, nullptr);
        w->edt_email->setText(c.to);
        dialogs.answers.push_back(backup);
        w->cxButton1->click();
        EXPECT_TRUE(dialogs.lastText().contains(QString::fromUtf8(c.error))) << dialogs.lastText().toStdString();
        EXPECT_FALSE(dialogs.texts().contains("Arquivo enviado com sucesso!"));
        EXPECT_TRUE(w->isVisible()) << "the window stays open after a failure";
        w->close();
        settle();
        EXPECT_EQ(LeEmailBackup(dm->settingsDir()), c.to);
        // The next opening (or the next run) offers it again.
        auto* again = qobject_cast<TF_envia_bakup*>(screens.open("F_envia_bakup"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->edt_email->text(), c.to);
        again->close();
        settle();
    }
    EXPECT_TRUE(server.messages().isEmpty());

    account(server.port(), "certa");
    dialogs.clear();
    auto* w = qobject_cast<TF_envia_bakup*>(screens.open("F_envia_bakup"));
    w->edt_email->setText("dono@padaria.test");
    dialogs.answers.push_back(QString()); // file dialog cancelled: nothing happens
    w->cxButton1->click();
    EXPECT_TRUE(dialogs.texts().isEmpty());
    dialogs.answers.push_back(backup);
    w->cxButton1->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Arquivo enviado com sucesso!"});
    EXPECT_EQ(screens.instance("F_envia_bakup"), nullptr);
    const auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0]["subject"].toString(), "Bakup Mercalo");
    EXPECT_EQ(msgs[0]["body"].toString().trimmed(),
              "Segue Arquivo de Bakup - Empresa: Padaria São Jorge, CNPJ: 12.345.678/0001-90");
    EXPECT_EQ(msgs[0]["attachments"].toArray()[0].toObject()["filename"].toString(), "loja_2026-03-20_09-00-00.sql.gz");
    EXPECT_EQ(LeEmailBackup(dm->settingsDir()), "dono@padaria.test");
}

TEST_F(MaintenanceScreensTest, XmlMailAsksForTheAccountantThenSendsTheFolderZipped)
{
    SmtpTestServer server(serverOptions());
    ASSERT_GT(server.port(), 0) << server.errors().toStdString();
    account(server.port(), "certa");
    db->exec("UPDATE empresa SET sat_ativo = 1");
    file("Vendas/2026-03/CFe001.xml", "<CFe>1</CFe>");
    file("Vendas/2026-03/CFe002.xml", "<CFe>ação</CFe>");
    const QString chosen = file("Vendas/2026-03/CFe003.xml", "<CFe>3</CFe>");

    main->btnFerramentas->click();
    main->btnEnviarNFCe->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Cadastre o e-mail da contabilidade"});
    auto* conta = qobject_cast<TF_cadastra_email_contabilidade*>(screens.instance(kEmailContabilidadeModal));
    ASSERT_NE(conta, nullptr);
    EXPECT_TRUE(conta->isModal());
    conta->cxDBTextEdit1->setText("contador@contabil.test");
    dialogs.answers.push_back(QStringList{chosen});
    conta->SpeedButton1->click();
    settle();

    EXPECT_EQ(db->scalar("SELECT emp_email_contador FROM empresa").toString(), "contador@contabil.test");
    EXPECT_EQ(dialogs.lastText(), "Arquivo enviado com sucesso!");
    EXPECT_EQ(db->scalar("SELECT emp_email_data FROM empresa").toDateTime(), clock.now());
    const auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 1);
    EXPECT_EQ(msgs[0]["subject"].toString(), "Arquivos XML Mercalo");
    EXPECT_EQ(msgs[0]["rcpt_tos"].toArray()[0].toString(), "contador@contabil.test");
    EXPECT_EQ(msgs[0]["body"].toString().trimmed(),
              "Seguem arquivos xml - Empresa: Padaria São Jorge, CNPJ: 12.345.678/0001-90");
    const QJsonObject att = msgs[0]["attachments"].toArray()[0].toObject();
    EXPECT_EQ(att["filename"].toString(), "ArquivosXML.zip");

    // The attachment is the whole folder, readable as a ZIP.
    int zerr = 0;
    zip_t* z = zip_open(QFile::encodeName(att["path"].toString()).constData(), ZIP_RDONLY, &zerr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_get_num_entries(z, 0), 3);
    zip_file_t* f = zip_fopen(z, "CFe002.xml", 0);
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    const auto n = zip_fread(f, buf, sizeof buf);
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("<CFe>ação</CFe>"));
    zip_fclose(f);
    zip_close(z);

    // Next time: the last sending is shown first.
    dialogs.clear();
    dialogs.answers.push_back(QStringList()); // file dialog cancelled
    main->btnEnviarNFCe->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Último arquivo enviado dia 20/03/2026 09:15"});
}

TEST_F(MaintenanceScreensTest, XmlMailFailureKeepsTheLastDateAndShowsNoSuccess)
{
    SmtpTestServer server(serverOptions());
    ASSERT_GT(server.port(), 0);
    account(server.port(), "certa");
    db->exec("UPDATE empresa SET sat_ativo = 1, emp_email_contador = 'recusado@contabil.test',"
             " emp_email_data = '2026-01-05 10:00:00'");
    const QString chosen = file("Vendas/CFe001.xml", "<CFe/>");
    dialogs.answers.push_back(QStringList{chosen});
    main->btnFerramentas->click();
    main->btnEnviarNFCe->click();
    settle();
    EXPECT_TRUE(dialogs.lastText().contains("recusou o destinatário")) << dialogs.lastText().toStdString();
    EXPECT_FALSE(dialogs.texts().contains("Arquivo enviado com sucesso!"));
    EXPECT_EQ(db->scalar("SELECT emp_email_data FROM empresa").toDateTime(),
              QDateTime(QDate(2026, 1, 5), QTime(10, 0)));
    EXPECT_TRUE(QFile::exists(work.filePath("ArquivosXML.zip"))) << "the archive stays for another try";
}

TEST_F(MaintenanceScreensTest, XmlMailWithoutSatStopsAtOnce)
{
    db->exec("UPDATE empresa SET sat_ativo = 0");
    main->btnFerramentas->click();
    main->btnEnviarNFCe->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Você não possui equipamento SAT configurado para envio de NFCe."});
    EXPECT_EQ(screens.instance(kEmailContabilidadeModal), nullptr);
}

TEST_F(MaintenanceScreensTest, XmlMailOfAnNfceCompanyStartsInTheAuthorisedFolder)
{
    SmtpTestServer server(serverOptions());
    ASSERT_GT(server.port(), 0) << server.errors().toStdString();
    account(server.port(), "certa");
    db->exec(
        "UPDATE empresa SET sat_ativo = 0, emp_doc_fiscal = 'NFCE', emp_email_contador = 'contador@contabil.test'");
    const QString mes = dataPath("NFCe/Autorizadas/2026/03");
    QDir().mkpath(mes);
    QFile proc(QDir(mes).filePath("3526-procNFe.xml"));
    ASSERT_TRUE(proc.open(QIODevice::WriteOnly));
    proc.write("<nfeProc/>");
    proc.close();
    dialogs.answers.push_back(QStringList{proc.fileName()});
    main->btnFerramentas->click();
    main->btnEnviarNFCe->click();
    settle();
    EXPECT_EQ(dialogs.fileDirs, QStringList{dataPath("NFCe/Autorizadas")});
    EXPECT_EQ(dialogs.lastText(), "Arquivo enviado com sucesso!");
    ASSERT_EQ(server.messages().size(), 1);
}

TEST_F(MaintenanceScreensTest, AccountantAddressEmbeddedSavesOnlyOnSalvar)
{
    main->btnConfiguracoes->click();
    main->btnEmailContador->click();
    auto* w = qobject_cast<TF_cadastra_email_contabilidade*>(screens.instance("F_cadastra_email_contabilidade"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(main->panelCentral->isVisible());
    w->cxDBTextEdit1->setText("nao.salvo@contabil.test");
    w->btnFechar->click();
    settle();
    EXPECT_TRUE(db->scalar("SELECT IFNULL(emp_email_contador, '') FROM empresa").toString().isEmpty());
    EXPECT_FALSE(main->panelCentral->isVisible());

    main->btnEmailContador->click();
    w = qobject_cast<TF_cadastra_email_contabilidade*>(screens.instance("F_cadastra_email_contabilidade"));
    ASSERT_NE(w, nullptr);
    w->cxDBTextEdit1->setText("contador@contabil.test");
    w->SpeedButton1->click();
    settle();
    EXPECT_EQ(db->scalar("SELECT emp_email_contador FROM empresa").toString(), "contador@contabil.test");
    EXPECT_EQ(screens.instance("F_cadastra_email_contabilidade"), nullptr);
}

} // namespace
} // namespace mercalo::test
