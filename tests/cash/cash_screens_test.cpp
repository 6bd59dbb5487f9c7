/*
 * Drives the cash screens as a user would, with typed text, clicks, menu actions and keys, then
 * checks the dialogs shown, the rows in caixa and movimento, and the figures on screen. The
 * fixture fixes the clock, creates one company and one operator, and registers the screens. Tests
 * either open sessions through the screens or put them in place with CashRegister, then act and
 * compare. Several depend on windows closing and F_caixa reading its figures again, so settle()
 * runs between a saving click and those checks. The summary tests go one step further and read the
 * text of an exported PDF.
 */
#include "cash/cash_session.h"
#include "cash/conf_gaveta.h"
#include "cash/ui/cash_check.h"
#include "cash/ui/cash_summary.h"
#include "cash/ui/cash_tools.h"
#include "cash/ui/screens.h"
#include "cash_test_helpers.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"
#include "support/db_fixture.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace mercalo;
using test::addOperator;
using test::addSale;
using test::pdfText;

namespace {

// Gives each test a company, a logged-in operator and the registered cash screens, plus helpers
// that find widgets by screen and object name.
class CashScreensTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        // Later checks rely on this moment: 08:30 is expected as the opening time and 15/03/2024
        // as the closing date and on the printed summary.
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(8, 30, 0)));
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista')");
        op = addOperator(*db, "Ana Caixa", 1);
        session.COD_USUARIO = op;
        session.COD_EMPRESA = 1;
        // Read back after the insert above, so the session holds the company row, whose name the
        // summary prints.
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        hostScreens(true)->resize(1100, 720);
        registerCashScreens(*ctx);
        host->show();
    }
    void TearDown() override
    {
        // Previews are top-level windows that the tests leave open. Without this, one could
        // outlive its test and be picked up by findPreview() in the next.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<print::ReportPreview*>(w))
                delete w;
        test::ScreenFixture::TearDown();
    }
    // Gives nullptr when the screen is not open or has no such widget of type T. Many callers use
    // the result directly, so the screen must be open at that point.
    template <class T> T* child(const QString& screen, const QString& name)
    {
        QWidget* w = screens.instance(screen);
        return w ? w->findChild<T*>(name) : nullptr;
    }
    QString text(const QString& screen, const QString& name)
    {
        auto* e = child<QLineEdit>(screen, name);
        // A marker text instead of a crash: the comparison then fails and names the missing box.
        return e ? e->text() : "<missing " + name + ">";
    }
    // Looks for the action on F_caixa, so that screen must be open. A failed ASSERT leaves this
    // helper but not the calling test.
    void trigger(const QString& action)
    {
        QWidget* w = screens.instance("F_caixa");
        ASSERT_TRUE(w);
        auto* a = w->findChild<QAction*>(action);
        ASSERT_TRUE(a) << action.toStdString();
        a->trigger();
    }
    // Fills in and saves a supply or withdrawal. Both windows share the names edt_obs and
    // btn_abreCaixa, so just the screen and its value box differ. Whether the window is still
    // there afterwards tells the caller if the save was accepted.
    void gravar(const QString& screen, const QString& valueBox, const QString& value, const QString& obs)
    {
        ASSERT_TRUE(screens.instance(screen)) << screen.toStdString();
        child<QLineEdit>(screen, valueBox)->setText(value);
        child<QLineEdit>(screen, "edt_obs")->setText(obs);
        child<QPushButton>(screen, "btn_abreCaixa")->click();
        settle();
    }
    void shot(QWidget* w, const QString& name)
    {
        // Pictures are written when this variable names a folder; otherwise the call does nothing,
        // so the tests do not depend on it.
        const QString dir = qEnvironmentVariable("MERCALO_SHOTS_DIR");
        if (!dir.isEmpty() && w)
            w->grab().save(QDir(dir).filePath("cash-" + name + ".png"));
    }
    // Returns the first visible preview, or nullptr when no summary came up, which the
    // missing-template test relies on.
    print::ReportPreview* findPreview()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<print::ReportPreview*>(w); p && p->isVisible())
                return p;
        return nullptr;
    }
    QVariant scalar(const QString& sql, const QVariantMap& p = {}) { return db->scalar(sql, p); }

    // Id of the operator made in SetUp(), who is also the logged-in user.
    int op = 0;
};

