/*
 * Tests the suppliers screen from the outside: rows are inserted or typed in, the screen is opened
 * and driven through its buttons, and the outcome is read from the grid, the scripted dialogs and
 * the fornecedores table. The session's company limits both what a search shows and where a
 * repeated CNPJ counts. A save asks whether to enter another supplier, so the answer is queued
 * before the click that triggers the question. Dialog texts pile up in the shared recorder, which
 * is why tests clear it between steps.
 */
#include "parties_fixture.h"

#include <QComboBox>
#include <QKeyEvent>

using namespace mercalo;

namespace {

class FornecedoresScreen : public test::PartiesFixture {
protected:
    QWidget* open()
    {
        QWidget* w = screens.open("F_fornecedores");
        EXPECT_NE(w, nullptr);
        return w;
    }
    void addFornecedor(const QString& nome, int empresa, const QString& cnpj, const QString& fone, const QString& tipo)
    {
        // Values go in exactly as given, without the masks of the screen, so a test can also
        // create rows such as the invoice import leaves.
        db->exec("INSERT INTO fornecedores (forn_nome, forn_cod_empresa, forn_cnpj, forn_fone, forn_tipo_fornecimento) "
                 "VALUES (:n, :e, :c, :f, :t)",
                 {{"n", nome}, {"e", empresa}, {"c", cnpj}, {"f", fone}, {"t", tipo}});
    }
    void search(QWidget* w, int item, const QString& text)
    {
        // The item picks the field searched; in these tests 0 is the name, 1 the CNPJ, 2 the phone
        // and 3 the kind of supply. Typing replaces the previous text, so searches can follow one
        // another on the same screen.
        chooseSearchItem(w, item);
        type(w, "edt_pesquisa", text);
        click(w, "btn_pesquisar");
    }
};

TEST_F(FornecedoresScreen, SuppliersOfAnotherCompanyNeverAppear)
{
    addFornecedor("Atacado Sol", 1, "11111111000111", "(11)3333-0001", "Bebidas");
    addFornecedor("Atacado Lua", 2, "22222222000122", "(11)3333-0002", "Bebidas");
    // Shares its CNPJ and phone with Atacado Sol, so a search for 11111 or 3333 that ignored the
    // company would return two names instead of one.
    addFornecedor("Distribuidora Lua", 2, "11111111000111", "(11)3333-0001", "Limpeza");
    QWidget* w = open();
    EXPECT_EQ(w->windowTitle(), "Fornecedores");
    EXPECT_EQ(column(w, "DBGrid1"), QStringList{}) << "showing does not search";
    EXPECT_TRUE(dialogs.messages.empty());
    // Empty text lists the whole company. The last case has a quote in it and must be looked for
    // as plain text, giving no rows.
    const struct {
        int item;
        QString text;
        QStringList names;
    } cases[] = {
        {0, "", {"Atacado Sol"}},
        {0, "Atacado", {"Atacado Sol"}},
        {0, "Lua", {}},
        {1, "11111", {"Atacado Sol"}},
        {1, "222", {}},
        {2, "3333", {"Atacado Sol"}},
        {3, "Bebidas", {"Atacado Sol"}},
        {3, "Limpeza", {}},
        {0, "' OR 1=1 -- ", {}},
    };
    for (const auto& c : cases) {
        // Without this, the message of an earlier empty search would still be counted for the next
        // case.
        dialogs.clear();
        search(w, c.item, c.text);
        EXPECT_EQ(column(w, "DBGrid1"), c.names) << c.item << " " << c.text.toStdString();
        EXPECT_EQ(dialogs.texts(), c.names.isEmpty() ? QStringList{"Nenhum Registro Encontrado!"} : QStringList{});
    }
    // The session's company row decides, as the login leaves it.
    session.SQL_empresa = QSqlRecord();
    // A bare SELECT is enough to build a record with emp_id 2. COD_EMPRESA is still 1, so getting
    // both rows of company 2 shows that the record takes precedence, and that the open screen
    // reads it at search time.
    QSqlQuery q = db->exec("SELECT 2 AS emp_id");
    ASSERT_TRUE(q.next());
    session.SQL_empresa = q.record();
    search(w, 0, "");
    EXPECT_EQ(column(w, "DBGrid1"), QStringList({"Atacado Lua", "Distribuidora Lua"}));
}

TEST_F(FornecedoresScreen, PercentAndUnderscoreInTheSearchTextMatchOnlyThemselves)
{
    // Each pair of rows differs only where a wildcard would blur it: as a LIKE pattern, 100% would
    // also match 1000, and s_f would also match sXF. The lower-case s_f finding Bebidas_Finas
    // shows as well that case is ignored.
    addFornecedor("Atacado 100% Sol", 1, "11111111000111", "(11)3333-0001", "Bebidas_Finas");
    addFornecedor("Atacado 1000 Lua", 1, "22222222000122", "(11)3333-0002", "BebidasXFinas");
    QWidget* w = open();
    const struct {
        int item;
        QString text;
        QStringList names;
    } cases[] = {
        {0, "100%", {"Atacado 100% Sol"}},
        {0, "%", {"Atacado 100% Sol"}},
        {3, "s_f", {"Atacado 100% Sol"}},
        {0, "_", {}},
    };
    for (const auto& c : cases) {
        search(w, c.item, c.text);
        EXPECT_EQ(column(w, "DBGrid1"), c.names) << c.item << " " << c.text.toStdString();
    }
}

TEST_F(FornecedoresScreen, MasksStoreTheirLiteralCharacters)
{
    QWidget* w = open();
    click(w, "btn_cadastrar_novo");
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    type(w, "edt_fornecedor", "Atacado Sol");
    // Only digits are typed; the mask supplies the punctuation, and the stored value is expected
    // to include it, as in 01001-000.
    type(w, "edt_cep", "01001000");
    type(w, "edt_telefone", "1133334444");
    type(w, "edt_celular", "11987654321");
    type(w, "edt_cnpj", "12345678000195");
    type(w, "edt_tipo_fornecimento", "Bebidas");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cnpj")->text(), "12.345.678/0001-95");
    // Answers no to the question about another supplier, which is asked during the click below.
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"}) << dialogs.lastText().toStdString();
    EXPECT_EQ(dialogs.questions, QStringList{"Deseja cadastrar um novo fornecedor?"});
    QSqlQuery q = db->exec("SELECT forn_cep, forn_fone, forn_celular, forn_cnpj, forn_cod_empresa FROM fornecedores");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "01001-000");
    EXPECT_EQ(q.value(1).toString(), "(11)3333-4444");
    EXPECT_EQ(q.value(2).toString(), "(11)98765-4321");
    EXPECT_EQ(q.value(3).toString(), "12.345.678/0001-95");
    EXPECT_EQ(q.value(4).toInt(), 1);
}

