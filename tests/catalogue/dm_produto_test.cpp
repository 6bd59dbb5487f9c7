#include "catalogue/dm_produto.h"

#include "support/db_fixture.h"

#include <QSqlRecord>

using namespace mercalo;

namespace {

class DmProdutoTest : public test::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 7;
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) "
                 "VALUES (7, 'ana', 'Ana Souza', 1), (8, 'rui', 'Rui Lima', 1)");
        hist = std::make_unique<TDm_Produto>(*dm, session);
    }
    std::unique_ptr<TDm_Produto> hist;
};

TEST_F(DmProdutoTest, HistoryRowsAreListedNewestFirstWithTheOperatorsName)
{
    clock.set(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    hist->SalvaHistorico(42, "Cadastrado pelo usuário", 10.8, 8.0, 5);
    clock.advanceSeconds(60);
    hist->SalvaHistorico(42, "Alterado pelo usuário", 11.5, 8.5, -2.5);
    hist->SalvaHistorico(43, "Alterado pelo usuário", 1, 1, 1);
    // A row by an operator no longer in usuarios is not listed.
    db->exec("INSERT INTO prod_historico (cod_produto, cod_usuario, data_historico, qtd, obs) "
             "VALUES (42, 99, '2024-06-01 00:00:00', 1, 'orphan')");

    hist->ListarHistorico(42);
    QueryModel& m = hist->qryHistorico;
    ASSERT_EQ(m.rowCount(), 2);
    const QSqlRecord newest = m.record(0);
    EXPECT_EQ(newest.value("usuario").toString(), "Ana Souza");
    EXPECT_EQ(newest.value("obs").toString(), QStringLiteral("Alterado pelo usuário"));
    EXPECT_DOUBLE_EQ(newest.value("qtd").toDouble(), -2.5);
    EXPECT_DOUBLE_EQ(newest.value("preco_venda").toDouble(), 11.5);
    EXPECT_DOUBLE_EQ(newest.value("preco_custo").toDouble(), 8.5);
    EXPECT_EQ(newest.value("data_historico").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 1)));
    EXPECT_EQ(m.record(1).value("obs").toString(), QStringLiteral("Cadastrado pelo usuário"));
    for (const char* col :
         {"usuario", "data_historico", "nf", "preco_custo", "preco_venda", "fornecedor", "obs", "qtd"})
        EXPECT_GE(newest.indexOf(col), 0) << col;

    hist->FecharHistorico();
    EXPECT_EQ(hist->qryHistorico.rowCount(), 0);
}

TEST_F(DmProdutoTest, FailuresCarryTheirPrefix)
{
    dm->conexao(); // opened (and migrated) before the table goes away
    db->exec("DROP TABLE prod_historico");
    try {
        hist->SalvaHistorico(1, "x", 1, 1, 1);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().startsWith("Erro ao salvar histórico. ") && e.text().contains("prod_historico"))
            << e.text().toStdString();
    }
    try {
        hist->ListarHistorico(1);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().startsWith("Erro ao listar histórico. ")) << e.text().toStdString();
    }
}

TEST_F(DmProdutoTest, ZerarQuantidadeTouchesOnlyTheSessionCompanysNegativeStock)
{
    db->exec("INSERT INTO produtos (pro_nome, pro_estoque, pro_cod_empresa) VALUES "
             "('A', -2.5, 1), ('B', -3, 1), ('C', 4, 1), ('D', -1, 2)");
    hist->ZerarQuantidade();
    QStringList got;
    QSqlQuery q = db->exec("SELECT pro_nome, pro_estoque FROM produtos ORDER BY pro_nome");
    while (q.next())
        got << q.value(0).toString() + "=" + QString::number(q.value(1).toDouble());
    EXPECT_EQ(got, QStringList({"A=0", "B=0", "C=4", "D=-1"}));
}

} // namespace
