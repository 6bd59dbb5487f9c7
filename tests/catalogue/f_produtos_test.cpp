#include "catalogue/ui/f_produtos.h"

#include "catalogue/ui/screens.h"
#include "platform/ui/exit_edit.h"
#include "screens_test_support.h"

#include "print/ui/preview.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>

using namespace mercalo;

namespace {

class FProdutosTest : public test::CatalogueScreenFixture {
protected:
    void SetUp() override
    {
        CatalogueScreenFixture::SetUp();
        registerCatalogueScreens(*ctx);
    }
    TF_produtos* open()
    {
        auto* s = qobject_cast<TF_produtos*>(screens.open("F_produtos"));
        EXPECT_NE(s, nullptr);
        return s;
    }
    void reopen()
    {
        screens.close("F_produtos");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f = open();
    }
    QLineEdit* edit(const QString& name) { return child<QLineEdit>(f, name); }
    QString text(const QString& name) { return edit(name)->text(); }
    void type(const QString& name, const QString& value)
    {
        QLineEdit* e = edit(name);
        e->setText(value);
        if (auto* x = qobject_cast<ExitLineEdit*>(e))
            emit x->exited();
    }
    void setText(const QString& name, const QString& value) { edit(name)->setText(value); }
    void choose(const QString& name, const QString& value) { child<QComboBox>(f, name)->setCurrentText(value); }
    void searchBy(int kind, const QString& t)
    {
        child<QRadioButton>(f, QString("RG_buscar_%1").arg(kind))->click();
        setText("txt_busca", t);
        click(f, "btn_pesquisar");
    }
    void fillValid(const QString& barra, const QString& nome)
    {
        setText("txt_cod_barras", barra);
        setText("txt_produto", nome);
        setText("txt_custo", "8,00");
        setText("txt_estoque", "5");
        setText("txt_estoque_minimo", "2");
    }
    void addProduct(const QString& nome, const QString& barra, double estoque, const QString& ativo = "SIM",
                    double custo = 2)
    {
        db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_custo, pro_preco, pro_preco_prazo, pro_porcentagem, "
                 "pro_porcentagem_prazo, pro_estoque, pro_estoque_critico, pro_cod_empresa, pro_ativo, pro_ref) "
                 "VALUES (:n, :b, :c, 3, 3, 50, 50, :e, 1, 1, :a, 'UN')",
                 {{"n", nome}, {"b", barra}, {"c", custo}, {"e", estoque}, {"a", ativo}});
    }
    QWidget* page() { return child<QTabWidget>(f, "Page_produtos")->currentWidget(); }
    int historyRows(const QString& where = "1=1")
    {
        return db->scalar("SELECT COUNT(*) FROM prod_historico WHERE " + where).toInt();
    }
    TF_produtos* f = nullptr;
};

TEST_F(FProdutosTest, PricingFollowsTheMarkupsAndBack)
{
    f = open();
    click(f, "btnNovoCadBusca");
    EXPECT_EQ(page()->objectName(), "tab_cadastrar");
    type("txt_custo", "8,00");
    type("txt_lucro_vista", "35");
    EXPECT_EQ(text("txt_preco"), "10,80");
    EXPECT_EQ(text("txt_prazo"), "10,80");
    EXPECT_EQ(text("txt_lucro_prazo"), "35,00");
    type("txt_prazo", "12,00");
    EXPECT_EQ(text("txt_lucro_prazo"), "50,00");
    EXPECT_EQ(text("txt_lucro_vista"), "35,00");
    EXPECT_EQ(text("txt_preco"), "10,80");

    // Passing through the cash mark-up drags the credit one along.
    type("txt_lucro_vista", "30");
    EXPECT_EQ(text("txt_lucro_prazo"), "30,00");
    EXPECT_EQ(text("txt_prazo"), "10,40");
    // "% Prazo" recomputes the credit price from its own mark-up.
    setText("txt_lucro_prazo", "25");
    click(f, "btnPorcentagem_prazo");
    EXPECT_EQ(text("txt_prazo"), "10,00");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FProdutosTest, CostAfterNovoTurnsTheDefaultMarkupsNegative)
{
    f = open();
    click(f, "btnNovoCadBusca");
    EXPECT_EQ(text("txt_custo"), "1,00");
    EXPECT_EQ(text("txt_lucro_vista"), "10,00");
    EXPECT_EQ(text("txt_ncm"), "00000000");
    EXPECT_EQ(child<QComboBox>(f, "txt_ref")->currentText(), "UN");
    type("txt_custo", "5");
    EXPECT_EQ(text("txt_lucro_vista"), "-80,00");
    EXPECT_EQ(text("txt_lucro_prazo"), "-80,00");
    EXPECT_EQ(text("txt_preco"), "1,00");
    EXPECT_EQ(text("txt_prazo"), "1,00");

    // A negative or empty mark-up is refused and zeroed.
    type("txt_lucro_vista", "");
    EXPECT_EQ(dialogs.lastText(), "Digite a porcentagem lucro para o preço a vista");
    EXPECT_EQ(text("txt_lucro_vista"), "");
    type("txt_lucro_prazo", "-3");
    EXPECT_EQ(dialogs.lastText(), "Digite um percentual de lucro para o preço a prazo");
    // A zero cost stops the recomputation and keeps the mark-ups.
    setText("txt_lucro_vista", "20");
    type("txt_custo", "0");
    type("txt_preco", "4");
    EXPECT_TRUE(dialogs.lastText().contains("zero")) << dialogs.lastText().toStdString();
    EXPECT_EQ(text("txt_lucro_vista"), "20");
}