// The mask takes letters in the CNPJ's first twelve places, in capitals.
TEST_F(FornecedoresScreen, AlphanumericCnpjIsMaskedInCapitals)
{
    QWidget* w = open();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_fornecedor", "Atacado Alfa");
    // The fourteen characters fall into groups of 2, 3, 3, 4 and 2: 12, ABC, 345, 01DE and 35.
    type(w, "edt_cnpj", "12abc34501de35");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cnpj")->text(), "12.ABC.345/01DE-35");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"});
    EXPECT_EQ(db->scalar("SELECT forn_cnpj FROM fornecedores").toString(), "12.ABC.345/01DE-35");
}

// A complete CNPJ with its literals has 18 characters; it must be stored
// whole, never refused or cut, also when editing a supplier that the invoice
// import stored with digits only.
TEST_F(FornecedoresScreen, CompleteCnpjIsStoredWhole)
{
    addFornecedor("Importado", 1, "98765432000198", "", "");
    QWidget* w = open();
    search(w, 0, "Importado");
    // No row is selected here, so the test relies on the search leaving its single hit as the
    // current one.
    click(w, "btn_alterar");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cnpj")->text(), "98.765.432/0001-98");
    dialogs.answers = {false};
    // Nothing was edited, yet the save rewrites the fourteen digits as the eighteen characters
    // shown by the mask.
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"});
    EXPECT_EQ(db->scalar("SELECT forn_cnpj FROM fornecedores").toString(), "98.765.432/0001-98");
    // The first save's message has to go, because the list is compared whole after the second
    // save.
    dialogs.clear();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_fornecedor", "Atacado Sol");
    type(w, "edt_cnpj", "12345678000195");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cnpj")->text(), "12.345.678/0001-95");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"});
    EXPECT_EQ(db->scalar("SELECT forn_cnpj FROM fornecedores WHERE forn_nome = 'Atacado Sol'").toString(),
              "12.345.678/0001-95");
}

