/*
 * Runs the customers screen against a database: searching, creating, editing, deactivating, and
 * filling in an address from a postal code. Tests act through named widgets, then compare the
 * grid, the recorded dialogs and the stored rows. Answers to yes/no questions are put in
 * dialogs.answers before the click that asks them, since the question comes up while that click is
 * handled. Messages and questions pile up until dialogs.clear(), so tests clear them before a step
 * whose dialogs they compare exactly.
 */
#include "parties_fixture.h"

#include "parties/customers.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>

using namespace mercalo;

namespace {

class ClientesScreen : public test::PartiesFixture {
protected:
    QWidget* open()
    {
        QWidget* w = screens.open("F_clientes");
        EXPECT_NE(w, nullptr);
        return w;
    }
    /// Opens the screen and forgets the opening search's message.
    QWidget* openQuiet()
    {
        QWidget* w = open();
        // With no customers the opening search reports "Nenhum Registro Encontrado!", which would
        // otherwise show up in later comparisons of dialogs.texts().
        dialogs.clear();
        return w;
    }
    // The condition is pasted into the SQL as it stands, so callers write their own quotes. The
    // default counts every row, including inactive customers and those of other companies.
    int count(const QString& where = "1=1")
    {
        return db->scalar("SELECT COUNT(*) FROM clientes WHERE " + where).toInt();
    }
};

TEST_F(ClientesScreen, EmptySearchListsEveryActiveCustomerButConsumidorAlphabetically)
{
    addCliente("CONSUMIDOR");
    addCliente("Zeca");
    addCliente("ana");
    addCliente("Bruno");
    addCliente("Carlos inativo", 1, "NÃO");
    addCliente("Daniel de outra loja", 2);
    // The active flag is NULL here, and the list below expects Eva: a customer without a flag
    // counts as active.
    db->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa, cli_ativo) VALUES ('Eva', 1, NULL)");
    QWidget* w = open();
    EXPECT_EQ(w->windowTitle(), "Clientes");
    EXPECT_EQ(currentPage(w), "ts_pesquisar");
    // "ana" comes before "Bruno", so the order ignores case.
    EXPECT_EQ(column(w, "grid_clientes"), QStringList({"ana", "Bruno", "Eva", "Zeca"}));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
}

TEST_F(ClientesScreen, NoCustomerGivesTheMessage)
{
    // CONSUMIDOR is hidden from the list, so a table holding just that row still counts as empty.
    addCliente("CONSUMIDOR");
    open();
    EXPECT_EQ(dialogs.texts(), QStringList{"Nenhum Registro Encontrado!"});
}

TEST_F(ClientesScreen, EachSearchItemMatchesItsColumnAnywhere)
{
    addCliente("Ana Souza", 1, "SIM",
               {{"cpf", "123.456.789-00"}, {"fone", "(11)3333-4444"}, {"cel", "(11)98888-7777"}});
    addCliente("Beto Lima", 1, "SIM",
               {{"cpf", "987.654.321-00"}, {"fone", "(21)2222-1111"}, {"cel", "(21)97777-0000"}});
    QWidget* w = open();
    // Item 0 searches the name, 1 the CPF, 2 the phone and 3 the mobile. The last case looks for
    // "3333" among mobiles: Ana has it in her phone number, so an empty result shows that the
    // columns are kept apart.
    const struct {
        int item;
        QString text;
        QStringList names;
    } cases[] = {
        {0, "souza", {"Ana Souza"}}, {0, "a", {"Ana Souza", "Beto Lima"}}, {1, "654", {"Beto Lima"}},
        {2, "3333", {"Ana Souza"}},  {3, "0000", {"Beto Lima"}},           {3, "3333", {}},
    };
    for (const auto& c : cases) {
        // Each case compares the full list of messages, so those of the previous one must go
        // first.
        dialogs.clear();
        chooseSearchItem(w, c.item);
        type(w, "edt_pesquisa", c.text);
        click(w, "btn_pesquisar");
        EXPECT_EQ(column(w, "grid_clientes"), c.names) << c.item << " " << c.text.toStdString();
        EXPECT_EQ(dialogs.texts(), c.names.isEmpty() ? QStringList{"Nenhum Registro Encontrado!"} : QStringList{});
    }
}

