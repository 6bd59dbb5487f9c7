/*
 * Drives the accounts-payable screen through its own widgets against a test database, and checks
 * the messages, the grid, the stored rows and the filed documents that result. A test usually
 * opens the screen, fills the registration form, queues the answers to coming dialogs, clicks a
 * button and calls settle() before reading anything. Answers must be queued before the click,
 * because the prompts are answered while it is handled, in the order they were pushed. Searches
 * are queued rather than run at once, so a grid read without settle() can still show the earlier
 * result. The clock stands at 15 March 2024, which decides whether an instalment counts as VENCIDO
 * or AGUARDANDO.
 */
#include "finance/contas_pagar.h"
#include "finance/ui/contas_pagar_screens.h"
#include "finance/ui/f_contas_pagar.h"
#include "finance/ui/frm_baixar_parcela.h"
#include "platform/ini_file.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/report.h"
#include "print/ui/preview.h"
#include "support/db_fixture.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace mercalo;
using test::pdfText;

namespace {

// The widgets are found by object name and the grid is read by column number, so renaming a widget
// or moving a column in the screen breaks the helpers here.
class ContasPagarScreenTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below work on members inherited from it.
        test::ScreenFixture::SetUp();
        // Expected statuses hang on this date: an instalment due 29 February is overdue, one due
        // 20 March is still waiting. Moving the clock means reworking the dates in the tests.
        clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista')");
        // Supplier 20 belongs to company 2, while the session below works as company 1.
        db->exec("INSERT INTO fornecedores (forn_id, forn_nome, forn_cod_empresa) VALUES "
                 "(10, 'Distribuidora Sul', 1), (11, 'Atacado Norte', 1), (20, 'Forn Alheio', 2)");
        db->exec("INSERT INTO unidade (cod, cod_empresa, nome) VALUES (1, 1, 'Loja'), (2, 1, 'Depósito')");
        db->exec("INSERT INTO centro_custo (cod, cod_empresa, nome) VALUES (1, 1, 'Geral'), (2, 1, 'Frota')");
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        // Reads back the company row inserted above, so it has to follow that insert.
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        ASSERT_TRUE(docs.isValid());
        // The folder carries its trailing slash, as the expected document paths are the folder,
        // "/" and the file name.
        session.DIRETORIO = docs.path() + "/";
        hostScreens(true)->resize(1200, 760);
        registerContasPagarScreens(*ctx);
        host->show();
    }
    void TearDown() override
    {
        // Previews and settlement dialogs are top-level windows, so one left open by a test would
        // otherwise reach into the next. topLevelWidgets() returns a list of its own, which
        // deleting a window does not change under the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<print::ReportPreview*>(w) || qobject_cast<TfrmBaixarParcela*>(w))
                delete w;
        test::ScreenFixture::TearDown();
    }
    TF_contas_pagar* open()
    {
        // The cast gives null if the screen did not open or has another type. Settling here lets
        // the work queued by opening finish before a test touches the widgets.
        auto* w = qobject_cast<TF_contas_pagar*>(screens.open("F_contas_pagar"));
        settle();
        return w;
    }
    template <class T> T* child(const QString& name)
    {
        // The screen is looked up again on each call, so no pointer is kept to one that has been
        // closed. The result is null when the screen is not open or has no child of that name and
        // type.
        QWidget* w = screens.instance("F_contas_pagar");
        return w ? w->findChild<T*>(name) : nullptr;
    }
    void choose(const QString& combo, const QString& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it: the test goes on
        // with the combo unchanged, and later failures may be mere consequences.
        auto* c = child<QComboBox>(combo);
        ASSERT_TRUE(c) << combo.toStdString();
        // As the operator does: focus refills the list, then an item is picked.
        c->setFocus();
        // Refilling by hand makes the list current even if the window is inactive and setFocus()
        // delivers no focus event.
        qobject_cast<IdComboBox*>(c)->refill();
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // it is emitted here for the slots that listen to it.
        emit c->activated(i);
    }
    /// Fills the registration page of a new account.
    void preencher(const QString& total, const QString& qtd, QDate venc, const QString& desc = "Aluguel")
    {
        // The button starts a new account, so it is clicked before any field is set. Total and
        // quantity go in as typed text, which lets the screen's own parsing be tested. Nothing is
        // saved: the caller queues the answers and clicks btn_salvar.
        child<QPushButton>("btn_cadastrar_novo")->click();
        choose("cbUnidade", "Loja");
        choose("cbCentroCusto", "Geral");
        child<QLineEdit>("edtDescricao")->setText(desc);
        choose("cbFornecedores", "Distribuidora Sul");
        child<QLineEdit>("edtValorTotal")->setText(total);
        child<QLineEdit>("edtQtdParcelas")->setText(qtd);
        child<QDateEdit>("dtpDataVencimento")->setDate(venc);
    }
    /// Answers for the two prompts of each instalment.
    void respostas(const QStringList& codes)
    {
        // Pushes two answers for each instalment, so three codes make six answers. An empty code
        // stands for an instalment without a bar code; a list shorter than the number of
        // instalments would leave later prompts without a prepared answer.
        for (const QString& c : codes) {
            dialogs.answers.push_back(QVariant()); // document number: cancelled, takes the proposal
            dialogs.answers.push_back(c);
        }
    }
    void status(const QString& s)
    {
        // The search follows from the change of text, so setting the text already shown starts
        // none; a test that needs a fresh search then has to click btn_pesquisar.
        child<QComboBox>("edt_status")->setCurrentText(s);
        settle();
    }
    QStringList gridColumn(int col)
    {
        // Returns the cell texts from top to bottom. The tests rely on column 1 for the status, 2
        // for the description, 3 for the amount and 8 for the unit.
        QStringList out;
        auto* m = qobject_cast<QStandardItemModel*>(child<QTableView>("cxGrid1")->model());
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->item(r, col)->text();
        return out;
    }
    int count(const QString& sql) { return db->scalar(sql).toInt(); }

    // Each test gets a new fixture object and so a new empty folder, which is removed with its
    // contents when the object is destroyed.
    QTemporaryDir docs;
};