TEST_F(FProdutosTest, SaveRefusalsWriteNothingAndFocusTheField)
{
    f = open();
    f->show();
    struct Case {
        std::function<void()> spoil;
        QString message;
        QString field;
    };
    const std::vector<Case> cases = {
        {[&] { setText("txt_cod_barras", "1234"); }, "O código do produto deve ter no minímo 5 digitos.",
         "txt_cod_barras"},
        {[&] { setText("txt_produto", ""); }, "Digite a descrição do produto", "txt_produto"},
        {[&] { choose("txt_ref", ""); }, "Digite a referência do produto exemplo: UN, CX, KG, PCT, FD ...", "txt_ref"},
        {[&] { setText("txt_custo", "0"); }, "Digite O valor de custo do produto", "txt_custo"},
        {[&] { setText("txt_estoque", ""); }, "Digite a quantidade em estoque do produto", "txt_estoque"},
        {[&] { setText("txt_estoque_minimo", "0"); }, "Determine a quantidade do estoque minimo para este produto",
         "txt_estoque_minimo"},
    };
    for (const Case& c : cases) {
        click(f, "btnNovoCadBusca");
        fillValid("78900001", "ARROZ");
        c.spoil();
        dialogs.clear();
        click(f, "btn_ok");
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.message.toStdString();
        EXPECT_EQ(dialogs.lastText(), c.message);
        QWidget* focus = f->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->objectName() == c.field || focus->parentWidget()->objectName() == c.field)
            << focus->objectName().toStdString();
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 0);
    EXPECT_EQ(historyRows(), 0);

    // 5 digits pass; the unknown NCM gets 7,85 / 18.
    click(f, "btnNovoCadBusca");
    fillValid("12345", "arroz");
    setText("txt_ncm", "");
    dialogs.clear();
    dialogs.answers.push_back(false); // no further product
    click(f, "btn_ok");
    EXPECT_EQ(dialogs.texts(),
              QStringList({"Produto cadastrado com sucesso!", "Escolha o tipo de busca, por nome ou por barras"}));
    EXPECT_EQ(dialogs.questions, QStringList({"Deseja cadastrar um novo produto?"}));
    QSqlQuery q = db->exec("SELECT * FROM produtos");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("pro_nome").toString(), "ARROZ");
    EXPECT_EQ(q.value("pro_ncm").toString(), "00000000");
    EXPECT_DOUBLE_EQ(q.value("imp_federal").toDouble(), 7.85);
    EXPECT_DOUBLE_EQ(q.value("imp_estadual").toDouble(), 18.0);
    EXPECT_DOUBLE_EQ(q.value("pro_custo").toDouble(), 8.0);
    EXPECT_EQ(page()->objectName(), "tab_consultar");
    QSqlQuery h = db->exec("SELECT obs, qtd, preco_custo, cod_usuario FROM prod_historico");
    ASSERT_TRUE(h.next());
    EXPECT_EQ(h.value(0).toString(), QStringLiteral("Cadastrado pelo usuário"));
    EXPECT_DOUBLE_EQ(h.value(1).toDouble(), 5);
    EXPECT_DOUBLE_EQ(h.value(2).toDouble(), 8);
    EXPECT_EQ(h.value(3).toInt(), 1);
}

TEST_F(FProdutosTest, ABarcodeOfAnInactiveProductMayBeReusedButNotOfAnActiveOne)
{
    addProduct("VELHO", "7891000", 1, QStringLiteral("NÃO"));
    addProduct("ATIVO", "7892000", 1);
    f = open();
    click(f, "btnNovoCadBusca");
    fillValid("7891000", "NOVO");
    dialogs.answers.push_back(true); // another product
    click(f, "btn_ok");
    EXPECT_EQ(dialogs.texts(), QStringList({"Produto cadastrado com sucesso!"}));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos WHERE pro_barra='7891000'").toInt(), 2);
    EXPECT_EQ(page()->objectName(), "tab_cadastrar");

    dialogs.clear();
    fillValid("7892000", "OUTRO");
    emit child<ExitLineEdit>(f, "txt_cod_barras")->exited(); // the warning on leaving the field
    click(f, "btn_ok");
    EXPECT_EQ(dialogs.texts(), QStringList({"Existe um produto cadastrado com este código",
                                            "Já existe um produto cadastrado com este código"}));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos WHERE pro_barra='7892000'").toInt(), 1);
}

