// The dashboard screen: it reads off the interface thread, draws the figures,
// answers F5, opens the screens behind its figures and bars, and exports one PDF page.
#include "catalogue/ui/f_produtos.h"
#include "catalogue/ui/screens.h"
#include "dashboard/ui/f_painel.h"
#include "dashboard/ui/screens.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace mercalo;

namespace {

const QDate kHoje(2026, 6, 30);

class PainelScreenTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        clock.set(QDateTime(kHoje, QTime(18, 30)));
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Mercearia Boa Vista'), (2, 'Outra Loja')");
        ana = db->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) "
                       "VALUES ('ANA', 'Ana', 1)")
                  .lastInsertId()
                  .toInt();
        outro = db->exec("INSERT INTO usuarios (user_nome, user_nome_completo, user_cod_empresa) "
                         "VALUES ('ZECA', 'Zeca', 2)")
                    .lastInsertId()
                    .toInt();
        db->exec("INSERT INTO clientes (cli_id, cli_nome, cli_cod_empresa) VALUES (1, 'CONSUMIDOR', 1)");
        arroz = produto("ARROZ TIPO 1 5KG", "7890000000017", 25.0, 18.0);
        feijao = produto("FEIJAO CARIOCA 1KG", "7890000000024", 8.5, 5.0);
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = ana;
        session.setEmpresa("Mercearia Boa Vista");
        session.SQL_empresa = dm->first("SELECT * FROM empresa WHERE emp_id = 1");
        hostScreens(true)->resize(1366, 700);
        registerDashboardScreens(*ctx);
        registerCatalogueScreens(*ctx);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    int produto(const char* nome, const char* barra, double preco, double custo)
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_ref, pro_custo, pro_preco, pro_preco_prazo, "
                   "pro_estoque, pro_estoque_critico, pro_cod_empresa) VALUES (:n, :b, 'UN', :c, :p, :p, 3, 5, 1)",
                   {{"n", nome}, {"b", barra}, {"c", custo}, {"p", preco}})
            .lastInsertId()
            .toInt();
    }

    // A sale of today at 10:15 (its code says so) with one item.
    void venda(const QString& codigo, int usuario, const char* fechado, int prod, double qtd, double preco)
    {
        db->exec("INSERT INTO pedidos (ped_codigo, ped_data, ped_cliente, ped_usuario, ped_fechado, ped_faturado, "
                 "ped_forma_pag, ped_dinheiro) VALUES (:c, :d, 1, :u, :f, :f, 1, :t)",
                 {{"c", codigo}, {"d", kHoje}, {"u", usuario}, {"f", fechado}, {"t", qtd * preco}});
        db->exec("INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_custo, "
                 "iten_desconto, iten_valor_total) VALUES (:c, :p, :q, :pr, 0, 0, :t)",
                 {{"c", codigo}, {"p", prod}, {"q", qtd}, {"pr", preco}, {"t", qtd * preco}});
    }

    TF_painel* abrir()
    {
        auto* p = qobject_cast<TF_painel*>(screens.open("F_painel"));
        EXPECT_TRUE(p);
        if (p)
            esperar(p);
        return p;
    }
    // Until the reading the screen started has been drawn.
    void esperar(TF_painel* p)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !p->lendo() && p->findChild<QLabel*>("lblAtualizado")->text().startsWith("atualizado às"); }));
    }
    QString figura(TF_painel* p, const char* nome)
    {
        auto* b = p->findChild<QPushButton*>(nome);
        return b ? b->text() : QString("<sem %1>").arg(nome);
    }

    int ana = 0, outro = 0, arroz = 0, feijao = 0;
};