TEST_F(ClientesScreen, QuoteInTheSearchTextFindsItAndChangesNothing)
{
    addCliente("Joana D'Arc");
    addCliente("Joana Dias");
    QWidget* w = open();
    type(w, "edt_pesquisa", "D'A");
    click(w, "btn_pesquisar");
    EXPECT_EQ(column(w, "grid_clientes"), QStringList{"Joana D'Arc"});
    dialogs.clear();
    // If the quote ended the SQL text, '1'='1' would be true for each row and both customers would
    // be listed. An empty grid shows that the whole input was compared as plain text.
    type(w, "edt_pesquisa", "x' OR '1'='1");
    click(w, "btn_pesquisar");
    EXPECT_EQ(column(w, "grid_clientes"), QStringList{});
    EXPECT_EQ(dialogs.texts(), QStringList{"Nenhum Registro Encontrado!"});
    // Both rows are still there, and the next check shows that both are still active.
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(count("cli_ativo = 'SIM'"), 2);
}

// In SQL LIKE, % stands for any run of characters and _ for any single one. Unescaped, "50%" would
// also find "Desconto 500 Beto" and "a_n" would also find "CasaXNova", so each pair of names holds
// one real match and one that a wildcard would let in.
TEST_F(ClientesScreen, PercentAndUnderscoreInTheSearchTextMatchOnlyThemselves)
{
    addCliente("Desconto 50% Ana");
    addCliente("Desconto 500 Beto");
    addCliente("Casa_Nova");
    addCliente("CasaXNova");
    QWidget* w = open();
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {"50%", {"Desconto 50% Ana"}},
        {"a_n", {"Casa_Nova"}},
        {"%", {"Desconto 50% Ana"}},
        {"_", {"Casa_Nova"}},
    };
    for (const auto& c : cases) {
        type(w, "edt_pesquisa", c.text);
        click(w, "btn_pesquisar");
        EXPECT_EQ(column(w, "grid_clientes"), c.names) << c.text.toStdString();
    }
    // The report's name search reads the text the same way.
    ClienteStore store(*dm, session, clock);
    QStringList nomes;
    for (const ClienteLinha& l : store.pesquisarPorNome("a_n"))
        nomes << l.cli_nome;
    EXPECT_EQ(nomes, QStringList{"Casa_Nova"});
}

TEST_F(ClientesScreen, NewCustomerIsSavedWithCompanyTimeAndMaskedPostalCode)
{
    // With the clock fixed, the stored time of the last change can be compared exactly further
    // down.
    clock.set(QDateTime(QDate(2024, 5, 2), QTime(14, 30, 0)));
    addCliente("Bruno");
    QWidget* w = open();
    click(w, "btn_cadastrar_novo");
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    EXPECT_FALSE(find<QPushButton>(w, "btn_novo")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(w, "btn_excluir")->isEnabled());
    type(w, "edt_cliente", "Carla Dias");
    // Typed without the hyphen; the row read back below holds 01001-000.
    type(w, "edt_cep", "01001000");
    type(w, "edt_numero", "12");
    type(w, "edt_email", "carla@example.com");
    find<QComboBox>(w, "edt_uf")->setCurrentText("RJ");
    find<QDateEdit>(w, "dtp_vencimento")->setDate(QDate(2024, 12, 31));
    // The "no" to "another customer?" is what leads back to the search page, where the grid must
    // already show the new row.
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente salvo com sucesso"});
    EXPECT_EQ(dialogs.questions, QStringList{"Deseja cadastrar um novo cliente?"});
    EXPECT_EQ(currentPage(w), "ts_pesquisar");
    EXPECT_EQ(column(w, "grid_clientes"), QStringList({"Bruno", "Carla Dias"}));

    // Read straight from the table, so the check covers what was stored and not what the form
    // displays.
    QSqlQuery q = db->exec("SELECT cli_cod_empresa, cli_data_ult_alteracao, cli_cep, cli_numero, cli_email, cli_uf, "
                           "cli_vencimento, cli_ativo FROM clientes WHERE cli_nome = 'Carla Dias'");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toDateTime(), QDateTime(QDate(2024, 5, 2), QTime(14, 30, 0)));
    EXPECT_EQ(q.value(2).toString(), "01001-000");
    EXPECT_EQ(q.value(3).toString(), "12");
    EXPECT_EQ(q.value(4).toString(), "carla@example.com");
    EXPECT_EQ(q.value(5).toString(), "RJ");
    EXPECT_EQ(q.value(6).toDate(), QDate(2024, 12, 31));
    EXPECT_EQ(q.value(7).toString(), "SIM");
}