TEST_F(CashScreensTest, CheckWithoutSessionOffersTheOpeningScreenAndContinuesAfterSaving)
{
    int continued = 0;
    // The callback stands for the work that was waiting for an open cash session. It must not run
    // while the opening window is up, and must run once after the save.
    CaixaVerifica(*ctx, [&] { ++continued; });
    EXPECT_EQ(dialogs.texts(), QStringList({"Seu caixa não foi aberto na data de hoje, precisa iniciar o caixa."}));
    EXPECT_FALSE(cash.CAIXA_ABERTO);
    EXPECT_EQ(continued, 0);
    QWidget* w = screens.instance("F_abrir_caixa");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Abrir Caixa");
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QLabel>("F_abrir_caixa", "lb_caixa")->text(), "Seu caixa não foi aberto");
    shot(w, "abrir");

    // A second check while the window is up does not open another one.
    CaixaVerifica(*ctx);
    // The same pointer means the window already open was kept, so its typed text and its waiting
    // callback are not replaced.
    EXPECT_EQ(screens.instance("F_abrir_caixa"), w);

    dialogs.clear();
    child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click(); // float left empty
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList({"Caixa aberto com sucesso"}));
    EXPECT_TRUE(cash.CAIXA_ABERTO);
    EXPECT_EQ(continued, 1);
    // The window closes itself after a successful save, and the single row counted next shows that
    // one click opened one session.
    EXPECT_FALSE(screens.instance("F_abrir_caixa"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM caixa").toInt(), 1);
    EXPECT_EQ(scalar("SELECT caixa_inicial FROM caixa").toDouble(), 0.0);
    EXPECT_EQ(scalar("SELECT caixa_usuario FROM caixa").toInt(), op);
    // The opening time comes from the fixture's clock, not from the system time.
    EXPECT_EQ(scalar("SELECT caixa_hora_abre FROM caixa").toTime(), QTime(8, 30));
}

TEST_F(CashScreensTest, TypedFloatIsRecordedAndBadTextIsRefused)
{
    CaixaVerifica(*ctx);
    auto* edit = child<QLineEdit>("F_abrir_caixa", "txt_caixaInicial");
    ASSERT_TRUE(edit);
    edit->setText("12,3x");
    dialogs.clear();
    child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // A trailing letter makes the whole text invalid; the value is not cut down to 12,3 and no row
    // is written.
    EXPECT_TRUE(dialogs.lastText().startsWith("Valor inválido"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM caixa").toInt(), 0);
    // The refused window stays open, so the same edit box is used again. The dot groups thousands
    // and the comma marks decimals, which gives 1234.56.
    edit->setText("1.234,56");
    child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
    settle();
    EXPECT_EQ(scalar("SELECT caixa_inicial FROM caixa").toDouble(), 1234.56);
}

TEST_F(CashScreensTest, FloatTypedWithThousandsDotKeepsTwoDecimals)
{
    struct Case {
        const char* typed;
        double stored;
        const char* shown;
    };
    // "1.500" is fifteen hundred, not one and a half, because the dot groups thousands. "12,345"
    // has three decimals and is rounded to 12.35, both in the box and in the table.
    const Case cases[] = {{"1.500", 1500, "1.500,00"}, {"12,345", 12.35, "12,35"}};
    for (const Case& c : cases) {
        // Removes the session of the previous round, so the check offers the opening window again
        // and the SELECT below finds a single row.
        db->exec("DELETE FROM caixa");
        CaixaVerifica(*ctx);
        auto* edit = child<QLineEdit>("F_abrir_caixa", "txt_caixaInicial");
        ASSERT_TRUE(edit);
        edit->setText(c.typed);
        // setText() does not emit editingFinished, so it is emitted by hand to run the
        // reformatting that leaving the box would cause.
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), c.shown);
        child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
        settle();
        EXPECT_DOUBLE_EQ(scalar("SELECT caixa_inicial FROM caixa").toDouble(), c.stored) << c.typed;
    }
}

TEST_F(CashScreensTest, NegativeOrHugeFloatIsRefusedAndZeroOpens)
{
    CaixaVerifica(*ctx);
    auto* edit = child<QLineEdit>("F_abrir_caixa", "txt_caixaInicial");
    ASSERT_TRUE(edit);
    const struct {
        QString typed, message;
    } refused[] = {
        {"-5", "O valor inicial não pode ser negativo."},
        {"99999999999", "Valor acima do limite permitido (R$ 9.999.999.999,99)."},
    };
    for (const auto& c : refused) {
        edit->setText(c.typed);
        dialogs.clear();
        child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.typed.toStdString();
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM caixa").toInt(), 0);
        EXPECT_TRUE(screens.instance("F_abrir_caixa"));
    }
    // Zero is the lower edge: refused for supplies and withdrawals, but accepted as an opening
    // float.
    edit->setText("0");
    child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
    settle();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM caixa WHERE caixa_inicial = 0").toInt(), 1);
    EXPECT_TRUE(cash.CAIXA_ABERTO);
}

TEST_F(CashScreensTest, WithdrawalsAreCheckedAgainstTheRangeAndTheDrawer)
{
    CashRegister reg(*dm);
    // The float of 100 with no sales puts R$ 100,00 in the drawer, the amount the withdrawals
    // below are measured against.
    const int id = reg.abrir(op, clock.now(), 100);
    const struct {
        QString screen, box, typed, message;
    } refused[] = {
        {"F_sangria", "txt_sangria", "-30", "Digite um valor maior que zero."},
        {"F_sangria", "txt_sangria", "99999999999", "Valor acima do limite permitido (R$ 9.999.999.999,99)."},
        {"F_carga", "txt_carga", "-30", "Digite um valor maior que zero."},
        {"F_carga", "txt_carga", "0", "Digite um valor maior que zero."},
    };
    for (const auto& c : refused) {
        // A refused value leaves its window open, so each screen is opened for its first case and
        // reused for the next.
        if (!screens.instance(c.screen)) {
            ASSERT_TRUE(c.screen == "F_carga" ? openCargaCaixa(*ctx) : openSangriaCaixa(*ctx));
        }
        dialogs.clear();
        // Answers yes by default, so a question asked by mistake would go on to record something
        // and also show up in the counts after the loop.
        dialogs.defaultAnswer = true;
        gravar(c.screen, c.box, c.typed, "x");
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.typed.toStdString();
        // The range check comes before the drawer question: the huge withdrawal is also above R$
        // 100,00, yet it is refused without asking.
        EXPECT_TRUE(dialogs.questions.isEmpty());
        EXPECT_TRUE(screens.instance(c.screen));
    }
    dialogs.defaultAnswer = false;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM movimento").toInt(), 0);
    // COALESCE turns a column that is still NULL into 0, so one NULL does not blank out the sum.
    EXPECT_EQ(scalar("SELECT COALESCE(caixa_sangria, 0) + COALESCE(caixa_carga, 0) FROM caixa").toDouble(), 0.0);

    // Above the R$ 100,00 in the drawer: asked, and "no" records nothing.
    dialogs.clear();
    dialogs.answers.push_back(false);
    gravar("F_sangria", "txt_sangria", "150", "banco");
    EXPECT_EQ(
        dialogs.questions,
        QStringList{"O valor da sangria (R$ 150,00) é maior que o dinheiro em caixa (R$ 100,00). Deseja continuar?"});
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM movimento").toInt(), 0);
    // Answering no keeps the window open, and the next withdrawal is typed into it.
    ASSERT_TRUE(screens.instance("F_sangria"));

    // Up to the drawer's amount: no question.
    dialogs.clear();
    // Exactly the drawer's amount is allowed without asking; the question is for amounts above it.
    gravar("F_sangria", "txt_sangria", "100", "banco");
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{"Valor incluído com sucesso"});

    // Empty drawer now; "yes" records it.
    ASSERT_TRUE(openSangriaCaixa(*ctx));
    dialogs.clear();
    dialogs.answers.push_back(true);
    // The drawer is at 100 - 100 = 0, so even 0,50 is above it. After the yes, the session's
    // withdrawals add up to 100 + 0.50 = 100.50.
    gravar("F_sangria", "txt_sangria", "0,50", "troco");
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(scalar("SELECT caixa_sangria FROM caixa WHERE caixa_id = :i", {{"i", id}}).toDouble(), 100.5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM movimento").toInt(), 2);
}

TEST_F(CashScreensTest, ClosedSessionOfTodayPassesTheCheck)
{
    CashRegister reg(*dm);
    const int id = reg.abrir(op, clock.now(), 10);
    // The check asks whether there is a session for today, not whether it is still open, so a
    // closed one also lets the callback run at once without a message.
    reg.fechar(id, clock.now());
    int continued = 0;
    CaixaVerifica(*ctx, [&] { ++continued; });
    EXPECT_TRUE(cash.CAIXA_ABERTO);
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(screens.instance("F_abrir_caixa"));
}

TEST_F(CashScreensTest, OpeningScreenShownWhileOpenIsReadOnly)
{
    // The flag is set by hand and no session row exists, so the disabled boxes follow from
    // CAIXA_ABERTO alone.
    cash.CAIXA_ABERTO = true;
    screens.open("F_abrir_caixa");
    EXPECT_EQ(child<QLabel>("F_abrir_caixa", "lb_caixa")->text(), "Seu caixa está aberto");
    EXPECT_FALSE(child<QLineEdit>("F_abrir_caixa", "txt_caixaInicial")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->isEnabled());
}

TEST_F(CashScreensTest, CashScreenShowsTheDayAndRecordsSupplyAndWithdrawal)
{
    const QDate today = clock.today();
    // After the "SIM" mark come cash, debit, credit, Pix and store credit, as the boxes checked
    // below show.
    addSale(*db, {op, today, "SIM", 100.5, 20, 30.25, 15, 40});
    addSale(*db, {op, today, "SIM", 9.5, 0, 0, 0, 0});
    // A sale marked "NÃO" must stay out of the totals; its 999 would stand out in the cash figure.
    addSale(*db, {op, today, "NÃO", 999, 0, 0, 0, 0});
    CashRegister reg(*dm);
    const int id = reg.abrir(op, clock.now(), 50);

    QWidget* w = screens.open("F_caixa");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), host.get());
    EXPECT_TRUE(dialogs.messages.empty());
    // 100.50 + 9.50 from the two counted sales.
    EXPECT_EQ(text("F_caixa", "edtDinheiro"), "R$ 110,00");
    EXPECT_EQ(text("F_caixa", "edtDebito"), "R$ 20,00");
    EXPECT_EQ(text("F_caixa", "edtCredito"), "R$ 30,25");
    EXPECT_EQ(text("F_caixa", "edtPix"), "R$ 15,00");
    EXPECT_EQ(text("F_caixa", "edtCrediario"), "R$ 40,00");
    // The day's total covers all five payment forms: 110 + 20 + 30.25 + 15 + 40 = 215.25. The
    // float is not a sale and is left out.
    EXPECT_EQ(text("F_caixa", "txt_caixaHoje"), "R$ 215,25");
    // The drawer holds the float and the cash sales, 50 + 110 = 160. Card, Pix and store-credit
    // sales do not add to it.
    EXPECT_EQ(text("F_caixa", "txt_dinheiro_caixa"), "R$ 160,00");
    EXPECT_EQ(child<QDateEdit>("F_caixa", "edtData_Caixa")->date(), today);

    trigger("mnuCarga");
    ASSERT_TRUE(screens.instance("F_carga"));
    EXPECT_EQ(screens.instance("F_carga")->windowTitle(), "Carga");
    EXPECT_EQ(child<QLabel>("F_carga", "lb_caixa")->text(), "Operador: Ana Caixa");
    dialogs.clear();
    gravar("F_carga", "txt_carga", "25,00", "moedas");
    EXPECT_EQ(dialogs.texts(), QStringList({"Valor incluído com sucesso"}));
    EXPECT_FALSE(screens.instance("F_carga"));

    trigger("mnuSangria");
    shot(screens.instance("F_sangria"), "sangria");
    gravar("F_sangria", "txt_sangria", "60", "deposito banco");

    EXPECT_EQ(scalar("SELECT caixa_carga FROM caixa WHERE caixa_id = :i", {{"i", id}}).toDouble(), 25.0);
    EXPECT_EQ(scalar("SELECT caixa_sangria FROM caixa WHERE caixa_id = :i", {{"i", id}}).toDouble(), 60.0);
    // The screen re-reads after each window closes.
    EXPECT_EQ(text("F_caixa", "edtCarga"), "R$ 25,00");
    EXPECT_EQ(text("F_caixa", "edtSangria"), "R$ 60,00");
    // The supply is added and the withdrawal taken off: 160 + 25 - 60 = 125.
    EXPECT_EQ(text("F_caixa", "txt_dinheiro_caixa"), "R$ 125,00");
    auto* movs = child<QTableView>("F_caixa", "DBGrid1");
    ASSERT_EQ(movs->model()->rowCount(), 2);
    // Rows follow the order of recording, and the stored note carries the kind of movement in
    // front of the typed text.
    EXPECT_EQ(movs->model()->index(0, 2).data().toString(), "CARGA - moedas");
    EXPECT_EQ(movs->model()->index(1, 2).data().toString(), "SANGRIA - deposito banco");
    EXPECT_EQ(movs->model()->index(1, 3).data().toString(), "60,00");
    host->resize(1100, 720);
    shot(host.get(), "caixa");
}