// In "1.500,00" the dot groups thousands and the comma marks the decimals, so the stored total
// must be 1500 and each of the three instalments 500.
TEST_F(ContasPagarScreenTest, CreatesAccountWithPromptsAndBrazilianTotal)
{
    auto* w = open();
    ASSERT_TRUE(w);
    preencher("1.500,00", "3", QDate(2024, 1, 31));
    respostas({"", "", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Conta inserida com sucesso"});
    // Three instalments with two prompts each: the document number first, then the bar code.
    EXPECT_EQ(dialogs.inputs.size(), 6);
    EXPECT_EQ(dialogs.inputs.value(0), "Número do Documento | Documento Parcela:1");
    EXPECT_EQ(dialogs.inputs.value(1), "Digite o código de barras | Código de Barras:");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT conta_valor_total FROM contas_pagar").toDouble(), 1500.0);
    QSqlQuery q = db->exec("SELECT detalhe_n_doc, detalhe_valor_parc, detalhe_data_vence FROM contas_pagar_detalhe "
                           "ORDER BY detalhe_n_parcela");
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + " " + QString::number(q.value(1).toDouble()) + " "
                   + q.value(2).toDate().toString(Qt::ISODate);
    // The numbers 001 to 003 are the proposals taken by cancelling the first prompt. The due dates
    // are counted from the first one: 31 January gives 29 February in a leap year, and the third
    // returns to 31 March, where a month added to 29 February would have given 29 March.
    EXPECT_EQ(got, (QStringList{"001 500 2024-01-31", "002 500 2024-02-29", "003 500 2024-03-31"}));
    EXPECT_EQ(db->scalar("SELECT cod_unidade FROM contas_pagar").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT conta_fornecedor FROM contas_pagar").toInt(), 10);
    // Back on the search page; the overdue ones (31 Jan, 29 Feb) show under "VENCIDO".
    EXPECT_EQ(child<QTabWidget>("pgContas")->currentIndex(), 0);
    // The third instalment, due 31 March, lies after the clock's date and so is absent.
    EXPECT_EQ(gridColumn(1), (QStringList{"VENCIDO", "VENCIDO"}));
}

// Walks through the checks made on saving, one refusal at a time. Each step mends only what the
// step before complained about, so the next check in line is the one that answers; a changed order
// of checks in the screen shows up as a wrong message here.
TEST_F(ContasPagarScreenTest, SaveChecksInOrderAndBadAmountsWriteNothing)
{
    open();
    child<QPushButton>("btn_cadastrar_novo")->click();
    // One attempt to save: what to fill in first, the single message expected, and the object name
    // of the widget that must hold the focus afterwards.
    struct Step {
        std::function<void()> fill;
        const char* message;
        const char* focus;
    };
    // The amount is tried as empty, unreadable and negative, each with its own message, before
    // 80,00 passes and the quantity is tried as empty and unreadable.
    const Step steps[] = {
        {[] {}, "Selecione a unidade", "cbUnidade"},
        {[&] { choose("cbUnidade", "Loja"); }, "Selecione o centro de custo", "cbCentroCusto"},
        {[&] { choose("cbCentroCusto", "Geral"); }, "Digite a descrição", "edtDescricao"},
        {[&] { child<QLineEdit>("edtDescricao")->setText("Luz"); }, "Digite o fornecedor", "cbFornecedores"},
        {[&] { choose("cbFornecedores", "Atacado Norte"); }, "Digite o valor", "edtValorTotal"},
        {[&] { child<QLineEdit>("edtValorTotal")->setText("12a"); }, "Valor inválido: 12a", "edtValorTotal"},
        {[&] { child<QLineEdit>("edtValorTotal")->setText("-5,00"); }, "O valor deve ser maior que zero",
         "edtValorTotal"},
        {[&] {
             child<QLineEdit>("edtValorTotal")->setText("80,00");
             child<QLineEdit>("edtQtdParcelas")->clear();
         },
         "Digite a QTD de parcelas", "edtQtdParcelas"},
        {[&] { child<QLineEdit>("edtQtdParcelas")->setText("dois"); }, "QTD de parcelas inválida: dois",
         "edtQtdParcelas"},
    };
    QWidget* screen = screens.instance("F_contas_pagar");
    // Keyboard focus belongs to the active window, and the loop compares the focused widget.
    screen->activateWindow();
    for (const Step& s : steps) {
        // Without clearing, the messages of earlier steps would still be in the list, which must
        // hold exactly one.
        dialogs.clear();
        s.fill();
        child<QPushButton>("btn_salvar")->click();
        EXPECT_EQ(dialogs.texts(), QStringList{s.message});
        // The fallback text keeps the test from dereferencing null when nothing has the focus, and
        // makes the failure readable.
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("<none>"),
                  QString(s.focus))
            << s.message;
        // A refused save must leave the button usable, or the operator could not correct the field
        // and try again.
        EXPECT_TRUE(child<QPushButton>("btn_salvar")->isEnabled());
    }
    // All these checks come before the instalment prompts, so no input was asked for.
    EXPECT_EQ(dialogs.inputs.size(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 0);
}

// The bar code stored with the first account comes back as the second of three codes in the next
// one, so the refusal falls in the middle of the prompts.
TEST_F(ContasPagarScreenTest, DuplicateBarcodeStopsAndWritesNothing)
{
    open();
    preencher("50,00", "1", QDate(2024, 3, 20));
    respostas({"23793381286000000012345000063307789840000050000"});
    child<QPushButton>("btn_salvar")->click();
    settle();
    ASSERT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 1);
    dialogs.clear();

    preencher("300,00", "3", QDate(2024, 3, 20), "Mercadoria");
    respostas({"111", "23793381286000000012345000063307789840000050000", "333"});
    child<QPushButton>("btn_salvar")->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Já existe uma conta cadastrada com esse código de barras"});
    // Two prompts for instalment 1 and two for instalment 2, where the duplicate is found.
    EXPECT_EQ(dialogs.inputs.size(), 4); // no prompt for the third instalment
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 1);
    // The one row is that of the first account: instalment 1 of the refused account, with the
    // acceptable code 111, was not kept either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 1);
    EXPECT_TRUE(child<QPushButton>("btn_salvar")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>("Gauge1")->isVisible());

    // A 301-character bar code is refused, not cut.
    dialogs.clear();
    // The two answers meant for the third instalment were never asked for. Left in the queue, they
    // would be taken by the next save ahead of its own.
    dialogs.answers.clear();
    respostas({QString(301, '5')});
    // The refused save left the form filled in, so changing the quantity is enough for another
    // attempt. One instalment needs just the two answers queued above.
    child<QLineEdit>("edtQtdParcelas")->setText("1");
    child<QPushButton>("btn_salvar")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"O código de barras tem mais de 300 caracteres"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 1);
}