// The register judges CPF/CNPJ with the counter's check digits, and refuses a
// document another active customer of the company already has.
TEST_F(ClientesScreen, DocumentIsCheckedAndNotRepeatedInTheCompany)
{
    // Ana's number passes the check: its first nine digits give a weighted sum of 295, remainder 9
    // by 11, so the first check digit is 11 - 9 = 2. With that 2 included the sum is 347,
    // remainder 6, so the second is 5. The first case below ends in 4 and is refused for that.
    addCliente("Ana", 1, "SIM", {{"cpf", "529.982.247-25"}});
    addCliente("Antigo", 1, "NÃO", {{"cpf", "111.444.777-35"}});
    addCliente("Outra Loja", 2, "SIM", {{"cpf", "11222333000181"}});
    addCliente("Bia", 1, "SIM", {{"cpf", "12.ABC.345/01DE-35"}});
    // Accepted documents are saved as active customers of this company, so a later case reusing
    // one would be refused as a repetition. The refusals cover wrong check digits, too few digits,
    // a letter among a CPF's digits, and numbers already held by Ana or Bia. The message repeats
    // the document as the form shows it, so lower-case input comes back in capitals.
    const struct {
        const char* doc;
        QString message; // empty: saved
    } cases[] = {
        {"529.982.247-24", "CPF/CNPJ inválido: 529.982.247-24"},
        {"../-11", "CPF/CNPJ inválido: ../-11"},
        {"11222333000182", "CPF/CNPJ inválido: 11222333000182"},
        {"5299822472", "CPF/CNPJ inválido: 5299822472"},
        {"529.982.247-2X", "CPF/CNPJ inválido: 529.982.247-2X"},
        {"52998224725", "Já existe um cliente cadastrado com este CPF/CNPJ: Ana"},
        {"", ""},
        {"123.456.789-09", ""},
        {"111.444.777-35", ""}, // only an inactive customer has it
        {"11222333000181", ""}, // only another company's customer has it
        {"12.abc.345/01de-36", "CPF/CNPJ inválido: 12.ABC.345/01DE-36"},
        {"12abc34501de35", "Já existe um cliente cadastrado com este CPF/CNPJ: Bia"}, // mask or not
        {"a1.b2c.3d4/e5f6-68", ""},
    };
    QWidget* w = openQuiet();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        // A different name for each case lets the count by name tell whether this very case was
        // saved.
        const QString nome = QStringLiteral("Novo %1").arg(++n);
        click(w, "btn_cadastrar_novo");
        type(w, "edt_cliente", nome);
        type(w, "edt_cnpj", QString::fromUtf8(c.doc));
        dialogs.clear();
        // Assigned anew in each round, because a refused save asks nothing and would leave its
        // answer behind.
        dialogs.answers = {false};
        click(w, "btn_salvar");
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialogs.texts(), QStringList{"Cliente salvo com sucesso"});
            EXPECT_EQ(count(QStringLiteral("cli_nome = '%1'").arg(nome)), 1);
            // A save answered with "no" has already gone back to the search page, so there is no
            // form to cancel.
            continue;
        }
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(currentPage(w), "ts_cadastro");
        // The focus returns to the document field, ready for correction. With no focused widget at
        // all the comparison fails instead of dereferencing null.
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), "edt_cnpj");
        EXPECT_EQ(count(QStringLiteral("cli_nome = '%1'").arg(nome)), 0);
        // Leaves the form, so the next round can start from the search page.
        click(w, "btn_cancelar");
    }
    // Ana saved again with her own document is no repetition.
    chooseSearchItem(w, 0);
    type(w, "edt_pesquisa", "Ana");
    click(w, "btn_pesquisar");
    selectRow(w, "grid_clientes", "Ana");
    click(w, "btn_alterar");
    dialogs.clear();
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente salvo com sucesso"});
}

// A CNPJ with letters is typed in any case, shown and kept in capitals, and its
// whole masked form fits the column.
TEST_F(ClientesScreen, AlphanumericCnpjIsKeptInCapitals)
{
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cliente", "Loja Alfa");
    type(w, "edt_cnpj", "12.abc.345/01de-35");
    // The field is checked before saving, which shows that the capitals appear during typing and
    // not just in the stored value.
    EXPECT_EQ(find<QLineEdit>(w, "edt_cnpj")->text(), "12.ABC.345/01DE-35");
    dialogs.clear();
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente salvo com sucesso"});
    // All 18 characters come back, mask included, so nothing was cut off.
    EXPECT_EQ(db->scalar("SELECT cli_cpf FROM clientes WHERE cli_nome = 'Loja Alfa'").toString(), "12.ABC.345/01DE-35");
}