TEST_F(CashScreensTest, AllUsersThenSupplyOnAnotherOperatorsSessionNamesTheRecorder)
{
    const int beto = addOperator(*db, "Beto Balcão", 1);
    // This operator belongs to company 2, so his session must not appear even when all users are
    // listed.
    const int foreign = addOperator(*db, "Outra Loja", 2);
    CashRegister reg(*dm);
    const int mine = reg.abrir(op, clock.now(), 10);
    const int his = reg.abrir(beto, clock.now(), 20);
    reg.abrir(foreign, clock.now(), 30);

    screens.open("F_caixa");
    auto* sessions = child<QTableView>("F_caixa", "cxGrid1");
    // The screen starts with the logged-in operator's own sessions, although three were opened
    // today.
    ASSERT_EQ(sessions->model()->rowCount(), 1);
    trigger("mnuTodosUsuarios");
    ASSERT_EQ(sessions->model()->rowCount(), 2);
    EXPECT_EQ(sessions->model()->index(1, 0).data().toString(), "Beto Balcão");
    EXPECT_EQ(text("F_caixa", "edtInicial"), "R$ 20,00"); // the last row is current

    // Click the first row, then the second: the figures follow the click.
    auto clickRow = [&](int row) {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the table itself.
        const QRect r = sessions->visualRect(sessions->model()->index(row, 0));
        QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {}, r.center());
    };
    clickRow(0);
    EXPECT_EQ(text("F_caixa", "edtInicial"), "R$ 10,00");
    clickRow(1);
    EXPECT_EQ(text("F_caixa", "edtInicial"), "R$ 20,00");

    trigger("mnuCarga");
    // The window takes its operator from the selected row, which is Beto's after the last click.
    EXPECT_EQ(child<QLabel>("F_carga", "lb_caixa")->text(), "Operador: Beto Balcão");
    gravar("F_carga", "txt_carga", "5", "troco");
    EXPECT_EQ(scalar("SELECT caixa_carga FROM caixa WHERE caixa_id = :i", {{"i", his}}).toDouble(), 5.0);
    EXPECT_EQ(scalar("SELECT caixa_carga FROM caixa WHERE caixa_id = :i", {{"i", mine}}).toDouble(), 0.0);
    // The movement keeps both sides: the session it belongs to is Beto's, the user who recorded it
    // is the one logged in.
    EXPECT_EQ(scalar("SELECT mov_usuario FROM movimento").toInt(), op);
    EXPECT_EQ(scalar("SELECT mov_caixa FROM movimento").toInt(), his);

    // Listing all days goes back to the logged-in operator's sessions, so Beto's row disappears
    // again.
    trigger("mnuTodosDias");
    EXPECT_EQ(sessions->model()->rowCount(), 1);
    EXPECT_EQ(sessions->model()->index(0, 0).data().toString(), "Ana Caixa");
}

