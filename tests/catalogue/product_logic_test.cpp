#include "catalogue/product_rules.h"
#include "catalogue/product_store.h"

#include "support/db_fixture.h"
#include "support/fake_shell.h"

#include <functional>
#include <limits>

using namespace mercalo;
using namespace mercalo::produto;

namespace {

TEST(Pricing, ExamplesOfTheRegister)
{
    EXPECT_DOUBLE_EQ(precoDeMarkup(8.0, 35), 10.80);
    EXPECT_DOUBLE_EQ(markupDePreco(8.0, 12.0), 50.0);
    EXPECT_DOUBLE_EQ(markupDePreco(5.0, 1.0), -80.0);
    EXPECT_DOUBLE_EQ(precoDeMarkup(3.33, 33.3), 4.44); // 4.43889 rounds to two places
    EXPECT_DOUBLE_EQ(markupDePreco(3.0, 4.0), 33.33);
    EXPECT_THROW(markupDePreco(0, 10), std::domain_error);
}

TEST(SaveChecks, ValuesBeyondTheColumnsAreRefusedNamingTheField)
{
    Campos ok;
    ok.custo = 8;
    ok.preco = ok.precoPrazo = 10;
    ok.porcentagem = ok.porcentagemPrazo = 25;
    ok.estoque = 5;
    EXPECT_FALSE(verificaLimites(ok).has_value());
    struct Case {
        std::function<void(Campos&)> change;
        std::optional<double> anterior;
        const char* field; // empty: accepted
    };
    const Case cases[] = {
        {[](Campos& c) { c.custo = 99999999999.0; }, {}, "txt_custo"},
        {[](Campos& c) {
             c.custo = kLimiteValor;
             c.preco = c.precoPrazo = kLimiteValor;
         },
         {},
         ""},
        {[](Campos& c) { c.preco = -0.01; }, {}, "txt_preco"},
        {[](Campos& c) { c.precoPrazo = 10000000000.0; }, {}, "txt_prazo"},
        {[](Campos& c) {
             c.porcentagem = -80;
             c.porcentagemPrazo = -kLimiteValor;
         },
         {},
         ""},
        {[](Campos& c) { c.porcentagem = std::numeric_limits<double>::quiet_NaN(); }, {}, "txt_lucro_vista"},
        {[](Campos& c) { c.porcentagemPrazo = 1e40; }, {}, "txt_lucro_prazo"},
        {[](Campos& c) { c.estoque = -kLimiteValor; }, {}, ""},
        {[](Campos& c) { c.estoque = -10000000000.0; }, {}, "txt_estoque"},
        {[](Campos& c) { c.estoque = 5000000000.0; }, -5000000000.0, "txt_estoque"},
        {[](Campos& c) { c.estoque = 5000000000.0; }, -4999999999.0, ""},
    };
    for (const Case& c : cases) {
        Campos f = ok;
        c.change(f);
        const auto r = verificaLimites(f, c.anterior);
        SCOPED_TRACE(c.field);
        if (*c.field == 0) {
            EXPECT_FALSE(r.has_value()) << r->mensagem.toStdString();
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->campo, QString::fromLatin1(c.field));
    }
    Campos caro = ok;
    caro.custo = 99999999999.0;
    EXPECT_EQ(verificaLimites(caro)->mensagem,
              "O valor do campo \"Preço de Custo\" está fora do limite permitido (de 0,00 a 9.999.999.999,99).");
}

TEST(SaveChecks, FirstFailingCheckInOrder)
{
    Campos ok;
    ok.barra = "12345";
    ok.nome = "ARROZ";
    ok.ref = "UN";
    ok.custo = 1;
    ok.estoque = 1;
    ok.estoqueCritico = 1;
    EXPECT_FALSE(verificaSalvar(ok).has_value());

    struct Case {
        std::function<void(Campos&)> change;
        const char* message;
        const char* field;
    };
    const Case cases[] = {
        {[](Campos& c) {
             c.barra = "1234";
             c.nome.clear();
         },
         "O código do produto deve ter no minímo 5 digitos.", "txt_cod_barras"},
        {[](Campos& c) {
             c.nome = "  ";
             c.custo = 0;
         },
         "Digite a descrição do produto", "txt_produto"},
        {[](Campos& c) { c.ref.clear(); }, "Digite a referência do produto exemplo: UN, CX, KG, PCT, FD ...",
         "txt_ref"},
        {[](Campos& c) {
             c.custo = 0;
             c.estoque = 0;
         },
         "Digite O valor de custo do produto", "txt_custo"},
        {[](Campos& c) { c.estoque = 0; }, "Digite a quantidade em estoque do produto", "txt_estoque"},
        {[](Campos& c) { c.estoqueCritico = 0; }, "Determine a quantidade do estoque minimo para este produto",
         "txt_estoque_minimo"},
    };
    for (const Case& c : cases) {
        Campos f = ok;
        c.change(f);
        const auto r = verificaSalvar(f);
        ASSERT_TRUE(r.has_value()) << c.message;
        EXPECT_EQ(r->mensagem, QString::fromUtf8(c.message));
        EXPECT_EQ(r->campo, c.field);
    }
    Campos negative = ok;
    negative.estoque = -3; // not zero: accepted
    EXPECT_FALSE(verificaSalvar(negative).has_value());
}

class ProductStoreTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        store = std::make_unique<ProductStore>(*dm, session);
    }
    void add(const QString& nome, const QString& barra, double custo, double estoque, int empresa = 1,
             const QString& ativo = "SIM", int categoria = 1)
    {
        db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_custo, pro_estoque, pro_estoque_critico, "
                 "pro_cod_empresa, pro_ativo, cod_categoria) VALUES (:n, :b, :c, :e, 2, :emp, :a, :cat)",
                 {{"n", nome},
                  {"b", barra},
                  {"c", custo},
                  {"e", estoque},
                  {"emp", empresa},
                  {"a", ativo},
                  {"cat", categoria}});
    }
    QStringList names(const FiltroProdutos& f)
    {
        QStringList out;
        QSqlQuery q = store->listar(f);
        while (q.next())
            out << q.value("pro_nome").toString();
        out.sort();
        return out;
    }
    static FiltroProdutos busca(int tipo, const QString& texto)
    {
        FiltroProdutos f;
        f.rgBuscar = tipo;
        f.texto = texto;
        return f;
    }
    std::unique_ptr<ProductStore> store;
};