// The block date typed by keys is what gets stored; an empty one opens its
// calendar on the current month, choosing nothing by itself.
TEST_F(ClientesScreen, TypedBlockDateIsKeptAndTheEmptyCalendarOpensAtToday)
{
    clock.set(QDateTime(QDate(2024, 5, 2), QTime(14, 30, 0)));
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cliente", "Carla Dias");
    auto* dtp = find<QDateEdit>(w, "dtp_vencimento");
    ASSERT_TRUE(dtp);
    dtp->setFocus();
    // Six pixels in from the right edge, at mid height, is where the drop-down button lies; a
    // click on the text would not open the calendar.
    QTest::mouseClick(dtp, Qt::LeftButton, {}, QPoint(dtp->width() - 6, dtp->height() / 2));
    QCalendarWidget* cal = dtp->calendarWidget();
    ASSERT_TRUE(waitFor([&] { return cal->isVisible(); }));
    // May 2024 comes from the test clock, not from the date of the machine running the test.
    EXPECT_EQ(cal->yearShown(), 2024);
    EXPECT_EQ(cal->monthShown(), 5);
    cal->window()->close();
    // Closing the calendar without picking a day must leave the field empty. Trimming lets a
    // display made of blanks count as empty.
    EXPECT_EQ(dtp->text().trimmed(), "");

    dtp->setFocus();
    // Selecting everything first makes the digits replace the content from the start: 31, then 12,
    // then 2024.
    QTest::keyClick(dtp, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dtp, "31122024");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente salvo com sucesso"});
    EXPECT_EQ(db->scalar("SELECT cli_vencimento FROM clientes WHERE cli_nome = 'Carla Dias'").toDate(),
              QDate(2024, 12, 31));
}

TEST_F(ClientesScreen, AnsweringYesAfterSavingStartsAnotherNewCustomer)
{
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cliente", "Primeiro");
    dialogs.answers = {true};
    click(w, "btn_salvar");
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    // After "yes" the form is emptied but stays open for input, so the second customer is typed
    // without clicking btn_cadastrar_novo again.
    EXPECT_EQ(find<QLineEdit>(w, "edt_cliente")->text(), "");
    EXPECT_TRUE(find<QPushButton>(w, "btn_salvar")->isEnabled());
    type(w, "edt_cliente", "Segundo");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(count("cli_nome IN ('Primeiro', 'Segundo')"), 2);
    // No block date chosen: none stored.
    EXPECT_EQ(count("cli_vencimento IS NULL"), 2);
}

TEST_F(ClientesScreen, ConsumidorOrEmptyNameAsANewCustomerIsRefused)
{
    addCliente("CONSUMIDOR");
    QWidget* w = open();
    const struct {
        QString name;
        QString message;
    } cases[] = {
        {"CONSUMIDOR", "Não é possível alterar o nome do cliente CONSUMIDOR"},
        // The database compares names without case and trailing blanks, so
        // these would be hidden from every list once saved.
        {"consumidor", "Não é possível alterar o nome do cliente CONSUMIDOR"},
        {"Consumidor ", "Não é possível alterar o nome do cliente CONSUMIDOR"},
        {"", "Digite o nome do cliente"},
        {"   ", "Digite o nome do cliente"},
    };
    for (const auto& c : cases) {
        // Also drops the opening search's message, since CONSUMIDOR alone leaves the list empty.
        dialogs.clear();
        click(w, "btn_cadastrar_novo");
        type(w, "edt_cliente", c.name);
        click(w, "btn_salvar");
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.name.toStdString();
        EXPECT_TRUE(dialogs.questions.isEmpty());
        click(w, "btn_cancelar");
    }
    // The one row is the CONSUMIDOR added at the start; no refused name got through.
    EXPECT_EQ(count(), 1);
}