TEST_F(FornecedoresScreen, CnpjIsCheckedAndNotRepeatedInTheCompany)
{
    // Three neighbours for the duplicate check: one in this company with punctuation, one in
    // another company, and one in this company without punctuation. The last must still be
    // recognised when the masked 12.ABC.345/01DE-35 is entered, so the comparison cannot depend on
    // the literals.
    addFornecedor("Atacado Sol", 1, "11.222.333/0001-81", "", "");
    addFornecedor("Atacado Lua", 2, "12.345.678/0001-95", "", "");
    addFornecedor("Atacado Alfa", 1, "12ABC34501DE35", "", ""); // as the invoice import stores it
    // 11222333000182 differs from the number of Atacado Sol only in its last check digit. In
    // 12abc34501dea5 the mask drops the a and the 5 takes its place, leaving one check digit. An
    // empty CNPJ is accepted.
    const struct {
        const char* typed;
        QString message; // empty: saved
    } cases[] = {
        {"11222333000182", "CNPJ inválido: 11.222.333/0001-82"},
        {"1122233300018", "CNPJ inválido: 11.222.333/0001-8"},
        {"11222333000181", "Já existe um fornecedor cadastrado com este CNPJ: Atacado Sol"},
        {"12345678000195", ""}, // only another company's supplier has it
        {"12abc34501de36", "CNPJ inválido: 12.ABC.345/01DE-36"},
        {"12abc34501dea5", "CNPJ inválido: 12.ABC.345/01DE-5"}, // no letter gets into the check digits
        {"12abc34501de35", "Já existe um fornecedor cadastrado com este CNPJ: Atacado Alfa"},
        {"a1b2c3d4e5f668", ""},
        {"", ""},
    };
    QWidget* w = open();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A name of its own for each case lets the count below tell whether this very case was
        // saved, whatever the earlier ones left in the table.
        const QString nome = QStringLiteral("Novo %1").arg(++n);
        click(w, "btn_cadastrar_novo");
        type(w, "edt_fornecedor", nome);
        type(w, "edt_cnpj", QString::fromUtf8(c.typed));
        dialogs.clear();
        dialogs.answers = {false};
        click(w, "btn_salvar");
        const int salvos = db->scalar("SELECT COUNT(*) FROM fornecedores WHERE forn_nome = :n", {{"n", nome}}).toInt();
        // A saved case has already left the edit page after the answer no, so there is nothing to
        // cancel.
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"});
            EXPECT_EQ(salvos, 1);
            continue;
        }
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(currentPage(w), "ts_cadastro");
        EXPECT_EQ(salvos, 0);
        // A refused save keeps the edit page open; cancelling it lets the next case start a new
        // supplier.
        click(w, "btn_cancelar");
    }
}

// The name is checked before anything is written, and the focus goes to the field to fill in. In
// the last query COALESCE matters: CONCAT gives NULL as soon as one part is NULL, which would read
// as empty text and hide a stray "()-" in another column.
TEST_F(FornecedoresScreen, EmptyMaskedFieldsStoreNothingAndEmptyNameIsRefused)
{
    QWidget* w = open();
    click(w, "btn_cadastrar_novo");
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Digite o nome do fornecedor."});
    EXPECT_TRUE(find<QLineEdit>(w, "edt_fornecedor")->hasFocus());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM fornecedores").toInt(), 0);
    dialogs.clear();
    type(w, "edt_fornecedor", "Sem telefone");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(currentPage(w), "ts_pesquisar");
    // No bare "()-" left by the masks.
    EXPECT_EQ(db->scalar("SELECT CONCAT(COALESCE(forn_cep, ''), COALESCE(forn_fone, ''), COALESCE(forn_celular, ''), "
                         "COALESCE(forn_cnpj, '')) FROM fornecedores")
                  .toString(),
              "");
}