TEST_F(ProductStoreTest, SearchListsActiveProductsOfTheCompanyWithoutReservedRows)
{
    add("ARROZ", "7890001", 2, 10);
    add("FEIJAO", "7890002", 3, 1);
    add("DIVERSOS", "1", 0, 0);
    add("DESCONTO", "2", 0, 0);
    add("VELHO", "7890003", 1, 1, 1, QStringLiteral("NÃO"));
    add("OUTRA LOJA", "7890004", 1, 1, 2);
    EXPECT_EQ(names(busca(0, "")), QStringList({"ARROZ", "FEIJAO"}));
    EXPECT_EQ(names(busca(0, "RRO")), QStringList({"ARROZ"}));
    EXPECT_EQ(names(busca(1, "0002")), QStringList({"FEIJAO"}));
    EXPECT_DOUBLE_EQ(*store->totalEstoque(busca(0, "")), 23.0);
    EXPECT_FALSE(store->totalEstoque(busca(0, "NADA")).has_value());

    FiltroProdutos critico;
    critico.tipo = FiltroProdutos::Tipo::Critico; // stock below 2
    EXPECT_EQ(names(critico), QStringList({"FEIJAO"}));

    // At the minimum: not critical, but at or below it (the dashboard's list); the
    // reserved, inactive and other company's rows stay out of both.
    add("MILHO", "7890005", 1, 2);
    EXPECT_EQ(names(critico), QStringList({"FEIJAO"}));
    FiltroProdutos noMinimo;
    noMinimo.tipo = FiltroProdutos::Tipo::NoMinimo;
    EXPECT_EQ(names(noMinimo), QStringList({"FEIJAO", "MILHO"}));
}