TEST_F(FProdutosTest, LeavingTheBarcodeWarnsOnlyOfAnotherActiveProductsCode)
{
    addProduct("FEIJAO", "7893000", 10);
    addProduct("ATIVO", "7892000", 1);
    addProduct("VELHO", "7891000", 1, QStringLiteral("NÃO"));
    addProduct("ARROZ", "7894000", 1);
    addProduct("MILHO", "7894000", 1); // an older duplicate
    const QString warning = "Existe um produto cadastrado com este código";
    struct Case {
        const char* editing; // product opened for edit; empty for a new one
        const char* barra;
        bool warns;
    } cases[] = {
        {"FEIJAO", "7893000", false}, // its own code
        {"FEIJAO", "7892000", true},  // another active product's
        {"FEIJAO", "7891000", false}, // an inactive product's
        {"ARROZ", "7894000", true},   // its own, but another active product has it too
        {"", "7893000", true},        // a new product
        {"", "7895000", false},
    };
    f = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.editing) + " " + c.barra);
        dialogs.clear();
        if (*c.editing) {
            searchBy(0, c.editing);
            ASSERT_GE(f->lista().rowCount(), 1);
            click(f, "btn_editarProduto");
            ASSERT_EQ(text("txt_produto"), c.editing);
        } else {
            click(f, "btnNovoCadBusca");
        }
        type("txt_cod_barras", c.barra);
        EXPECT_EQ(dialogs.texts(), c.warns ? QStringList{warning} : QStringList{});
        click(f, "btnCancelaCadasrtro");
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 5);
}

TEST_F(FProdutosTest, EditWritesHistoryWithTheStockDifference)
{
    addProduct("FEIJAO", "7893000", 10);
    f = open();
    searchBy(0, "FEI");
    ASSERT_EQ(f->lista().rowCount(), 1);
    click(f, "btn_editarProduto");
    EXPECT_EQ(f->ACAO, "ALTERAR");
    EXPECT_EQ(text("txt_produto"), "FEIJAO");
    EXPECT_EQ(text("txt_estoque"), "10,00");
    EXPECT_DOUBLE_EQ(f->QTD_PRODUTO, 10);
    setText("txt_preco", "3,50");
    click(f, "btn_ok");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    click(f, "btn_editarProduto");
    click(f, "btn_ok");
    click(f, "btn_editarProduto");
    setText("txt_estoque", "7,5");
    click(f, "btn_ok");
    QStringList got;
    QSqlQuery q = db->exec("SELECT obs, qtd, preco_venda FROM prod_historico ORDER BY cod");
    while (q.next())
        got << QString("%1 %2 %3").arg(q.value(0).toString()).arg(q.value(1).toDouble()).arg(q.value(2).toDouble());
    EXPECT_EQ(got,
              QStringList({QStringLiteral("Alterado pelo usuário 0 3.5"), QStringLiteral("Alterado pelo usuário 0 3.5"),
                           QStringLiteral("Alterado pelo usuário -2.5 3.5")}));
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos").toDouble(), 7.5);
    // The history grid of the product lists them, newest first.
    click(f, "btn_editarProduto");
    EXPECT_EQ(f->historico().qryHistorico.rowCount(), 3);
    EXPECT_EQ(f->historico().qryHistorico.record(0).value("usuario").toString(), "Ana Souza");
}

TEST_F(FProdutosTest, NegativeStockShowsZeroWhenTheScreenOpensAgain)
{
    addProduct("SABAO", "7894000", 4);
    f = open();
    db->exec("UPDATE produtos SET pro_estoque = -3"); // sold past zero at the counter
    reopen();
    searchBy(1, "7894000");
    click(f, "btn_editarProduto");
    EXPECT_EQ(text("txt_estoque"), ""); // zero shows as an empty field
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos").toDouble(), 0);
}