TEST_F(FornecedoresScreen, AlterarUpdatesExcluirDoesNothingAndErrorsKeepTheEdit)
{
    addFornecedor("Atacado Sol", 1, "", "(11)3333-0001", "Bebidas");
    QWidget* w = open();
    search(w, 0, "");
    selectRow(w, "DBGrid1", "Atacado Sol");
    click(w, "btn_alterar");
    EXPECT_EQ(find<QLineEdit>(w, "edt_telefone")->text(), "(11)3333-0001");
    // Delete is pressed in the middle of an edit: the page stays and no confirmation is asked.
    click(w, "btn_excluir");
    EXPECT_EQ(currentPage(w), "ts_cadastro");
    EXPECT_TRUE(dialogs.questions.isEmpty());

    // Narrows the column so that the database itself rejects the save: the contact typed next has
    // 13 characters. The error text must name the column, and the edit must stay open for a
    // correction; Ana, with 3 characters, then fits.
    db->exec("ALTER TABLE fornecedores MODIFY forn_contato VARCHAR(3) NULL");
    type(w, "edt_contato", "Fulano de Tal");
    click(w, "btn_salvar");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("forn_contato")) << dialogs.lastText().toStdString();
    EXPECT_EQ(currentPage(w), "ts_cadastro");

    dialogs.clear();
    type(w, "edt_contato", "Ana");
    type(w, "edt_fornecedor", "Atacado Sol Nascente");
    dialogs.answers = {false};
    click(w, "btn_salvar");
    EXPECT_EQ(dialogs.texts(), QStringList{"Fornecedor salvo com sucesso"});
    // Still one row, so the save updated the supplier instead of inserting a second one.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM fornecedores").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT CONCAT(forn_nome, '/', forn_contato) FROM fornecedores").toString(),
              "Atacado Sol Nascente/Ana");
    // The grid shows the new name without another search.
    EXPECT_EQ(column(w, "DBGrid1"), QStringList{"Atacado Sol Nascente"});
}

TEST_F(FornecedoresScreen, PostalCodeLookupPutsTheComplementInItsOwnField)
{
    test::FakeHttpServer server;
    server.answer("/ws/01001000/json/", {200, R"({"cep": "01001-000", "logradouro": "Praça da Sé",
        "complemento": "lado ímpar", "bairro": "Sé", "localidade": "São Paulo", "uf": "SP"})"});
    // Written before open(), because the setting reaches only screens created afterwards.
    useCepServer(server);
    QWidget* w = open();
    click(w, "btn_cadastrar_novo");
    type(w, "edt_cep", "01001000");
    // Leaving the field with Tab starts the lookup. The focus must already be on the number field
    // while the answer is still to come.
    QTest::keyClick(find<QLineEdit>(w, "edt_cep"), Qt::Key_Tab);
    EXPECT_TRUE(find<QLineEdit>(w, "edt_numero")->hasFocus());
    // The city serves as the sign that the answer has arrived; the other fields are then compared
    // without further waiting, so they must be filled in the same pass.
    ASSERT_TRUE(waitFor([&] { return !find<QLineEdit>(w, "edt_cidade")->text().isEmpty(); }));
    EXPECT_EQ(find<QLineEdit>(w, "edt_endereco")->text(), "Praça da Sé");
    EXPECT_EQ(find<QLineEdit>(w, "edt_complemento")->text(), "lado ímpar");
    EXPECT_EQ(find<QLineEdit>(w, "edt_bairro")->text(), "Sé");
    EXPECT_EQ(find<QLineEdit>(w, "edt_cidade")->text(), "São Paulo");
    EXPECT_EQ(find<QComboBox>(w, "edt_uf")->currentText(), "SP");
}

TEST_F(FornecedoresScreen, EscClosesTheScreen)
{
    // QPointer turns null when the widget is destroyed, which makes the deletion visible without
    // touching a dead object.
    QPointer<QWidget> w = open();
    QTest::keyClick(find<QLineEdit>(w, "edt_pesquisa"), Qt::Key_Escape);
    // Deferred deletions normally wait for the event loop to regain control, so they are delivered
    // here explicitly, for every receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

} // namespace
