#include "maintenance/limpa_banco.h"
#include "maintenance/ui/frm_limpa_banco.h"
#include "maintenance/ui/maintenance_screens.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"

#include <QDateEdit>
#include <QPushButton>

namespace mercalo::test {
namespace {

class LimpaBancoTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        lojaA = company("Loja A");
        lojaB = company("Loja B");
        anaA = user("ANA", lojaA);
        beaB = user("BEA", lojaB);
    }

    int company(const QString& nome)
    {
        db->exec("INSERT INTO empresa (emp_nome) VALUES (:n)", {{"n", nome}});
        return db->scalar("SELECT MAX(emp_id) FROM empresa").toInt();
    }
    int user(const QString& nome, int empresa)
    {
        db->exec("INSERT INTO usuarios (user_nome, user_cod_empresa) VALUES (:n, :e)", {{"n", nome}, {"e", empresa}});
        return db->scalar("SELECT MAX(user_id) FROM usuarios").toInt();
    }
    /// A sale with `items` items.
    void sale(const QString& codigo, int usuario, const QString& data, const QString& fechado, const QString& faturado,
              int items = 2)
    {
        db->exec("INSERT INTO pedidos (ped_codigo, ped_usuario, ped_data, ped_fechado, ped_faturado)"
                 " VALUES (:c, :u, :d, :f, :p)",
                 {{"c", codigo}, {"u", usuario}, {"d", data}, {"f", fechado}, {"p", faturado}});
        for (int i = 0; i < items; ++i)
            db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco)"
                     " VALUES (:c, 1, 1, 10)",
                     {{"c", codigo}});
    }
    int sales(const QString& codigo) const
    {
        return db->scalar("SELECT COUNT(*) FROM pedidos WHERE ped_codigo = :c", {{"c", codigo}}).toInt();
    }
    int items(const QString& codigo) const
    {
        return db->scalar("SELECT COUNT(*) FROM itens WHERE iten_pedido = :c", {{"c", codigo}}).toInt();
    }

    /// One of each kind of sale around a period of March 2026.
    void fillPeriod()
    {
        sale("A-PAGA", anaA, "2026-03-10", "SIM", "SIM");
        sale("A-PAGA-LIMITE", anaA, "2026-03-31", "SIM", "SIM", 1);
        sale("A-ABERTA", anaA, "2026-03-11", "NÃO", "NÃO");
        sale("A-FECHADA-NAO-PAGA", anaA, "2026-03-12", "SIM", "NÃO");
        sale("A-PAGA-FORA", anaA, "2026-04-01", "SIM", "SIM");
        sale("B-PAGA", beaB, "2026-03-10", "SIM", "SIM");
    }

    int lojaA = 0, lojaB = 0, anaA = 0, beaB = 0;
    const QDate ini{2026, 3, 1}, fim{2026, 3, 31};
};

TEST_F(LimpaBancoTest, RemovesOnlyClosedPaidSalesOfTheCompanyInThePeriod)
{
    fillPeriod();
    const LimpezaPrevia p = ContaLimpeza(*dm, lojaA, ini, fim);
    EXPECT_EQ(p.vendas, 2);
    EXPECT_EQ(p.itens, 3);
    EXPECT_EQ(LimpaBanco(*dm, lojaA, ini, fim), 2);

    struct Expect {
        const char* codigo;
        int sales, items;
    } expected[] = {
        {"A-PAGA", 0, 0},      {"A-PAGA-LIMITE", 0, 0}, {"A-ABERTA", 1, 2}, {"A-FECHADA-NAO-PAGA", 1, 2},
        {"A-PAGA-FORA", 1, 2}, {"B-PAGA", 1, 2},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(sales(e.codigo), e.sales) << e.codigo;
        EXPECT_EQ(items(e.codigo), e.items) << e.codigo;
    }
}

TEST_F(LimpaBancoTest, FailureOfTheSecondDeleteLeavesEverything)
{
    fillPeriod();
    // The sales' delete fails inside the server, after the items' delete ran.
    db->exec("CREATE TRIGGER falha_limpeza BEFORE DELETE ON pedidos FOR EACH ROW"
             " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha simulada'");
    EXPECT_THROW(LimpaBanco(*dm, lojaA, ini, fim), DbError);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pedidos").toInt(), 6);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM itens").toInt(), 11);
    EXPECT_EQ(items("A-PAGA"), 2);
}

class LimpaBancoScreenTest : public LimpaBancoTest {
protected:
    struct NoShell final : Shell {
        bool open(const QString&) override { return true; }
        bool startProgram(const QString&, const QStringList&) override { return true; }
        bool internetAvailable() override { return false; }
    } shell;
    ScreenRegistry screens;
};

TEST_F(LimpaBancoScreenTest, AsksNamingPeriodAndCountThenCleansOnlyOnYes)
{
    fillPeriod();
    session.COD_EMPRESA = lojaA;
    UiContext ctx{*dm, session, cash, dialogs, clock, shell, screens};
    registerMaintenanceScreens(ctx);
    auto* w = qobject_cast<TfrmLimpaBanco*>(screens.open("frmLimpaBanco"));
    ASSERT_NE(w, nullptr);
    w->data_ini->setDate(ini);
    w->data_fim->setDate(fim);

    dialogs.answers.push_back(false);
    w->btnOk->click();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions[0].contains("2 venda(s)"));
    EXPECT_TRUE(dialogs.questions[0].contains("01/03/2026 a 31/03/2026"));
    EXPECT_EQ(sales("A-PAGA"), 1) << "declining must delete nothing";

    dialogs.answers.push_back(true);
    w->btnOk->click();
    EXPECT_EQ(sales("A-PAGA"), 0);
    EXPECT_EQ(sales("B-PAGA"), 1);
    EXPECT_TRUE(dialogs.lastText().contains("2 venda(s) excluída(s)")) << dialogs.lastText().toStdString();
    w->close();
}

} // namespace
} // namespace mercalo::test