TEST_F(FProdutosTest, SearchesTotalsAndLiteralText)
{
    addProduct("SUCO 100% UVA", "111111", 10, "SIM", 123.45);
    addProduct("SUCO 100 ML", "222222", 2);
    addProduct("COPO D'AGUA", "333333", 1);
    addProduct("DIVERSOS", "1", 0);
    f = open();
    click(f, "btn_pesquisar");
    EXPECT_EQ(dialogs.lastText(), "Escolha o tipo de busca, por nome ou por barras");
    searchBy(0, "");
    EXPECT_EQ(f->lista().rowCount(), 3);
    EXPECT_EQ(child<QLabel>(f, "lblTotalEstoque")->text(), "Total Estoque: R$ 1.240,50");
    searchBy(0, "100%");
    ASSERT_EQ(f->lista().rowCount(), 1);
    EXPECT_EQ(f->lista().record(0).value("pro_nome").toString(), "SUCO 100% UVA");
    EXPECT_EQ(child<QLabel>(f, "lblTotalEstoque")->text(), "Total Estoque: R$ 1.234,50");
    searchBy(0, "D'AGUA");
    EXPECT_EQ(f->lista().rowCount(), 1);
    dialogs.clear();
    searchBy(0, "' OR 1=1 -- %");
    EXPECT_EQ(f->lista().rowCount(), 0);
    EXPECT_EQ(dialogs.texts(), QStringList({"Produto não encontrado"}));
    EXPECT_EQ(child<QLabel>(f, "lblTotalEstoque")->text(), "Total Estoque: R$ 2,00"); // null sum: unchanged
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 4);

    // Expiry period with nothing in it: R$ 0,00.
    click(f, "btnValidade");
    EXPECT_EQ(f->lista().rowCount(), 0);
    EXPECT_EQ(child<QLabel>(f, "lblTotalEstoque")->text(), "Total Estoque: R$ 0,00");
    // Critical stock: below the minimum of 1; a stock equal to its minimum is not critical.
    db->exec("UPDATE produtos SET pro_estoque = 0 WHERE pro_nome = 'COPO D''AGUA'");
    db->exec("UPDATE produtos SET pro_estoque = 5, pro_estoque_critico = 5 WHERE pro_nome <> 'COPO D''AGUA'");
    click(f, "SpeedButton1");
    ASSERT_EQ(f->lista().rowCount(), 1);
    EXPECT_EQ(f->lista().record(0).value("pro_nome").toString(), "COPO D'AGUA");
}

TEST_F(FProdutosTest, DeleteAsksAndMarksInactive)
{
    addProduct("VELA", "555555", 1);
    f = open();
    searchBy(0, "VELA");
    dialogs.clear();
    dialogs.answers.push_back(false);
    click(f, "btn_excluir");
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("Exclusão cancelada!")}));
    dialogs.answers.push_back(true);
    click(f, "btn_excluir");
    EXPECT_EQ(dialogs.questions.last(), "Tem certeza que deseja exluir o produto selecionado?");
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("Produto excluído com sucesso!"));
    EXPECT_EQ(db->scalar("SELECT pro_ativo FROM produtos").toString(), QStringLiteral("NÃO"));
    EXPECT_EQ(f->lista().rowCount(), 0);
}

TEST_F(FProdutosTest, SharedFiscalDataFillsTheFieldsOnlyWhenOnline)
{
    db->exec("INSERT INTO dados_fiscais (fisc_codbarras, fisc_descricao, fisc_uni_medida, fisc_ncm, fisc_cfop, "
             "fisc_csosn) VALUES ('7896000', 'Cafe torrado', 'KG', '09012100', '5405', '500')");
    f = open();
    click(f, "btnNovoCadBusca");
    shell.online = false;
    type("txt_cod_barras", "7896000");
    EXPECT_EQ(text("txt_produto"), "");
    shell.online = true;
    type("txt_cod_barras", "7896000");
    EXPECT_EQ(text("txt_produto"), "CAFE TORRADO");
    EXPECT_EQ(child<QComboBox>(f, "txt_ref")->currentText(), "KG");
    EXPECT_EQ(text("txt_ncm"), "09012100");
    EXPECT_EQ(child<QComboBox>(f, "txt_cfop")->currentText(), "5405");
    EXPECT_EQ(child<QComboBox>(f, "txt_csosn")->currentText(), "500");
    // The shop profile "Ambrisa" keeps its own descriptions.
    setText("txt_produto", "");
    session.setEmpresa("Ambrisa");
    type("txt_cod_barras", "7896000");
    EXPECT_EQ(text("txt_produto"), "");
    session.setEmpresa("MERCADINHO");
    // The reference table unreachable: skipped without a word.
    setText("txt_produto", "");
    dm->conexaoCloud();
    db->exec("DROP TABLE dados_fiscais");
    type("txt_cod_barras", "7896000");
    EXPECT_EQ(text("txt_produto"), "");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
}