TEST_F(CashScreensTest, ClosingReopeningAndTheClosedSessionMessages)
{
    CashRegister reg(*dm);
    const int id = reg.abrir(op, clock.now(), 10);
    screens.open("F_caixa");
    EXPECT_TRUE(cash.CAIXA_ABERTO);
    // Moves the clock on to 18:00, so the closing time can be told apart from the opening at
    // 08:30.
    clock.set(QDateTime(clock.today(), QTime(18, 0)));
    dialogs.clear();
    trigger("mnuFecharCaixa");
    EXPECT_EQ(dialogs.texts(), QStringList({"Caixa fechado com sucesso"}));
    EXPECT_FALSE(cash.CAIXA_ABERTO);
    EXPECT_EQ(scalar("SELECT caixa_hora_fecha FROM caixa WHERE caixa_id = :i", {{"i", id}}).toTime(), QTime(18, 0));
    EXPECT_EQ(child<QTableView>("F_caixa", "cxGrid1")->model()->index(0, 3).data().toString(), "15/03/2024");

    // Closing again, supplying and withdrawing must each be turned down with the same message
    // while the session is closed, without opening a window.
    for (const char* action : {"mnuFecharCaixa", "mnuCarga", "mnuSangria"}) {
        dialogs.clear();
        trigger(action);
        EXPECT_EQ(dialogs.texts(), QStringList({"Este caixa ja está fechado"})) << action;
    }
    EXPECT_FALSE(screens.instance("F_carga"));
    EXPECT_FALSE(screens.instance("F_sangria"));

    dialogs.clear();
    trigger("mnuReabrirCaixa");
    EXPECT_EQ(dialogs.texts(), QStringList({"Caixa reaberto com sucesso!"}));
    EXPECT_TRUE(scalar("SELECT caixa_data_fecha FROM caixa WHERE caixa_id = :i", {{"i", id}}).isNull());
    // Reopening clears the closing date in the row but leaves the flag false. The supply window
    // still opens, so it goes by the session row and not by CAIXA_ABERTO.
    EXPECT_FALSE(cash.CAIXA_ABERTO);
    trigger("mnuCarga");
    EXPECT_TRUE(screens.instance("F_carga"));
}