TEST_F(PainelScreenTest, DrawsTheCompanysClosedSalesAndReadsAgainOnF5)
{
    venda("260630101500"
          "06",
          ana, "SIM", arroz, 2, 25.0);
    venda("260630101600"
          "06",
          ana, "NÃO", arroz, 1, 25.0); // parked: not a sale yet
    venda("260630101700"
          "06",
          outro, "SIM", arroz, 9, 25.0); // another company
    TF_painel* p = abrir();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->findChild<QLabel*>("lblAtualizado")->text(), "atualizado às 18:30");
    EXPECT_EQ(figura(p, "figVendas"), "Vendas\n1");
    EXPECT_EQ(figura(p, "figTicket"), "Ticket médio\nR$ 50,00");
    EXPECT_EQ(figura(p, "figEstoque"), "Estoque mínimo\n2");
    EXPECT_DOUBLE_EQ(p->painel().horas.hoje[10], 50.0);

    venda("260630113000"
          "06",
          ana, "SIM", feijao, 3, 8.5);
    clock.set(QDateTime(kHoje, QTime(18, 42)));
    p->findChild<QComboBox*>("cbPeriodo")->setFocus();
    QTest::keyClick(p->findChild<QComboBox*>("cbPeriodo"), Qt::Key_F5);
    esperar(p);
    EXPECT_EQ(p->findChild<QLabel*>("lblAtualizado")->text(), "atualizado às 18:42");
    EXPECT_EQ(figura(p, "figVendas"), "Vendas\n2");
    EXPECT_EQ(figura(p, "figTicket"), "Ticket médio\nR$ 37,75");
    ASSERT_EQ(p->painel().top.porReceita.size(), 2);
    EXPECT_EQ(p->painel().top.porReceita[0].nome, "ARROZ TIPO 1 5KG");
}

TEST_F(PainelScreenTest, AFigureOpensTheScreenThatListsIt)
{
    // One below its minimum, one at it, the reserved row and an inactive one at it too:
    // the figure counts what the register then lists.
    db->exec("UPDATE produtos SET pro_estoque = pro_estoque_critico WHERE pro_id = :id", {{"id", feijao}});
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_estoque_critico, pro_cod_empresa) "
             "VALUES ('DIVERSOS', '1', 0, 0, 1)");
    db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_estoque_critico, pro_cod_empresa, "
             "pro_ativo) VALUES ('VELHO', '2', 1, 1, 1, 'NÃO')");
    TF_painel* p = abrir();
    ASSERT_TRUE(p);
    EXPECT_EQ(figura(p, "figEstoque"), "Estoque mínimo\n2");
    QTest::keyClick(p, Qt::Key_8, Qt::AltModifier);
    auto* produtos = screens.instanceAs<TF_produtos>("F_produtos");
    ASSERT_TRUE(produtos);
    EXPECT_EQ(produtos->lista().rowCount(), 2);
}

TEST_F(PainelScreenTest, EnterOnATopProductsBarOpensThatProduct)
{
    venda("260630101500"
          "06",
          ana, "SIM", arroz, 1, 25.0);
    venda("260630101600"
          "06",
          ana, "SIM", feijao, 10, 8.5);
    TF_painel* p = abrir();
    ASSERT_TRUE(p);
    auto* grafico = p->findChild<QChartView*>("graficoTopReceita");
    ASSERT_TRUE(grafico);
    grafico->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grafico->hasFocus(); }));
    QTest::keyClick(grafico, Qt::Key_Return); // the highest bar is chosen on entry
    auto* produtos = screens.instanceAs<TF_produtos>("F_produtos");
    ASSERT_TRUE(produtos);
    EXPECT_EQ(produtos->FCOD_PRODUTO, feijao);
    EXPECT_EQ(produtos->ACAO, "ALTERAR");
}

TEST_F(PainelScreenTest, ExportsTheWholeDashboardOnOnePdfPage)
{
    venda("260630101500"
          "06",
          ana, "SIM", arroz, 2, 25.0);
    TF_painel* p = abrir();
    ASSERT_TRUE(p);
    QTemporaryDir dir;
    const QString path = dir.filePath("painel.pdf");
    dialogs.answers.push_back(path);
    QTest::keyClick(p, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(shell.opened, QStringList({path}));
    const QString text = test::pdfText(path);
    for (const char* t : {"Painel - Mercearia Boa Vista", "Vendas por hora", "Formas de pagamento",
                          "10 produtos de maior faturamento", "Vendas e ticket médio por operador", "R$ 50,00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QChar('\f')), 1) << "not one page";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(PainelScreenTest, ATypedRangeEndingBeforeItStartsIsRefused)
{
    TF_painel* p = abrir();
    ASSERT_TRUE(p);
    auto* cb = p->findChild<QComboBox*>("cbPeriodo");
    cb->setCurrentIndex(cb->count() - 1);
    esperar(p);
    p->findChild<QDateEdit*>("dataDe")->setDate(QDate(2026, 6, 20));
    p->findChild<QDateEdit*>("dataAte")->setDate(QDate(2026, 6, 10));
    p->atualizar();
    EXPECT_FALSE(p->lendo());
    EXPECT_EQ(dialogs.lastText(), "A data inicial deve ser anterior ou igual à data final.");
}

} // namespace