TEST_F(FProdutosTest, IbsCbsCodesAreCheckedSavedAndComeWithTheSharedData)
{
    f = open();
    f->show();
    const struct {
        const char* cst;
        const char* cls;
        QString message, field;
    } refused[] = {
        {"00", "000001", "O CST do IBS/CBS tem 3 números (ex.: 000).", "txt_cst_ibscbs"},
        {"000", "00001", "A classificação tributária (cClassTrib) do IBS/CBS tem 6 números (ex.: 000001).",
         "txt_cclasstrib"},
    };
    for (const auto& c : refused) {
        click(f, "btnNovoCadBusca");
        fillValid("78900001", "ARROZ");
        setText("txt_cst_ibscbs", c.cst);
        setText("txt_cclasstrib", c.cls);
        dialogs.clear();
        click(f, "btn_ok");
        EXPECT_EQ(dialogs.texts(), QStringList({c.message}));
        ASSERT_NE(f->focusWidget(), nullptr);
        EXPECT_EQ(f->focusWidget()->objectName(), c.field);
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 0);

    // Typed codes are kept; empty ones stay empty so the company's default applies.
    const struct {
        const char* barra;
        const char* cst;
        const char* cls;
        QVariant storedCst, storedCls;
    } saved[] = {
        {"78900002", "410", "410999", "410", "410999"},
        {"78900003", "", "", QVariant(), QVariant()},
    };
    for (const auto& c : saved) {
        click(f, "btnNovoCadBusca");
        fillValid(c.barra, "PRODUTO");
        setText("txt_cst_ibscbs", c.cst);
        setText("txt_cclasstrib", c.cls);
        dialogs.answers.push_back(false);
        click(f, "btn_ok");
        QSqlQuery q =
            db->exec("SELECT pro_cst_ibscbs, pro_cclasstrib FROM produtos WHERE pro_barra = :b", {{"b", c.barra}});
        ASSERT_TRUE(q.next()) << c.barra;
        EXPECT_EQ(q.value(0).isNull(), c.storedCst.isNull());
        EXPECT_EQ(q.value(0).toString(), c.storedCst.toString());
        EXPECT_EQ(q.value(1).toString(), c.storedCls.toString());
    }

    // The shared data per barcode brings the codes with the other fiscal fields.
    db->exec("INSERT INTO dados_fiscais (fisc_codbarras, fisc_descricao, fisc_uni_medida, fisc_ncm, fisc_cfop, "
             "fisc_csosn, fisc_cst_ibscbs, fisc_cclasstrib) "
             "VALUES ('7896001', 'Leite', 'UN', '04012010', '5102', '102', '000', '000001')");
    shell.online = true;
    click(f, "btnNovoCadBusca");
    type("txt_cod_barras", "7896001");
    EXPECT_EQ(text("txt_produto"), "LEITE");
    EXPECT_EQ(text("txt_cst_ibscbs"), "000");
    EXPECT_EQ(text("txt_cclasstrib"), "000001");
}

TEST_F(FProdutosTest, ToolsOfTheSearchPage)
{
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    addProduct("A", "999999", 1);
    db->exec("UPDATE produtos SET pro_ncm='01012100'");
    db->exec("INSERT INTO ipbt (ncm, nacionalfederal, estadual) VALUES ('01012100', 4.2, 17)");
    f = open();
    click(f, "btnAtualizaIPBT");
    EXPECT_EQ(dialogs.texts(), QStringList({"Aliguota IPBT atualizada com sucesso!"}));
    EXPECT_DOUBLE_EQ(db->scalar("SELECT imp_federal FROM produtos").toDouble(), 4.2);

    click(f, "btnImportaXML");
    EXPECT_EQ(dialogs.messages.size(), 2u); // no purchase import in this build: a notice

    click(f, "btnNovoCadBusca");
    click(f, "btn_gerarBarras");
    EXPECT_EQ(text("txt_cod_barras"), "2503150905075");
    click(f, "btnCancelaCadasrtro");
    EXPECT_EQ(page()->objectName(), "tab_consultar");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);
}

TEST_F(FProdutosTest, CategoriesFillTheCombosAndTheProduct)
{
    db->exec("INSERT INTO produto_categoria (cod, cod_empresa, nome, ativo) VALUES (5, 1, 'BEBIDAS', 'SIM'), "
             "(6, 1, 'VELHA', 'NÃO'), (7, 2, 'OUTRA', 'SIM')");
    f = open();
    f->show();
    auto* cb = child<QComboBox>(f, "cbCategoria");
    EXPECT_EQ(cb->count(), 2); // the empty entry and BEBIDAS
    click(f, "btnNovoCadBusca");
    cb->setCurrentIndex(1);
    EXPECT_EQ(f->FCOD_CATEGORIA, 5);
    fillValid("7897000", "AGUA");
    dialogs.answers.push_back(false);
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT cod_categoria FROM produtos").toInt(), 5);

    auto* cons = child<QComboBox>(f, "cbConsCategoria");
    cons->setCurrentIndex(1);
    EXPECT_EQ(f->FCOD_CONS_CATEGORIA, 5);
    searchBy(0, "");
    EXPECT_EQ(f->lista().rowCount(), 1);
    cons->setCurrentIndex(0);
    EXPECT_EQ(f->FCOD_CONS_CATEGORIA, 0);
}

} // namespace

namespace {

TEST_F(FProdutosTest, ReportPreviewsTheListedProducts)
{
    addProduct("ARROZ", "7898000", 10, "SIM", 3.5);
    addProduct("FEIJAO", "7899000", 2, "SIM", 6);
    db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'MERCADINHO')");
    {
        QSqlQuery q = db->exec("SELECT * FROM empresa");
        q.next();
        session.SQL_empresa = q.record();
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QDir(test::TestDatabase::schemaDir()).filePath(".."));
    f = open();
    searchBy(0, "");
    click(f, "BitBtn1");
    QDir::setCurrent(previous);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    auto* preview = f->findChild<print::ReportPreview*>();
    ASSERT_NE(preview, nullptr);
    const QString page = preview->report().pageText(0);
    EXPECT_TRUE(page.contains("MERCADINHO"));
    EXPECT_TRUE(page.contains("ARROZ"));
    EXPECT_TRUE(page.contains("FEIJAO"));
    EXPECT_TRUE(page.contains("R$ 47,00")) << page.toStdString(); // 10 x 3,50 + 2 x 6,00
    preview->close();