TEST_F(CashScreensTest, CashScreenWithoutSessionOffersOpeningAndShowsItAfterwards)
{
    screens.open("F_caixa");
    EXPECT_EQ(dialogs.texts(), QStringList({"Seu caixa não foi aberto na data de hoje, precisa iniciar o caixa."}));
    ASSERT_TRUE(screens.instance("F_abrir_caixa"));
    // The cash screen stays up behind the opening window, with an empty grid and zero in the
    // drawer.
    EXPECT_EQ(child<QTableView>("F_caixa", "cxGrid1")->model()->rowCount(), 0);
    EXPECT_EQ(text("F_caixa", "txt_dinheiro_caixa"), "R$ 0,00");
    child<QLineEdit>("F_abrir_caixa", "txt_caixaInicial")->setText("80");
    child<QPushButton>("F_abrir_caixa", "btn_abreCaixa")->click();
    settle();
    // Saving the float makes the cash screen read again by itself: the new session appears and the
    // drawer shows the 80.
    EXPECT_EQ(child<QTableView>("F_caixa", "cxGrid1")->model()->rowCount(), 1);
    EXPECT_EQ(text("F_caixa", "txt_dinheiro_caixa"), "R$ 80,00");
}

TEST_F(CashScreensTest, EscAndCloseButtonCloseTheScreenAndHideThePanel)
{
    CashRegister(*dm).abrir(op, clock.now(), 0);
    // The first round uses the button and the second the Esc key; both must close the screen and
    // hide the host panel.
    for (bool useKey : {false, true}) {
        QWidget* w = screens.open("F_caixa");
        ASSERT_TRUE(w);
        EXPECT_TRUE(host->isVisible());
        if (useKey)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            child<QPushButton>("F_caixa", "btnFechar")->click();
        settle();
        EXPECT_FALSE(screens.instance("F_caixa"));
        EXPECT_FALSE(host->isVisible());
        // Closing the screen hid the host, so it is shown again for the next round.
        host->show();
    }
}