TEST_F(ClientesScreen, AlterarUpdatesTheRowAndCancelarDiscards)
{
    const int id = addCliente("Ana");
    QWidget* w = open();
    selectRow(w, "grid_clientes", "Ana");
    click(w, "btn_alterar");
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cliente")->text(), "Ana");
    for (const char* b : {"btn_salvar", "btn_cancelar", "btn_excluir"})
        EXPECT_TRUE(find<QPushButton>(w, b)->isEnabled()) << b;
    EXPECT_FALSE(find<QPushButton>(w, "btn_novo")->isEnabled());

    type(w, "edt_cliente", "Ana Maria");
    click(w, "btn_cancelar");
    EXPECT_EQ(currentPage(w), "ts_pesquisar");
    // Cancelling is checked in the database, as the form alone could not show that the stored name
    // was left untouched.
    EXPECT_EQ(db->scalar("SELECT cli_nome FROM clientes WHERE cli_id = :i", {{"i", id}}).toString(), "Ana");

    selectRow(w, "grid_clientes", "Ana");
    click(w, "btn_alterar");
    type(w, "edt_cliente", "Ana Maria");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    // Still one row, so saving an edited customer updates it and does not insert a second.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db->scalar("SELECT cli_nome FROM clientes WHERE cli_id = :i", {{"i", id}}).toString(), "Ana Maria");
    EXPECT_EQ(column(w, "grid_clientes"), QStringList{"Ana Maria"});
}

TEST_F(ClientesScreen, DatabaseErrorOnSaveIsShownAndTheFormStaysInEdit)
{
    // Narrowing the column to three characters makes the server refuse the 16 of "observacao
    // longa", which gives a real database error without a substitute store.
    db->exec("ALTER TABLE clientes MODIFY cli_obs VARCHAR(3) NULL");
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cliente", "Ana");
    type(w, "edt_obs", "observacao longa");
    click(w, "btn_salvar");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao salvar registro: ")) << dialogs.lastText().toStdString();
    // The question about another customer belongs to a successful save, so it must not follow an
    // error.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    EXPECT_TRUE(find<QPushButton>(w, "btn_salvar")->isEnabled());
    // What was typed survives the failure and can be corrected and saved again.
    EXPECT_EQ(find<QLineEdit>(w, "edt_cliente")->text(), "Ana");
    EXPECT_EQ(count(), 0);
}

TEST_F(ClientesScreen, InactiveCustomerDisappearsFromScreenAndPickerButKeepsItsSales)
{
    const int maria = addCliente("Maria");
    addCliente("Mario");
    // A sale that points at Maria. Deleting her on the screen sets cli_ativo to 'NÃO' and keeps
    // the row, so this reference still leads to a customer.
    db->exec("INSERT INTO pedidos (ped_codigo, ped_cliente) VALUES ('24050214300005', :c)", {{"c", maria}});
    QWidget* w = open();
    selectRow(w, "grid_clientes", "Maria");
    click(w, "btn_alterar");
    dialogs.answers = {false};
    click(w, "btn_excluir");
    EXPECT_EQ(count("cli_ativo = 'NÃO'"), 0) << "refused at the question";
    dialogs.answers = {true};
    click(w, "btn_excluir");
    // The question appears twice because the dialogs were not cleared between the refused attempt
    // and the confirmed one.
    EXPECT_EQ(dialogs.questions, QStringList({"Tem certeza que deseja excluir esse cliente?",
                                              "Tem certeza que deseja excluir esse cliente?"}));
    EXPECT_EQ(dialogs.texts(), QStringList{"Cliente excluído com sucesso."});
    EXPECT_EQ(currentPage(w), "ts_pesquisar");
    EXPECT_EQ(column(w, "grid_clientes"), QStringList{"Mario"});
    EXPECT_EQ(db->scalar("SELECT cli_ativo FROM clientes WHERE cli_id = :i", {{"i", maria}}).toString(), "NÃO");
    EXPECT_EQ(db->scalar("SELECT ped_cliente FROM pedidos").toInt(), maria);

    QWidget* picker = screens.open("F_clientes_relatorio");
    ASSERT_NE(picker, nullptr);
    auto* busca = find<QLineEdit>(picker, "txt_buscarCliente");
    busca->setText("Mari");
    // setText() does not emit editingFinished, so the search is started by calling the slot by
    // name. "Mari" fits both Maria and Mario, and the missing Maria shows that the picker leaves
    // out inactive customers.
    QMetaObject::invokeMethod(picker, "buscar");
    EXPECT_EQ(column(picker, "DBG_clientesListar", 1), QStringList{"Mario"});
}