TEST_F(ProductStoreTest, SearchTextWithQuotesAndPercentFindsWhatContainsIt)
{
    add("SUCO 100% UVA", "111111", 1, 1);
    add("SUCO 100 ML", "222222", 1, 1);
    add("COPO D'AGUA", "333333", 1, 1);
    add("COPO DAGUA", "444444", 1, 1);
    add("A_B", "555555", 1, 1);
    add("AXB", "666666", 1, 1);
    EXPECT_EQ(names(busca(0, "100%")), QStringList({"SUCO 100% UVA"}));
    EXPECT_EQ(names(busca(0, "D'AGUA")), QStringList({"COPO D'AGUA"}));
    EXPECT_EQ(names(busca(0, "A_B")), QStringList({"A_B"}));
    EXPECT_EQ(names(busca(0, "%' OR '1'='1")), QStringList());
    EXPECT_EQ(names(busca(1, "%")), QStringList());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 6);
}

TEST_F(ProductStoreTest, CategoryAndExpiryFilters)
{
    add("A", "1111111", 2, 1, 1, "SIM", 3);
    add("B", "2222222", 2, 1, 1, "SIM", 4);
    db->exec("UPDATE produtos SET pro_validade='2024-03-10' WHERE pro_nome='A'");
    db->exec("UPDATE produtos SET pro_validade='2024-03-20' WHERE pro_nome='B'");
    FiltroProdutos f = busca(0, "");
    f.categoriaAtiva = true;
    f.categoria = 4;
    EXPECT_EQ(names(f), QStringList({"B"}));

    FiltroProdutos v;
    v.tipo = FiltroProdutos::Tipo::Validade;
    v.inicio = QDate(2024, 3, 10);
    v.fim = QDate(2024, 3, 19);
    EXPECT_EQ(names(v), QStringList({"A"}));
    v.fim = QDate(2024, 3, 20); // both bounds included
    EXPECT_EQ(names(v), QStringList({"A", "B"}));
    v.inicio = QDate(2025, 1, 1);
    v.fim = QDate(2025, 1, 2);
    EXPECT_FALSE(store->totalEstoque(v).has_value());
}

TEST_F(ProductStoreTest, BarcodeInUseOnlyByActiveProductsOfTheCompany)
{
    add("VELHO", "7891000", 1, 1, 1, QStringLiteral("NÃO"));
    add("OUTRA", "7892000", 1, 1, 2);
    add("ATIVO", "7893000", 1, 1);
    EXPECT_FALSE(store->barraEmUso("7891000"));
    EXPECT_FALSE(store->barraEmUso("7892000"));
    EXPECT_TRUE(store->barraEmUso("7893000"));
}