TEST_F(CashScreensTest, MainWindowToolsNeedASessionOfTodayAndUseTheFirst)
{
    dialogs.clear();
    // These functions work without F_caixa being open, so they look up today's session themselves
    // and return false when there is none.
    EXPECT_FALSE(openCargaCaixa(*ctx));
    EXPECT_FALSE(openSangriaCaixa(*ctx));
    EXPECT_EQ(dialogs.texts(), QStringList({"Este caixa não está Aberto", "Este caixa não está Aberto"}));
    EXPECT_TRUE(screens.openScreens().isEmpty());

    CashRegister reg(*dm);
    const int first = reg.abrir(op, clock.now(), 0);
    // A second session a minute later makes the choice visible: the movement must go to the
    // earlier one.
    reg.abrir(op, clock.now().addSecs(60), 0);
    ASSERT_TRUE(openSangriaCaixa(*ctx));
    dialogs.answers.push_back(true); // more than the empty drawer holds
    gravar("F_sangria", "txt_sangria", "7,5", "lanche");
    EXPECT_EQ(scalar("SELECT mov_caixa FROM movimento").toInt(), first);
    EXPECT_EQ(scalar("SELECT mov_obs FROM movimento").toString(), "SANGRIA - lanche");
    EXPECT_EQ(scalar("SELECT caixa_sangria FROM caixa WHERE caixa_id = :i", {{"i", first}}).toDouble(), 7.5);
}

TEST_F(CashScreensTest, DrawerSettingsSaveOnEveryClose)
{
    const QString ini = QDir(dm->settingsDir()).filePath("ConfGaveta.ini");
    // Starts without a settings file, so the window has to show the defaults.
    QFile::remove(ini);
    QWidget* w = screens.open("F_confGaveta");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Configurar Gaveta");
    auto* cbx = child<QComboBox>("F_confGaveta", "cbxDriver");
    EXPECT_EQ(cbx->currentText(), "ppEscBematech");
    // Twelve models with a pulse plus the text-only ppTexto, the same list the drawer test goes
    // through.
    EXPECT_EQ(cbx->count(), 13);
    EXPECT_EQ(child<QLineEdit>("F_confGaveta", "edtImpressora")->text(), "MP-100S TH");
    shot(w, "confgaveta");
    w->close(); // the window's close box: defaults written
    settle();
    EXPECT_FALSE(screens.instance("F_confGaveta"));
    // Closing by the window's own close box saves as well, so the file exists although nothing was
    // edited.
    ASSERT_TRUE(QFile::exists(ini));
    EXPECT_EQ(ConfGaveta::read(dm->settingsDir()).drive, "ppEscBematech");

    screens.open("F_confGaveta");
    // This text is not in the list. setCurrentText() takes such text just when the combo box is
    // editable, so the check below also proves that free typing works.
    child<QComboBox>("F_confGaveta", "cbxDriver")->setCurrentText("Elgin i9 feito à mão");
    child<QLineEdit>("F_confGaveta", "edtImpressora")->setText("tcp://192.168.0.20:9100");
    child<QPushButton>("F_confGaveta", "BitBtn1")->click();
    settle();
    const ConfGaveta c = ConfGaveta::read(dm->settingsDir());
    EXPECT_EQ(c.drive, "Elgin i9 feito à mão");
    EXPECT_EQ(c.impressora, "tcp://192.168.0.20:9100");
}