    // No template: the message names the file.
    click(f, "BitBtn1");
    EXPECT_TRUE(dialogs.lastText().contains("RelProdutos.fr3")) << dialogs.lastText().toStdString();
}

} // namespace

namespace {

TEST_F(FProdutosTest, OtherScreensOpenFromTheProductScreen)
{
    f = open();
    f->show();
    // No category yet: entering the combo offers the category register.
    dialogs.answers.push_back(true);
    QFocusEvent entering(QEvent::FocusIn);
    QApplication::sendEvent(child<QComboBox>(f, "cbCategoria"), &entering);
    EXPECT_TRUE(dialogs.questions.contains("Nenhuma categoria encontrada, deseja cadastrar agora?"));
    EXPECT_NE(screens.instance("frmProdutoCategoria"), nullptr);
    screens.close("frmProdutoCategoria");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    click(f, "btnCategoria");
    EXPECT_NE(screens.instance("frmProdutoCategoria"), nullptr);

    // The purchase import, once some subsystem registers it.
    screens.add("frmImportaXML", ScreenMode::Modeless, [](QWidget* p) {
        auto* w = new QWidget(p);
        w->setObjectName("frmImportaXML");
        return w;
    });
    dialogs.clear();
    click(f, "btnImportaXML");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_NE(screens.instance("frmImportaXML"), nullptr);
}

} // namespace

namespace {

class FProdutosEditTest : public FProdutosTest {
protected:
    void openActive()
    {
        f = open();
        f->show();
        QApplication::setActiveWindow(f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    }
    /// What F11 runs: the screen's "Gravar Produto" action.
    void pressF11()
    {
        for (QAction* a : f->actions())
            if (a->text() == "Gravar Produto") {
                ASSERT_EQ(a->shortcut(), QKeySequence(Qt::Key_F11));
                a->trigger();
                return;
            }
        FAIL() << "no F11 action";
    }
    void leaveTo(const QString& name) { child<QWidget>(f, name)->setFocus(Qt::TabFocusReason); }
    /// "Novo" with valid fields, the focus already past the barcode (whose
    /// exit, offline, sends the focus to the description).
    void novoValido(const QString& barra, const QString& nome)
    {
        click(f, "btnNovoCadBusca");
        fillValid(barra, nome);
        leaveTo("txt_produto");
    }
};

TEST_F(FProdutosEditTest, F11SavesOnlyAnEditInProgress)
{
    addProduct("FEIJAO", "7893000", 10);
    openActive();
    searchBy(0, "FEI");
    click(f, "btn_editarProduto");
    setText("txt_preco", "9,99");
    setText("txt_estoque", "50");
    click(f, "btnCancelaCadasrtro");
    dialogs.clear();
    pressF11();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos").toDouble(), 3);
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos").toDouble(), 10);
    EXPECT_EQ(historyRows(), 0);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();

    // After a save, F11 on the search page does not write the product again
    // over the sales made since.
    click(f, "btn_editarProduto");
    pressF11();
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(page()->objectName(), "tab_consultar");
    db->exec("UPDATE produtos SET pro_estoque = 4");
    pressF11();
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos").toDouble(), 4);
    EXPECT_EQ(historyRows(), 1);

    // An abandoned new product is not inserted either.
    click(f, "btnNovoCadBusca");
    fillValid("7894000", "ARROZ");
    click(f, "btnCancelaCadasrtro");
    pressF11();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);
    EXPECT_EQ(historyRows(), 1);
}

TEST_F(FProdutosEditTest, OutOfRangeValuesAreRefusedNamingTheField)
{
    addProduct("FEIJAO", "7893000", 10);
    openActive();
    const struct {
        QString field, typed, message;
    } cases[] = {
        {"txt_custo", "99.999.999.999,00",
         "O valor do campo \"Preço de Custo\" está fora do limite permitido (de 0,00 a 9.999.999.999,99)."},
        {"txt_preco", "-1,00",
         "O valor do campo \"Preço Vista\" está fora do limite permitido (de 0,00 a 9.999.999.999,99)."},
        {"txt_prazo", "10.000.000.000,00",
         "O valor do campo \"Preço Crédito\" está fora do limite permitido (de 0,00 a 9.999.999.999,99)."},
        {"txt_lucro_vista", "10.000.000.000,00",
         "O valor do campo \"% Lucro Vista\" está fora do limite permitido (de -9.999.999.999,99 a 9.999.999.999,99)."},
        {"txt_estoque", "10.000.000.000,00",
         "O valor do campo \"Estoque\" está fora do limite permitido (de -9.999.999.999,99 a 9.999.999.999,99)."},
    };
    for (const auto& c : cases) {
        novoValido("78900001", "ARROZ");
        setText(c.field, c.typed);
        dialogs.clear();
        click(f, "btn_ok");
        EXPECT_EQ(dialogs.texts(), QStringList{c.message}) << c.field.toStdString();
        EXPECT_EQ(f->focusWidget(), child<QWidget>(f, c.field));
        click(f, "btnCancelaCadasrtro");
    }
    // An edit whose stock difference the history cannot hold.
    db->exec("UPDATE produtos SET pro_estoque = -5000000000"); // sold far past zero since the screen opened
    searchBy(0, "FEI");
    click(f, "btn_editarProduto");
    setText("txt_estoque", "5.000.000.000,00");
    dialogs.clear();
    click(f, "btn_ok");
    EXPECT_EQ(dialogs.texts(), QStringList{"O valor do campo \"Estoque\" está fora do limite permitido "
                                           "(de -9.999.999.999,99 a 9.999.999.999,99)."});
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos").toDouble(), -5000000000.0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);
    EXPECT_EQ(historyRows(), 0);
}

TEST_F(FProdutosEditTest, AFailedHistoryRowUndoesTheWholeSaveAndNoSuccessFollows)
{
    addProduct("FEIJAO", "7893000", 10);
    openActive();
    db->exec("DROP TABLE prod_historico");

    click(f, "btnNovoCadBusca");
    fillValid("78900001", "ARROZ");
    dialogs.clear();
    dialogs.defaultAnswer = true;
    click(f, "btn_ok");
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.lastText().startsWith(QStringLiteral("Erro ao salvar histórico. ")))
        << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);
    // The new product stays pending: fixing the cause and saving again works.
    EXPECT_EQ(page()->objectName(), "tab_cadastrar");
    EXPECT_EQ(f->ACAO, "INSERRIR");

    click(f, "btnCancelaCadasrtro");
    searchBy(0, "FEI");
    click(f, "btn_editarProduto");
    setText("txt_preco", "9,99");
    dialogs.clear();
    click(f, "btn_ok");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().startsWith(QStringLiteral("Erro ao salvar histórico. ")));
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos").toDouble(), 3);
    EXPECT_EQ(page()->objectName(), "tab_cadastrar");
}