TEST_F(ProductStoreTest, LeavingTheBarcodeWarnsAndFillsFromTheSharedData)
{
    add("ATIVO", "7893000", 1, 1);
    const int proprio = db->scalar("SELECT pro_id FROM produtos WHERE pro_nome = 'ATIVO'").toInt();
    db->exec("INSERT INTO dados_fiscais (fisc_codbarras, fisc_descricao, fisc_uni_medida, fisc_ncm, fisc_cfop, "
             "fisc_csosn, fisc_cst_ibscbs, fisc_cclasstrib) VALUES "
             "('7896000', 'Cafe torrado', 'KGSXX', '0901.21.00.99', '5405', '500', '0-0', '1-0001'),"
             "('7893000', 'Feijao', 'UN', '07133399', '5102', '102', NULL, NULL)");
    using F = SaidaBarra::Foco;
    const QString aviso = "Existe um produto cadastrado com este código";
    struct Case {
        const char* empresa;
        bool online;
        const char* barra;
        bool editandoProprio; // the product that holds the code is the one being edited
        bool avisa;
        const char* descricao; // filled description, or none
        F foco;
        bool perguntaInternet;
    } cases[] = {
        {"Loja", true, "", false, false, nullptr, F::Fica, false},
        {"Loja", true, "7896000", false, false, "CAFE TORRADO", F::Custo, true},
        {"Loja", false, "7896000", false, false, nullptr, F::Produto, true},
        {"Loja", true, "7899999", false, false, nullptr, F::Produto, true},
        {"Loja", true, "7893000", false, true, "FEIJAO", F::Custo, true},
        {"Loja", true, "7893000", true, false, "FEIJAO", F::Custo, true},
        {"Ambrisa", true, "7896000", false, false, nullptr, F::Fica, false},
        {"Ambrisa", true, "7893000", false, true, nullptr, F::Fica, false},
        {"ambrisa", true, "7896000", false, false, "CAFE TORRADO", F::Custo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.empresa) + " " + c.barra + (c.online ? " online" : " offline"));
        session.setEmpresa(c.empresa);
        test::FakeShell shell;
        shell.online = c.online;
        const SaidaBarra r = store->saiCodBarras(c.barra, c.editandoProprio ? proprio : 0, shell);
        EXPECT_TRUE(r.erro.isEmpty()) << r.erro.toStdString();
        EXPECT_EQ(r.aviso, c.avisa ? aviso : QString());
        EXPECT_EQ(r.foco, c.foco);
        EXPECT_EQ(shell.internetAsked > 0, c.perguntaInternet);
        ASSERT_EQ(r.campos.has_value(), c.descricao != nullptr);
        if (r.campos) {
            EXPECT_EQ(r.campos->descricao, c.descricao);
        }
    }

    // The boxes get the shared values as they take them: unit of 3, digits only.
    session.setEmpresa("Loja");
    test::FakeShell shell;
    shell.online = true;
    const SaidaBarra cafe = store->saiCodBarras("7896000", 0, shell);
    ASSERT_TRUE(cafe.campos);
    EXPECT_EQ(cafe.campos->unidade, "KGS");
    EXPECT_EQ(cafe.campos->ncm, "09012100"); // first 8 digits
    EXPECT_EQ(cafe.campos->cfop, "5405");
    EXPECT_EQ(cafe.campos->csosn, "500");
    EXPECT_EQ(cafe.campos->cstIbsCbs, "00");
    EXPECT_EQ(cafe.campos->cClassTrib, "10001");

    // The shared table unreachable: skipped without a word.
    dm->conexaoCloud();
    db->exec("DROP TABLE dados_fiscais");
    const SaidaBarra semTabela = store->saiCodBarras("7896000", 0, shell);
    EXPECT_TRUE(semTabela.erro.isEmpty());
    EXPECT_FALSE(semTabela.campos);
    EXPECT_EQ(semTabela.foco, F::Produto);

    // The duplicate check failing is an error, and nothing else is looked up.
    db->exec("DROP TABLE produtos");
    shell.internetAsked = 0;
    const SaidaBarra erro = store->saiCodBarras("7896000", 0, shell);
    EXPECT_FALSE(erro.erro.isEmpty());
    EXPECT_EQ(erro.foco, F::Fica);
    EXPECT_EQ(shell.internetAsked, 0);
}

TEST_F(ProductStoreTest, InsertAndUpdateWriteEveryColumn)
{
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(9, 0)));
    Campos c;
    c.nome = "arroz tipo 1";
    c.barra = "7891234";
    c.ref = "KG";
    c.custo = 8;
    c.porcentagem = 35;
    c.preco = 10.8;
    c.porcentagemPrazo = 50;
    c.precoPrazo = 12;
    c.estoque = 5;
    c.estoqueCritico = 2;
    c.peso = 1.5;
    c.ncm = "";
    c.impFederal = 4.2;
    c.impEstadual = 18;
    c.codCategoria = 3;
    const int id = store->inserir(c);
    QSqlQuery q = db->exec("SELECT * FROM produtos WHERE pro_id=:id", {{"id", id}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("pro_nome").toString(), "ARROZ TIPO 1");
    EXPECT_EQ(q.value("pro_ncm").toString(), "00000000");
    EXPECT_EQ(q.value("pro_cest").toString(), "0000000");
    EXPECT_EQ(q.value("pro_validade").toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(q.value("pro_ativo").toString(), "SIM");
    EXPECT_EQ(q.value("pro_cad_ncm").toInt(), 0);
    EXPECT_EQ(q.value("pro_csosn").toInt(), 102);
    EXPECT_EQ(q.value("pro_cfop").toInt(), 5102);
    EXPECT_EQ(q.value("pro_cod_empresa").toInt(), 1);
    EXPECT_DOUBLE_EQ(q.value("pro_preco_prazo").toDouble(), 12);
    EXPECT_DOUBLE_EQ(q.value("imp_federal").toDouble(), 4.2);
    EXPECT_EQ(q.value("cod_categoria").toInt(), 3);
    EXPECT_EQ(q.value("pro_data_ult_alteracao").toDateTime(), QDateTime(QDate(2024, 3, 15), QTime(9, 0)));

    c.nome = "arroz";
    c.estoque = 7;
    store->alterar(id, c);
    EXPECT_EQ(db->scalar("SELECT pro_nome FROM produtos WHERE pro_id=:id", {{"id", id}}).toString(), "ARROZ");
    store->desativar(id);
    EXPECT_EQ(db->scalar("SELECT pro_ativo FROM produtos WHERE pro_id=:id", {{"id", id}}).toString(),
              QStringLiteral("NÃO"));
}

} // namespace