TEST_F(CashScreensTest, SummaryPdfShowsTheScreensFigures)
{
    addSale(*db, {op, clock.today(), "SIM", 1234.5, 20, 30.25, 15.1, 40});
    CashRegister reg(*dm);
    const int id = reg.abrir(op, clock.now(), 50);
    // The movements are recorded before the screen opens, so its first reading already includes
    // them.
    reg.registrarMovimento(MovementKind::Carga, id, op, clock.now(), 12.5, "");
    reg.registrarMovimento(MovementKind::Sangria, id, op, clock.now(), 100, "");

    const QString oldCwd = QDir::currentPath();
    // The report template is looked up from the current folder, so the test moves to the resources
    // folder, with the compiled-in path as fallback when the variable is unset.
    QDir::setCurrent(qEnvironmentVariable("MERCALO_SOURCE_DIR", MERCALO_TEST_SOURCE_DIR) + "/resources");
    screens.open("F_caixa");
    trigger("mnuResumoCaixa");
    // Goes back before the first ASSERT, so a failure cannot leave later tests in the wrong
    // folder.
    QDir::setCurrent(oldCwd);
    auto* preview = findPreview();
    ASSERT_TRUE(preview) << dialogs.lastText().toStdString();
    EXPECT_EQ(preview->report().title(), "Resumo do Caixa");
    EXPECT_EQ(preview->report().pageSizeMm(0), QSizeF(80, 150));
    QTemporaryDir out;
    preview->report().exportPdf(out.filePath("resumo.pdf"));
    shot(preview, "resumo");
    const QString pdf = pdfText(out.filePath("resumo.pdf"));
    for (const QString& s : {QString("Mercearia Boa Vista"), QString("Resumo do Caixa"), QString("15/03/2024"),
                             QString("Ana Caixa"), QString("R$ 50,00"), QString("R$ 12,50"), QString("R$ 100,00")})
        EXPECT_TRUE(pdf.contains(s)) << s.toStdString() << "\n" << pdf.toStdString();
    // Compares the PDF with what the boxes show instead of with fixed amounts, so the two cannot
    // drift apart unnoticed.
    for (const char* box : {"edtDinheiro", "edtPix", "edtDebito", "edtCredito", "edtCrediario"})
        EXPECT_TRUE(pdf.contains(text("F_caixa", box))) << box << "\n" << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("Total Vendas: " + text("F_caixa", "txt_caixaHoje"))) << pdf.toStdString();
    // 1234.50 + 20 + 30.25 + 15.10 + 40 = 1339.85; supplies and withdrawals do not count as sales.
    EXPECT_EQ(text("F_caixa", "txt_caixaHoje"), "R$ 1.339,85");
    EXPECT_TRUE(pdf.contains("Dinheiro em Caixa: " + text("F_caixa", "txt_dinheiro_caixa"))) << pdf.toStdString();
}