TEST_F(FProdutosEditTest, TheCategoryBoxShowsWhatIsSavedAndNovoStartsWithNone)
{
    db->exec("INSERT INTO produto_categoria (cod, cod_empresa, nome, ativo) VALUES (5, 1, 'BEBIDAS', 'SIM'), "
             "(8, 1, 'LIMPEZA', 'SIM'), (9, 1, 'ANTIGA', 'NÃO')");
    openActive();
    click(f, "btnNovoCadBusca");
    auto* cb = child<QComboBox>(f, "cbCategoria");
    cb->setFocus(Qt::TabFocusReason);
    cb->showPopup();
    QAbstractItemView* list = cb->view();
    ASSERT_TRUE(list->isVisible());
    const QModelIndex limpeza = list->model()->index(cb->findText("LIMPEZA"), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(limpeza).center());
    QApplication::processEvents();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(cb->currentText(), "LIMPEZA");
    EXPECT_EQ(f->FCOD_CATEGORIA, 8);
    leaveTo("txt_produto");
    EXPECT_EQ(cb->currentText(), "LIMPEZA");
    EXPECT_EQ(f->FCOD_CATEGORIA, 8);

    fillValid("78900001", "SABAO");
    dialogs.answers.push_back(true); // another product
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT cod_categoria FROM produtos WHERE pro_barra='78900001'").toInt(), 8);
    // The next product starts with none, and none is what it gets.
    EXPECT_EQ(cb->currentText(), "");
    EXPECT_EQ(f->FCOD_CATEGORIA, 0);
    cb->setFocus(Qt::TabFocusReason);
    leaveTo("txt_produto");
    fillValid("78900002", "VASSOURA");
    dialogs.answers.push_back(false);
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT cod_categoria FROM produtos WHERE pro_barra='78900002'").toInt(), 0);

    // A product of a category no longer active shows it, and keeps it.
    db->exec("UPDATE produtos SET cod_categoria = 9 WHERE pro_barra='78900002'");
    searchBy(1, "78900002");
    click(f, "btn_editarProduto");
    EXPECT_EQ(cb->currentText(), "ANTIGA");
    cb->setFocus(Qt::TabFocusReason);
    leaveTo("txt_produto");
    EXPECT_EQ(cb->currentText(), "ANTIGA");
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT cod_categoria FROM produtos WHERE pro_barra='78900002'").toInt(), 9);
}