namespace {

Campos produtoValido(const QString& barra, const QString& nome)
{
    Campos c;
    c.barra = barra;
    c.nome = nome;
    c.ref = "UN";
    c.custo = 2;
    c.porcentagem = c.porcentagemPrazo = 50;
    c.preco = c.precoPrazo = 3;
    c.estoque = 10;
    c.estoqueCritico = 1;
    c.ncm = "00000000";
    return c;
}

TEST_F(ProductStoreTest, SaveInsertsTheProductWithItsHistoryRowAndEditWritesTheStockDifference)
{
    const SaveOutcome novo = store->salvar(produtoValido("78900001", "ARROZ"), 0);
    ASSERT_TRUE(novo.ok()) << novo.message.toStdString();
    EXPECT_GT(novo.id, 0);
    EXPECT_EQ(db->scalar("SELECT pro_nome FROM produtos WHERE pro_id = :id", {{"id", novo.id}}).toString(), "ARROZ");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT qtd FROM prod_historico WHERE cod_produto = :id", {{"id", novo.id}}).toDouble(),
                     10);

    Campos editado = produtoValido("78900001", "ARROZ TIPO 1");
    editado.estoque = 4;
    const SaveOutcome alt = store->salvar(editado, novo.id, 10);
    ASSERT_TRUE(alt.ok()) << alt.message.toStdString();
    EXPECT_EQ(alt.id, novo.id);
    EXPECT_EQ(db->scalar("SELECT pro_nome FROM produtos WHERE pro_id = :id", {{"id", novo.id}}).toString(),
              "ARROZ TIPO 1");
    EXPECT_DOUBLE_EQ(db->scalar("SELECT qtd FROM prod_historico WHERE obs = 'Alterado pelo usuário'").toDouble(), -6);
}

TEST_F(ProductStoreTest, SaveRefusalsWriteNothingAndNameTheField)
{
    add("FEIJAO", "7893000", 3, 1);
    struct Case {
        Campos campos;
        const char* field;
    };
    Campos semNome = produtoValido("78900002", "");
    Campos caro = produtoValido("78900003", "CARO");
    caro.custo = 99999999999.0;
    const Case cases[] = {
        {semNome, "txt_produto"},
        {caro, "txt_custo"},
        {produtoValido("7893000", "OUTRO FEIJAO"), "txt_produto"}, // barcode of an active product
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const SaveOutcome r = store->salvar(c.campos, 0);
        EXPECT_EQ(r.kind, SaveOutcome::Kind::Refused);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_EQ(r.field, QString::fromLatin1(c.field));
    }
    EXPECT_EQ(store->salvar(produtoValido("7893000", "X"), 0).message,
              "Já existe um produto cadastrado com este código");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM prod_historico").toInt(), 0);
}

TEST_F(ProductStoreTest, AFailedHistoryRowLeavesNoProductBehind)
{
    add("FEIJAO", "7893000", 3, 1);
    db->exec("DROP TABLE prod_historico");

    const SaveOutcome novo = store->salvar(produtoValido("78900001", "ARROZ"), 0);
    EXPECT_EQ(novo.kind, SaveOutcome::Kind::Failed);
    EXPECT_TRUE(novo.message.startsWith(QStringLiteral("Erro ao salvar histórico. "))) << novo.message.toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM produtos").toInt(), 1);

    const int id = db->scalar("SELECT pro_id FROM produtos").toInt();
    const SaveOutcome alt = store->salvar(produtoValido("7893000", "FEIJAO PRETO"), id, 1);
    EXPECT_EQ(alt.kind, SaveOutcome::Kind::Failed);
    EXPECT_EQ(db->scalar("SELECT pro_nome FROM produtos").toString(), "FEIJAO");
}

} // namespace