// R$ 20 taken in cash against a store-credit debt is in the drawer: the cash
// screen and its summary show it.
TEST_F(CashScreensTest, StoreCreditPaymentShowsOnTheScreenAndTheSummary)
{
    CashRegister reg(*dm);
    reg.abrir(op, clock.now(), 50);
    // Two payments on store-credit debts, told apart by the last column: form 1 must be counted as
    // cash and form 7 as Pix.
    db->exec("INSERT INTO crediario_pagamentos (cod_empresa, cliente, valor, usuario, data, hora, saldo, forma) "
             "VALUES (1, 1, 20, :u, :d, '09:00:00', 10, 1), (1, 1, 7.5, :u, :d, '09:05:00', 2.5, 7)",
             {{"u", op}, {"d", clock.today()}});
    screens.open("F_caixa");
    EXPECT_EQ(text("F_caixa", "edtRecDinheiro"), "R$ 20,00");
    EXPECT_EQ(text("F_caixa", "edtRecPix"), "R$ 7,50");
    EXPECT_EQ(text("F_caixa", "txt_recebidoCrediario"), "R$ 27,50");
    // Just the cash payment reaches the drawer: 50 + 20 = 70. The 7.50 by Pix counts in the total
    // received but not here.
    EXPECT_EQ(text("F_caixa", "txt_dinheiro_caixa"), "R$ 70,00");

    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(qEnvironmentVariable("MERCALO_SOURCE_DIR", MERCALO_TEST_SOURCE_DIR) + "/resources");
    trigger("mnuResumoCaixa");
    QDir::setCurrent(oldCwd);
    auto* preview = findPreview();
    ASSERT_TRUE(preview) << dialogs.lastText().toStdString();
    QTemporaryDir out;
    preview->report().exportPdf(out.filePath("resumo.pdf"));
    const QString pdf = pdfText(out.filePath("resumo.pdf"));
    for (const QString& s : {QString("Recebimentos Crediário"), QString("R$ 20,00"), QString("R$ 7,50"),
                             QString("Total Recebido: R$ 27,50"), QString("Dinheiro em Caixa: R$ 70,00")})
        EXPECT_TRUE(pdf.contains(s)) << s.toStdString() << "\n" << pdf.toStdString();
}

TEST_F(CashScreensTest, SummaryWithoutTemplateSaysWhichFileIsMissing)
{
    CashRegister(*dm).abrir(op, clock.now(), 0);
    QTemporaryDir empty;
    const QString oldCwd = QDir::currentPath();
    // An empty folder means the template cannot be found, which has to end in a message naming the
    // file and not in an empty preview.
    QDir::setCurrent(empty.path());
    screens.open("F_caixa");
    dialogs.clear();
    trigger("mnuResumoCaixa");
    QDir::setCurrent(oldCwd);
    EXPECT_FALSE(findPreview());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("RelCaixa.fr3")) << dialogs.lastText().toStdString();
}

} // namespace

namespace {

TEST_F(CashScreensTest, FailedRecordingShowsTheDatabaseTextAndKeepsTheWindow)
{
    CashRegister reg(*dm);
    const int id = reg.abrir(op, clock.now(), 0);
    ASSERT_TRUE(openCargaCaixa(*ctx));
    child<QLineEdit>("F_carga", "txt_carga")->setText("dez");
    dialogs.clear();
    child<QPushButton>("F_carga", "btn_abreCaixa")->click();
    EXPECT_TRUE(dialogs.lastText().startsWith("Valor inválido"));

    // Without the table the insert fails, which forces a database error after the typed value has
    // passed its checks.
    db->exec("DROP TABLE movimento");
    dialogs.clear();
    gravar("F_carga", "txt_carga", "10", "x");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("movimento")) << dialogs.lastText().toStdString();
    // The window stays open, so the typed value and note are not lost after a failure.
    EXPECT_TRUE(screens.instance("F_carga"));
    // The session's total must not move when the movement could not be stored, otherwise the two
    // would disagree.
    EXPECT_EQ(scalar("SELECT caixa_carga FROM caixa WHERE caixa_id = :i", {{"i", id}}).toDouble(), 0.0);
}

TEST_F(CashScreensTest, TheArrowKeysChooseTheSessionTheFiguresShow)
{
    const int beto = addOperator(*db, "Beto Balcão", 1);
    CashRegister reg(*dm);
    reg.abrir(op, clock.now(), 10);
    reg.abrir(beto, clock.now(), 20);
    screens.open("F_caixa");
    auto* sessions = child<QTableView>("F_caixa", "cxGrid1");
    trigger("mnuTodosUsuarios");
    ASSERT_EQ(sessions->model()->rowCount(), 2);
    // The last row is current after listing all users, so the first key pressed has to be one that
    // moves up.
    ASSERT_EQ(text("F_caixa", "edtInicial"), "R$ 20,00");
    sessions->setFocus();
    const struct {
        Qt::Key key;
        const char* inicial;
    } steps[] = {{Qt::Key_Up, "R$ 10,00"}, {Qt::Key_Down, "R$ 20,00"}, {Qt::Key_PageUp, "R$ 10,00"}};
    for (const auto& s : steps) {
        QTest::keyClick(sessions, s.key);
        EXPECT_EQ(text("F_caixa", "edtInicial"), s.inicial) << s.key;
    }
}

} // namespace