// Pays 55,00 on an instalment of 50,00, so the 5,00 above its value has to appear as interest in
// the summary. The second half opens the dialog for the same, now paid, instalment.
TEST_F(ContasPagarScreenTest, SettleWithInterestShowsSummary)
{
    auto* w = open();
    preencher("50,00", "1", QDate(2024, 3, 20));
    respostas({""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    // Due 20 March, five days after the clock's date, so the instalment is found as waiting.
    status("AGUARDANDO");
    ASSERT_EQ(gridColumn(3), QStringList{"50,00"});
    // Loads the account of the current grid row into the registration page, from where the
    // settlement dialog is opened.
    w->alterar();
    ASSERT_EQ(child<QTabWidget>("pgContas")->currentIndex(), 1);
    child<QPushButton>("btn_baixar_parcelas")->click();
    TfrmBaixarParcela* dlg = w->dialogoBaixa();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(
        dlg->findChild<QLabel*>("lblTitulo")->text(),
        QString("Baixar parcela 1 de 1 da conta nº %1").arg(db->scalar("SELECT conta_id FROM contas_pagar").toInt()));
    // The proposed payment date comes from the test clock, not from the machine's date.
    EXPECT_EQ(dlg->findChild<QDateEdit*>("dtpDataPag")->date(), QDate(2024, 3, 15));
    dlg->findChild<QLineEdit*>("edtValorPago")->setText("55,00");
    dlg->findChild<QComboBox*>("cbForma")->setCurrentText("PIX");
    dialogs.clear();
    dlg->findChild<QPushButton*>("btnSalvar")->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Parcela baixada com sucesso"});
    status("PAGO");
    // With more paid than was due, the summary names the interest and has no "Faltante" part.
    EXPECT_EQ(child<QLabel>("lblResumoValores")->text(), "Vencimentos: R$ 50,00 / Pago: R$ 55,00 / Juros: R$ 5,00");
    EXPECT_EQ(child<QLabel>("lblResumoValores")->font().pointSize(), 13);
    EXPECT_EQ(db->scalar("SELECT forma_pag FROM contas_pagar_detalhe").toString(), "PIX");

    // Settling again is refused and changes nothing.
    w->alterar();
    child<QPushButton>("btn_baixar_parcelas")->click();
    dlg = w->dialogoBaixa();
    ASSERT_TRUE(dlg);
    // An amount unlike the 55,00 already stored, so that an overwrite would show in the last
    // check.
    dlg->findChild<QLineEdit*>("edtValorPago")->setText("1,00");
    dialogs.clear();
    dlg->findChild<QPushButton*>("btnSalvar")->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Atenção! Esta parcela já encontra-se baixada."});
    // The dialog opens for a paid instalment too; the refusal comes on saving, and the first
    // payment stays.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT valor_pago FROM contas_pagar_detalhe").toDouble(), 55.0);
}

// Answers the confirmation first with no, then with yes. Deleting an account marks its instalments
// CANCELADO and keeps their rows, so the test counts statuses and not missing rows.
TEST_F(ContasPagarScreenTest, DeleteCancelsTheEditedAccountOnlyAfterYes)
{
    auto* w = open();
    preencher("90,00", "3", QDate(2024, 3, 20));
    respostas({"", "", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    // An empty status lifts the status filter before the account is chosen.
    status("");
    w->alterar();
    dialogs.clear();
    dialogs.answers.push_back(false);
    child<QPushButton>("btn_excluir")->click();
    EXPECT_EQ(dialogs.questions, QStringList{"Tem certeza que deseja excluir esta conta?"});
    EXPECT_EQ(dialogs.texts(), QStringList{"Ação cancelada"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe WHERE detalhe_status = 'CANCELADO'"), 0);
    dialogs.clear();
    dialogs.answers.push_back(true);
    child<QPushButton>("btn_excluir")->click();
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList{"Conta excluída com sucesso"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe WHERE detalhe_status = 'CANCELADO'"), 3);
    // The instalments are gone from the grid although the count above still finds all three in the
    // table.
    EXPECT_TRUE(gridColumn(0).isEmpty());
    // No figures of the earlier search stay on show.
    EXPECT_EQ(child<QLabel>("lblResumoValores")->text(), "Total:");
}

// Changes three filters in a row without returning to the event loop, and checks that the grid
// changes only once settle() lets the queued searches run.
TEST_F(ContasPagarScreenTest, QueuedSearchesRunInOrderAfterTheEvent)
{
    auto* w = open();
    preencher("40,00", "2", QDate(2024, 3, 20));
    respostas({"", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    auto* st = child<QComboBox>("edt_status");
    st->setCurrentText("");
    // Nothing runs inside the triggering event...
    const QStringList before = gridColumn(0);
    st->setCurrentText("AGUARDANDO");
    child<QDateEdit>("dtp_data_fim")->setDate(QDate(2024, 5, 31));
    EXPECT_EQ(gridColumn(0), before);
    settle();
    // ...and the last search, with every change applied, is what shows.
    EXPECT_EQ(gridColumn(1), (QStringList{"AGUARDANDO", "AGUARDANDO"}));
    EXPECT_EQ(w->resultado().size(), 2);
}

// A document is filed as the instalment's id, " - ", the letter passed and ".pdf", so instalment 7
// with 'B' gives "7 - B.pdf". The test covers no file chosen, a first filing, and a second one
// where overwriting is declined.
TEST_F(ContasPagarScreenTest, DocumentsAreFiledInTheFolderAndOpenedThroughTheShell)
{
    auto* w = open();
    preencher("50,00", "1", QDate(2024, 3, 20));
    respostas({""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    status("AGUARDANDO");
    ASSERT_EQ(w->resultado().size(), 1);
    const int id = w->resultado().first().value("detalhe_id").toInt();
    const QString slip = QDir(docs.path()).filePath("origem.pdf");
    {
        // The inner block destroys the QFile, which flushes and closes it, before the screen reads
        // the slip.
        QFile f(slip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 boleto um");
    }
    dialogs.clear();
    // An empty path is what the file prompt gives when nothing is picked.
    dialogs.answers.push_back(QString());
    w->enviarDocumento('B');
    EXPECT_EQ(dialogs.texts(), QStringList{"Nenhum arquivo foi selecionado"});

    dialogs.clear();
    dialogs.answers.push_back(slip);
    w->enviarDocumento('B');
    EXPECT_EQ(dialogs.texts(), QStringList{"Boleto salvo com sucesso!"});
    const QString target = docs.path() + "/" + QString::number(id) + " - B.pdf";
    ASSERT_TRUE(QFile::exists(target));

    // Already there: Cancel keeps the filed one.
    {
        QFile f(slip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The source now differs from the filed copy, so the content read below tells whether it
        // was replaced.
        f.write("%PDF-1.4 boleto dois");
    }
    dialogs.clear();
    // The path is asked for first and the overwrite question second, so the answers are queued in
    // that order.
    dialogs.answers.push_back(slip);
    dialogs.answers.push_back(false);
    w->enviarDocumento('B');
    EXPECT_EQ(dialogs.questions, QStringList{"O arquivo já existe. Deseja sobrepor?"});
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("%PDF-1.4 boleto um"));

    w->abrirDocumento('B');
    w->abrirDocumento('C');
    // No 'C' document was ever filed, yet its path reaches the shell as well: opening does not
    // depend on the file being there.
    EXPECT_EQ(shell.opened, (QStringList{target, docs.path() + "/" + QString::number(id) + " - C.pdf"}));
}

// Opens and closes the folder dialog several times without saving, then tries an empty folder and
// a new one.
TEST_F(ContasPagarScreenTest, FolderDialogKeepsSettingWhenClosedAndRefusesEmpty)
{
    contas::gravarDiretorio(dm->settingsDir(), "/srv/contas");
    // Replaces the folder set by the fixture. The path is written without a trailing slash and, as
    // the checks below show, is read back with one.
    session.DIRETORIO = contas::lerDiretorio(dm->settingsDir());
    const QString ini = QDir(dm->settingsDir()).filePath("ContasDiretorio.ini");
    // Repeating the round would reveal a slash added on each opening or closing: the value must
    // stay "/srv/contas/" and not grow to "/srv/contas//".
    for (int i = 0; i < 3; ++i) {
        auto* d = qobject_cast<QDialog*>(screens.open("frmContasDiretorio"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->findChild<QLineEdit*>("edtDiretorio")->text(), "/srv/contas/");
        d->close();
        // Lets the closing finish before the dialog is opened again.
        settle();
        EXPECT_EQ(IniFile(ini).readString("Dados", "ContasDiretorio"), "/srv/contas/");
    }
    auto* d = qobject_cast<QDialog*>(screens.open("frmContasDiretorio"));
    d->findChild<QLineEdit*>("edtDiretorio")->clear();
    dialogs.clear();
    d->findChild<QPushButton*>("btnSalvar")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Digite um diretório válido."});
    // After a refusal the dialog stays open, so the same object is used for the next attempt.
    EXPECT_TRUE(d->isVisible());
    d->findChild<QLineEdit*>("edtDiretorio")->setText("/mnt/drive/ContasPagar");
    d->findChild<QPushButton*>("btnSalvar")->click();
    settle();
    EXPECT_FALSE(screens.instance("frmContasDiretorio"));
    EXPECT_EQ(IniFile(ini).readString("Dados", "ContasDiretorio"), "/mnt/drive/ContasPagar/");
    // Saving updates both the ini file and the running session, so the new folder counts without a
    // restart, again with the slash added.
    EXPECT_EQ(session.DIRETORIO, "/mnt/drive/ContasPagar/");
}

// Exports the report to PDF without going through the preview, and looks for the expected figures
// in the text drawn from it.
TEST_F(ContasPagarScreenTest, ReportPdfHoldsRowsAndSummary)
{
    auto* w = open();
    preencher("100,00", "3", QDate(2024, 3, 16), "Energia elétrica");
    respostas({"", "", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    // The end date has to reach 16 May, when the third instalment falls due; the period printed in
    // the report shows this date as well.
    child<QDateEdit>("dtp_data_fim")->setDate(QDate(2024, 5, 31));
    status("AGUARDANDO");
    ASSERT_EQ(w->resultado().size(), 3);
    const QString tpl = QString(MERCALO_TEST_SOURCE_DIR) + "/resources/Relatorios/ContasPagar.fr3";
    const QString pdf = QDir(docs.path()).filePath("rel.pdf");
    w->prepararRelatorio(tpl).exportPdf(pdf);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Mercearia Boa Vista")) << text.toStdString();
    // The start date was not touched, so 10 March is the screen's own default under the test
    // clock.
    EXPECT_TRUE(text.contains("Período: 10/03/2024 a 31/05/2024")) << text.toStdString();
    EXPECT_TRUE(text.contains("Status: AGUARDANDO")) << text.toStdString();
    EXPECT_EQ(text.count("Energia elétrica"), 3) << text.toStdString();
    EXPECT_TRUE(text.contains("16/04/2024")) << text.toStdString();
    // 100,00 in three parts of 33,33 makes 99,99; the cent left over turns one of them into 33,34,
    // and the total still reads 100,00.
    EXPECT_TRUE(text.contains("33,34")) << text.toStdString();
    EXPECT_TRUE(text.contains("Vencimentos: R$ 100,00")) << text.toStdString();
    EXPECT_TRUE(text.contains("Distribuidora Sul")) << text.toStdString();
}

// Follows one account from registration through payment to its filed document, in the order an
// operator would work.
TEST_F(ContasPagarScreenTest, NewUserFlowCreateSettleAttachOpen)
{
    // Saves a picture of the window only if MERCALO_SHOTS_DIR names a folder; otherwise it does
    // nothing. No check depends on the pictures.
    auto shot = [](QWidget* w, const QString& name) {
        const QString dir = qEnvironmentVariable("MERCALO_SHOTS_DIR");
        if (!dir.isEmpty() && w)
            w->window()->grab().save(QDir(dir).filePath("contas-" + name + ".png"));
    };
    auto* w = open();
    ASSERT_TRUE(w);
    shot(w, "1-aberta");
    preencher("1.200,00", "3", QDate(2024, 3, 18), "Aluguel da loja");
    shot(w, "2-cadastro");
    respostas({"", "", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    child<QDateEdit>("dtp_data_fim")->setDate(QDate(2024, 6, 30));
    status("");
    ASSERT_EQ(w->resultado().size(), 3);
    shot(w, "3-pesquisa");
    w->alterar();
    settle();
    child<QPushButton>("btn_baixar_parcelas")->click();
    TfrmBaixarParcela* dlg = w->dialogoBaixa();
    ASSERT_TRUE(dlg);
    settle();
    if (!qEnvironmentVariable("MERCALO_SHOTS_DIR").isEmpty())
        dlg->grab().save(QDir(qEnvironmentVariable("MERCALO_SHOTS_DIR")).filePath("contas-4-baixa.png"));
    // Saved without typing an amount, so the dialog's proposal is paid: 1.200,00 in three parts
    // gives 400,00.
    dlg->findChild<QPushButton*>("btnSalvar")->click();
    settle();
    EXPECT_EQ(gridColumn(1), (QStringList{"PAGO", "AGUARDANDO", "AGUARDANDO"}));
    // 1.200,00 due less 400,00 paid leaves 800,00, so the summary ends in "Faltante" here and not
    // in interest.
    EXPECT_EQ(child<QLabel>("lblResumoValores")->text(),
              "Vencimentos: R$ 1.200,00 / Pago: R$ 400,00 / Faltante: R$ 800,00");
    shot(w, "5-baixada");

    const QString slip = QDir(docs.path()).filePath("boleto-banco.pdf");
    {
        QFile f(slip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 boleto");
    }
    // Row 1 is the second instalment, still unpaid. The menu actions work on the selected row, and
    // the id read below uses the same index in resultado().
    child<QTableView>("cxGrid1")->selectRow(1);
    dialogs.clear();
    dialogs.answers.push_back(slip);
    // The entry is found by its exact text. With no match nothing is triggered, and the message
    // check below fails.
    for (QAction* a : w->popupMenu()->actions())
        if (a->text() == "Enviar Boleto")
            a->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{"Boleto salvo com sucesso!"});
    for (QAction* a : w->popupMenu()->actions())
        if (a->text() == "Abir  Boleto")
            a->trigger();
    const int id = w->resultado().at(1).value("detalhe_id").toInt();
    EXPECT_EQ(shell.opened, QStringList{docs.path() + "/" + QString::number(id) + " - B.pdf"});
    EXPECT_TRUE(QFile::exists(shell.opened.value(0)));
    // popup() returns at once, unlike exec(), so the test can go on to take the picture and hide
    // the menu.
    w->popupMenu()->popup(w->mapToGlobal(QPoint(300, 300)));
    settle();
    shot(w, "6-menu");
    w->popupMenu()->hide();
}

// Covers how the combos keep the id behind their text, how a refill treats missing rows, the
// colours of an overdue row, and the unit filter with its reset.
TEST_F(ContasPagarScreenTest, ListsKeepIdsAsTypedAndGridIsPaintedByStatus)
{
    auto* w = open();
    preencher("20,00", "2", QDate(2024, 3, 1));
    respostas({"", ""});
    child<QPushButton>("btn_salvar")->click();
    settle();
    Q_UNUSED(w);

    auto* unidade = qobject_cast<IdComboBox*>(child<QComboBox>("cbUnidade"));
    ASSERT_TRUE(unidade);
    child<QPushButton>("btn_cadastrar_novo")->click();
    choose("cbUnidade", "Depósito");
    EXPECT_EQ(unidade->id(), 2);
    unidade->setEditText("Filial que não existe"); // matches no item: the id stays
    EXPECT_EQ(unidade->id(), 2);
    // A text equal to an item's name takes that item's id, and an empty text sets the id to 0;
    // only a text without a match leaves it alone.
    unidade->setEditText("Loja");
    EXPECT_EQ(unidade->id(), 1);
    unidade->setEditText("");
    EXPECT_EQ(unidade->id(), 0);
    // A refill that finds no row keeps the items it had.
    db->exec("UPDATE unidade SET status = 'Inativo'");
    // With both units inactive the query gives no row, and the list keeps its two items instead of
    // going empty.
    unidade->refill();
    EXPECT_EQ(unidade->count(), 2);
    db->exec("UPDATE unidade SET status = 'Ativo'");
    db->exec("INSERT INTO unidade (cod, cod_empresa, nome) VALUES (5, 1, '  Quiosque  ')");
    unidade->refill();
    // Loja, Depósito and the new unit, which was inserted without a status and is still offered.
    EXPECT_EQ(unidade->count(), 3);
    EXPECT_GE(unidade->findText("Quiosque"), 0); // names trimmed

    child<QPushButton>("btnVoltar")->click();
    // The instalments fall due on 1 March and 1 April. Moving the start back to 25 February brings
    // in the first; the second stays outside the period, which leaves one row.
    child<QDateEdit>("dtp_data_ini")->setDate(QDate(2024, 2, 25));
    status("AGUARDANDO/VENCIDO");
    // This pointer is used across the searches that follow, so the screen must refill its model
    // and not replace it.
    auto* m = qobject_cast<QStandardItemModel*>(child<QTableView>("cxGrid1")->model());
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->item(0, 1)->text(), "VENCIDO");
    EXPECT_EQ(m->item(0, 1)->background().color(), QColor(0xd3, 0x2f, 0x2f));
    EXPECT_EQ(m->item(0, 1)->foreground().color(), QColor(Qt::white));

    // The unit filter, then clearing the filters.
    choose("cbBusca_Unidade", "Depósito");
    settle();
    // The account was registered under Loja, so the other unit has nothing to show, and with no
    // row there is nothing to alter.
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_FALSE(child<QPushButton>("btn_alterar")->isEnabled());
    choose("cbBusca_Unidade", "Loja");
    settle();
    EXPECT_EQ(m->rowCount(), 1);
    child<QPushButton>("btnCancelar")->click();
    EXPECT_EQ(child<QComboBox>("cbBusca_Unidade")->currentText(), "");
    EXPECT_EQ(qobject_cast<IdComboBox*>(child<QComboBox>("cbBusca_Unidade"))->id(), 0);
    // Read without settle(): the reset empties the grid within the click. The summary is blank
    // too, unlike the "Total:" that an empty search leaves.
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(child<QLabel>("lblResumoValores")->text(), "");
}

// Accounts whose unit or cost centre the company's active lists do not offer
// (an inactive unit; codes the purchase import wrote from another company's
// register) are altered keeping that choice.
TEST_F(ContasPagarScreenTest, AlteringKeepsAUnitOrCentreTheListsDoNotOffer)
{
    db->exec("INSERT INTO unidade (cod, cod_empresa, nome, status) VALUES (6, 1, 'Antiga', 'Inativo'), "
             "(7, 2, 'Alheia', 'Ativo')");
    db->exec("INSERT INTO centro_custo (cod, cod_empresa, nome) VALUES (8, 2, 'Centro Alheio')");
    // Unit 6 is inactive but belongs to company 1, so its name may be shown. Unit 7 and centre 8
    // belong to company 2 and appear only by their code.
    struct Caso {
        int unidade, centro;
        const char *textoUnidade, *textoCentro;
    } casos[] = {{6, 1, "Antiga", "Geral"}, {7, 8, "Código 7", "Código 8"}};
    auto* w = open();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.textoUnidade);
        // Clears the round before, instalments first as they refer to the account, so that the
        // single row read at the end is this round's.
        db->exec("DELETE FROM contas_pagar_detalhe");
        db->exec("DELETE FROM contas_pagar");
        // Written straight to the database, because the form's lists would not offer these units
        // and centres.
        const int id = db->exec("INSERT INTO contas_pagar (conta_cod_empresa, conta_desc, conta_fornecedor, "
                                "conta_valor_total, conta_data_emissao, conta_p_venc, conta_qtd_parcelas, "
                                "cod_unidade, cod_centro_custo) VALUES (1, 'NF 123', 10, 40, '2024-03-01', "
                                "'2024-03-20', 1, :u, :c)",
                                {{"u", c.unidade}, {"c", c.centro}})
                           .lastInsertId()
                           .toInt();
        db->exec("INSERT INTO contas_pagar_detalhe (detalhe_conta_id, detalhe_n_parcela, detalhe_valor_parc, "
                 "detalhe_valor_falta, detalhe_data_vence, detalhe_status) VALUES (:c, 1, 40, 40, '2024-03-20', "
                 "'AGUARDANDO')",
                 {{"c", id}});
        status("");
        // On the second round the status may already be empty, and setting it again would start no
        // search.
        child<QPushButton>("btn_pesquisar")->click();
        settle();
        ASSERT_EQ(gridColumn(2), QStringList{"NF 123"});
        // The grid never names another company's unit.
        EXPECT_EQ(gridColumn(8), QStringList{c.unidade == 7 ? "" : "Antiga"});
        w->alterar();
        ASSERT_EQ(child<QTabWidget>("pgContas")->currentIndex(), 1);
        EXPECT_EQ(child<QComboBox>("cbUnidade")->currentText(), c.textoUnidade);
        EXPECT_EQ(child<QComboBox>("cbCentroCusto")->currentText(), c.textoCentro);
        // Focus refills the lists; the kept choice survives it.
        child<QComboBox>("cbUnidade")->setFocus();
        qobject_cast<IdComboBox*>(child<QComboBox>("cbUnidade"))->refill();
        EXPECT_EQ(child<QComboBox>("cbUnidade")->currentText(), c.textoUnidade);
        child<QLineEdit>("edtDescricao")->setText("NF 123 - revisada");
        dialogs.clear();
        child<QPushButton>("btn_salvar")->click();
        settle();
        EXPECT_EQ(dialogs.texts(), QStringList{"Conta alterada com sucesso"});
        QSqlQuery q = db->exec("SELECT conta_desc, cod_unidade, cod_centro_custo FROM contas_pagar");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "NF 123 - revisada");
        // The ids must come through the save unchanged, although the lists have no regular item
        // for them.
        EXPECT_EQ(q.value(1).toInt(), c.unidade);
        EXPECT_EQ(q.value(2).toInt(), c.centro);
    }
    // A new account starts without the kept item.
    child<QPushButton>("btn_cadastrar_novo")->click();
    // findText() gives -1 when there is no such item. "Código 7" was the item kept for the last
    // account altered.
    EXPECT_LT(child<QComboBox>("cbUnidade")->findText("Código 7"), 0);
}

// One cent cannot be spread over 360 instalments, so some would be worth nothing. No answers are
// queued, since the refusal must come before the first prompt.
TEST_F(ContasPagarScreenTest, SplitGivingAZeroInstalmentIsRefusedBeforeThePrompts)
{
    open();
    preencher("0,01", "360", QDate(2024, 3, 20));
    child<QPushButton>("btn_salvar")->click();
    settle();
    EXPECT_TRUE(dialogs.inputs.isEmpty());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("cada parcela ficaria com R$ 0,00")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar"), 0);
    // The focus goes to the quantity, not to the total, although both took part in the refusal.
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("<none>"),
              "edtQtdParcelas");
}

// Closes the screen once with its button and once with Esc. Closing takes the host window down
// with it, so the host is shown again before the second opening.
TEST_F(ContasPagarScreenTest, EscAndFecharCloseTheEmbeddedScreen)
{
    QWidget* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(host->isVisible());
    child<QPushButton>("btnFechar")->click();
    settle();
    EXPECT_FALSE(screens.instance("F_contas_pagar"));
    EXPECT_FALSE(host->isVisible());
    host->show();
    w = open();
    ASSERT_TRUE(w);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers the key straight to the screen, whatever holds the focus, and does not
    // take ownership, so the event can live on the stack.
    QApplication::sendEvent(w, &esc);
    settle();
    EXPECT_FALSE(screens.instance("F_contas_pagar"));
}

// Both accounts share supplier, amount and due date, so the test assumes nothing about their order
// and compares with the description read from the chosen row.
TEST_F(ContasPagarScreenTest, TheArrowKeysChooseTheAccountAndEnterAltersIt)
{
    open();
    for (const char* desc : {"Aluguel", "Luz"}) {
        preencher("50,00", "1", QDate(2024, 3, 20), desc);
        respostas({""});
        child<QPushButton>("btn_salvar")->click();
        settle();
    }
    status("AGUARDANDO");
    auto* grid = child<QTableView>("cxGrid1");
    ASSERT_EQ(grid->model()->rowCount(), 2);
    grid->setFocus();
    // Down first, from row 0 to row 1, then Up back to row 0. This needs the search to have left
    // the current row at the top.
    for (int row : {1, 0}) {
        // Enter switched to the registration page in the round before, so the search page is
        // brought back before the grid can take keys.
        child<QTabWidget>("pgContas")->setCurrentIndex(0);
        grid->setFocus();
        QTest::keyClick(grid, row ? Qt::Key_Down : Qt::Key_Up);
        // Read before Enter is pressed, while the grid still shows the row that the arrow key
        // reached.
        const QString chosen = grid->model()->index(row, 2).data().toString();
        QTest::keyClick(grid, Qt::Key_Return);
        ASSERT_EQ(child<QTabWidget>("pgContas")->currentIndex(), 1) << row;
        EXPECT_EQ(child<QLineEdit>("edtDescricao")->text(), chosen) << row;
    }
}

} // namespace