TEST_F(FProdutosEditTest, ATypedExpiryDateIsKeptAndAnEmptyOneStaysTheZeroDate)
{
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(9, 0, 0)));
    openActive();
    auto* d = child<QDateEdit>(f, "dtValidade");
    novoValido("78900001", "LEITE");
    d->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(d, "25122026");
    leaveTo("txt_produto");
    EXPECT_EQ(d->date(), QDate(2026, 12, 25));
    EXPECT_EQ(d->text(), "25/12/2026");
    dialogs.answers.push_back(true);
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT pro_validade FROM produtos WHERE pro_barra='78900001'").toDate(), QDate(2026, 12, 25));

    // Passing through an empty date changes nothing: it stays blank and saves the zero date.
    EXPECT_EQ(d->text().trimmed(), "");
    fillValid("78900002", "PAO");
    leaveTo("txt_produto");
    d->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(d->text(), "15/03/2024"); // today offered to type over
    leaveTo("txt_produto");
    EXPECT_EQ(d->text().trimmed(), "");
    dialogs.answers.push_back(true);
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT pro_validade FROM produtos WHERE pro_barra='78900002'").toDate(), QDate(1899, 12, 30));

    // A click anywhere in the blank field, then typing, works the same.
    fillValid("78900003", "OVOS");
    leaveTo("txt_produto");
    auto* line = d->findChild<QLineEdit*>();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() / 2, line->height() / 2));
    QTest::keyClicks(d, "31012027");
    leaveTo("txt_produto");
    EXPECT_EQ(d->text(), "31/01/2027");
    dialogs.answers.push_back(true);
    click(f, "btn_ok");
    EXPECT_EQ(db->scalar("SELECT pro_validade FROM produtos WHERE pro_barra='78900003'").toDate(), QDate(2027, 1, 31));

    // The calendar of an empty date opens on today.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(d->width() - 5, d->height() / 2));
    ASSERT_TRUE(d->calendarWidget()->isVisible());
    EXPECT_EQ(d->calendarWidget()->yearShown(), 2024);
    EXPECT_EQ(d->calendarWidget()->monthShown(), 3);
    d->calendarWidget()->hide();
}

TEST_F(FProdutosEditTest, TextThatIsNotANumberIsRefusedOnceAndTheValueComesBack)
{
    addProduct("FEIJAO", "7893000", 10); // cost 2, prices 3, mark-ups 50
    openActive();
    searchBy(0, "FEI");
    click(f, "btn_editarProduto");
    QLineEdit* preco = edit("txt_preco");
    preco->setFocus(Qt::TabFocusReason);
    preco->selectAll();
    QTest::keyClicks(preco, "abc");
    dialogs.clear();
    leaveTo("txt_estoque");
    EXPECT_EQ(dialogs.texts(), QStringList{"'abc' não é um valor numérico válido"});
    EXPECT_EQ(text("txt_preco"), "3,00");
    EXPECT_EQ(text("txt_lucro_vista"), "50,00");

    // Back into the field and out, then a new mark-up: no further message.
    preco->setFocus(Qt::MouseFocusReason);
    leaveTo("txt_estoque");
    QLineEdit* lucro = edit("txt_lucro_vista");
    lucro->setFocus(Qt::TabFocusReason);
    lucro->selectAll();
    QTest::keyClicks(lucro, "20");
    leaveTo("txt_estoque");
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(text("txt_preco"), "2,40");
    EXPECT_EQ(text("txt_prazo"), "2,40");
    click(f, "btn_ok");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos").toDouble(), 2.4);
}

TEST_F(FProdutosEditTest, TwoEmptyMarkupsRefuseOnceAndKeepTheFocus)
{
    openActive();
    novoValido("78900001", "ARROZ");
    setText("txt_lucro_vista", "");
    setText("txt_lucro_prazo", "");
    edit("txt_lucro_vista")->setFocus(Qt::TabFocusReason);
    dialogs.clear();
    leaveTo("txt_lucro_prazo");
    EXPECT_EQ(dialogs.texts(), QStringList{"Digite a porcentagem lucro para o preço a vista"});
    EXPECT_EQ(QApplication::focusWidget(), edit("txt_lucro_vista"));
    // The user goes on: a mark-up typed, the other field left empty once.
    setText("txt_lucro_vista", "25");
    leaveTo("txt_lucro_prazo");
    EXPECT_EQ(text("txt_preco"), "10,00");
    EXPECT_EQ(text("txt_lucro_prazo"), "25,00");
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.texts().join("|").toStdString();
}

} // namespace

TEST_F(FProdutosTest, TheFormAsksForNoMoreHeightThanTheList)
{
    // A taller form would stretch the main window past a 1366x768 screen's foot
    // and hide the list's buttons ("Estoque Critico", "Relatório"...): it scrolls.
    f = open();
    auto* paginas = child<QTabWidget>(f, "Page_produtos");
    QWidget* lista = paginas->widget(0);
    QWidget* ficha = paginas->widget(1);
    ASSERT_EQ(ficha->objectName(), "tab_cadastrar");
    EXPECT_LE(ficha->minimumSizeHint().height(), lista->minimumSizeHint().height());
    EXPECT_TRUE(ficha->findChild<QWidget*>("txt_produto"));
}
