// The first-start dialog that writes ConfBanco.ini, against the private server.
#include "app/ui/connection_dialog.h"
#include "data/conf_banco.h"
#include "data/dm.h"
#include "platform/clock.h"
#include "support/db_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace mercalo::test {
namespace {

// Each test gets its own database and a dialog that is already shown, aimed at a folder the
// fixture has not created. Members are destroyed in reverse order, so the window goes first, while
// the scripted dialogs and the database object it was tested with still exist.
class ConnectionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        // QTemporaryDir creates only `home`; neither `nova` nor `estacao` exists yet, so saving
        // has to create both levels.
        dir = home.filePath("nova/estacao");
        w = std::make_unique<ConnectionDialog>(dialogs, dir);
        w->show();
    }

    void fill(const QString& server, const QString& port, const QString& database, const QString& user,
              const QString& password)
    {
        w->edtServidor->setText(server);
        w->edtPorta->setText(port);
        w->edtBanco->setText(database);
        w->edtUsuario->setText(user);
        w->edtSenha->setText(password);
    }
    // The settings of the live test server, with the port turned into text as a user would type
    // it.
    void fillRight() { fill(s().host, QString::number(s().port), db->name(), s().user, s().password); }
    const ServerParams& s() const { return db->server(); }
    QString file() const { return dir + "/ConfBanco.ini"; }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    ScriptedDialogs dialogs;
    std::unique_ptr<TestDatabase> db;
    QTemporaryDir home;
    QString dir;
    std::unique_ptr<ConnectionDialog> w;
};

TEST_F(ConnectionDialogTest, WrongPasswordShowsTheServersRefusalAndWritesNothing)
{
    // The suffix makes the password differ from the right one whatever that is, and gives the
    // check on the message below a distinct text to look for.
    fill(s().host, QString::number(s().port), db->name(), s().user, s().password + "-errada");
    // Saving has to try the connection just as testing does. Clearing the dialogs on each pass
    // ties the single expected message to this click.
    for (QPushButton* b : {w->btnTestar, w->btnGravar}) {
        dialogs.clear();
        click(b);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
        EXPECT_TRUE(dialogs.lastText().startsWith("Não foi possível conectar ao banco de dados em "))
            << dialogs.lastText().toStdString();
        // "Access denied" is the MySQL server's own wording, so finding it shows that the attempt
        // reached the server and its reason was passed on.
        EXPECT_TRUE(dialogs.lastText().contains("Access denied")) << dialogs.lastText().toStdString();
        // The message may name the server, but must not repeat the password that was typed.
        EXPECT_FALSE(dialogs.lastText().contains(s().password + "-errada"));
    }
    EXPECT_FALSE(QFile::exists(file()));
    // The window stays open so that the user can correct the fields and try again.
    EXPECT_TRUE(w->isVisible());
    EXPECT_NE(w->result(), QDialog::Accepted);
}

TEST_F(ConnectionDialogTest, RightSettingsAreWrittenProtectedAndOpenTheDatabase)
{
    fillRight();
    click(w->btnTestar);
    EXPECT_EQ(dialogs.texts(), QStringList{"Conexão realizada com sucesso."});
    EXPECT_FALSE(QFile::exists(file())) << "testing writes nothing";

    dialogs.clear();
    click(w->btnGravar);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());

    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The closing \r ends the value, so only a line holding exactly the plain password matches,
    // not a longer value that begins with the same characters.
    EXPECT_FALSE(text.contains("Password=" + s().password + "\r")) << text.toStdString();
    EXPECT_TRUE(text.contains("Password=enc:")) << text.toStdString();

    // Reading the file back through the loader checks the whole round trip, with the stored
    // password turned back into the typed one.
    const ConfBanco conf = ConfBanco::load(dir);
    ASSERT_TRUE(conf.problem.isEmpty()) << conf.problem.toStdString();
    // The dialog has one set of fields, yet both links must come out filled from it.
    for (const DbLink* l : {&conf.conexao, &conf.cloud}) {
        EXPECT_TRUE(l->problem.isEmpty()) << l->problem.toStdString();
        EXPECT_EQ(l->server, s().host);
        EXPECT_EQ(l->port, s().port);
        EXPECT_EQ(l->database, db->name());
        EXPECT_EQ(l->user, s().user);
        EXPECT_EQ(l->password, s().password);
    }
    EXPECT_FALSE(conf.cloud.useSsl);

    // The data module opens both connections from the written file.
    FixedClock clock;
    // The data module is given only the folder, so its connection settings have to come from the
    // file just written.
    Dm dm(dialogs, clock, dir, "conexao_dialogo");
    EXPECT_EQ(dm.first("SELECT DATABASE()").value(0).toString(), db->name());
    QSqlQuery q = dm.execCloud("SELECT DATABASE()");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), db->name());
    dm.disconnect();
}

// Each case spoils one field and leaves the others right. The Warning kind sets these refusals
// apart from a failed connection, which is an Error.
TEST_F(ConnectionDialogTest, IncompleteOrBadFieldsAreRefusedBeforeAnyTrial)
{
    struct Case {
        QString server, port, database, user, message;
    };
    const QString n = db->name();
    const QString u = s().user;
    const QString port = QString::number(s().port);
    const QString badPort = "Porta inválida: informe um número de 1 a 65535.";
    // Fields of spaces count as empty. For the port, 0 and 65536 lie just outside 1 to 65535,
    // "33o6" hides a letter, and "+3306" would pass a plain range check once converted, so the
    // sign itself must be refused.
    const std::vector<Case> cases = {
        {"  ", port, n, u, "Informe o servidor."},
        {s().host, "", n, u, badPort},
        {s().host, "33o6", n, u, badPort},
        {s().host, "0", n, u, badPort},
        {s().host, "65536", n, u, badPort},
        {s().host, "-3306", n, u, badPort},
        {s().host, "+3306", n, u, badPort},
        {s().host, port, " ", u, "Informe o banco de dados."},
        {s().host, port, n, "", "Informe o usuário."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(("[" + c.server + "|" + c.port + "|" + c.database + "|" + c.user + "]").toStdString());
        fill(c.server, c.port, c.database, c.user, s().password);
        for (QPushButton* b : {w->btnTestar, w->btnGravar}) {
            dialogs.clear();
            click(b);
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.lastText(), c.message);
            EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        }
        EXPECT_FALSE(QFile::exists(file()));
        EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(ConnectionDialogTest, CancelWritesNothing)
{
    // With valid settings in place, only the cancel can explain the missing file.
    fillRight();
    click(w->btnCancelar);
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ConnectionDialogTest, AFolderThatCannotBeCreatedIsReportedNotAccepted)
{
    // The plain file named `nova` takes the place of the parent folder, so `nova/estacao` cannot
    // be created.
    QFile blocker(home.filePath("nova"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    fillRight();
    click(w->btnGravar);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
    // The settings are right here, so the error must be about writing; the folder in its text
    // tells the user where.
    EXPECT_TRUE(dialogs.lastText().contains(dir)) << dialogs.lastText().toStdString();
    EXPECT_NE(w->result(), QDialog::Accepted);
    EXPECT_TRUE(w->isVisible());
}

} // namespace
} // namespace mercalo::test