TEST_F(ClientesScreen, PostalCodeLookupFillsTheAddressAndTheLastAddressWins)
{
    test::FakeHttpServer server;
    // The path carries the bare digits, though the form shows the code with its hyphen. Two
    // addresses are returned to see which one fills the form.
    server.answer("/ws/70000000/json/",
                  {200, R"([{"cep": "70000-000", "tipo_logradouro": "Rua", "logradouro": "Um", "bairro": "A",
                            "cidade": "Brasília", "uf": "DF"},
                           {"cep": "70000-001", "tipo_logradouro": "Avenida", "logradouro": "Dois",
                            "complemento": "bloco B", "bairro": "Asa Sul", "cidade": "Brasília", "uf": "DF"}])"});
    useCepServer(server);
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cliente", "Ana");
    type(w, "edt_cep", "70000000");
    // Leaving the field starts the lookup. The focus check that follows does not wait for the
    // reply, which arrives later through the event loop.
    QTest::keyClick(find<QLineEdit>(w, "edt_cep"), Qt::Key_Tab);
    EXPECT_TRUE(find<QLineEdit>(w, "edt_numero")->hasFocus());
    // The district was empty before, so text in it means the reply has been applied and the other
    // fields can be read.
    ASSERT_TRUE(waitFor([&] { return !find<QLineEdit>(w, "edt_bairro")->text().isEmpty(); }));
    EXPECT_EQ(find<QLineEdit>(w, "edt_endereco")->text(), "Avenida Dois bloco B");
    EXPECT_EQ(find<QLineEdit>(w, "edt_bairro")->text(), "Asa Sul");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cidade")->text(), "Brasília");
    EXPECT_EQ(find<QComboBox>(w, "edt_uf")->currentText(), "DF");
    // The typed 70000-000 gives way to the code of the last address.
    EXPECT_EQ(find<QLineEdit>(w, "edt_cep")->text(), "70000-001");
    // Leaving "Número" with the district known jumps to the e-mail.
    type(w, "edt_numero", "5");
    QTest::keyClick(find<QLineEdit>(w, "edt_numero"), Qt::Key_Tab);
    EXPECT_TRUE(find<QLineEdit>(w, "edt_email")->hasFocus());
    EXPECT_EQ(dialogs.texts(), QStringList{});
}

TEST_F(ClientesScreen, PostalCodeFailureKeepsTheFieldsAndTheScreenUsable)
{
    test::FakeHttpServer server;
    server.hang = true;
    // The server accepts the request but holds back its reply, so the lookup has to end by its own
    // time limit.
    useCepServer(server, 300);
    QWidget* w = openQuiet();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_endereco", "Rua Antiga");
    type(w, "edt_bairro", "Centro");
    type(w, "edt_cep", "01001000");
    QTest::keyClick(find<QLineEdit>(w, "edt_cep"), Qt::Key_Tab);
    // The screen answers while the service hangs.
    type(w, "edt_numero", "77");
    EXPECT_EQ(find<QLineEdit>(w, "edt_numero")->text(), "77");
    // The wait allows up to 3000, ten times the 300 given to the lookup.
    ASSERT_TRUE(waitFor([&] { return !dialogs.messages.empty(); }, 3000));
    EXPECT_TRUE(dialogs.lastText().startsWith("Tempo esgotado ao consultar o CEP 01001-000"))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(find<QLineEdit>(w, "edt_endereco")->text(), "Rua Antiga");
    EXPECT_EQ(find<QLineEdit>(w, "edt_bairro")->text(), "Centro");

    dialogs.clear();
    server.hang = false;
    // This reply has status 200 and reports the failure in its body, so the status alone doesn't
    // mean that an address was found.
    server.answer("/ws/99999999/json/", {200, R"({"erro": true})"});
    type(w, "edt_cep", "99999999");
    QTest::keyClick(find<QLineEdit>(w, "edt_cep"), Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return !dialogs.messages.empty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"CEP não encontrado: 99999-999"});
    // Neither the timeout nor the unknown code may wipe an address typed by hand.
    EXPECT_EQ(find<QLineEdit>(w, "edt_endereco")->text(), "Rua Antiga");
}

TEST_F(ClientesScreen, CloseButtonReleasesTheScreen)
{
    QWidget* w = open();
    // Becomes null when the screen is destroyed, so it tells a released screen from one that is
    // merely hidden.
    QPointer<QWidget> guard(w);
    click(w, "btnFechar");
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(screens.openScreens().isEmpty());
}

} // namespace
