#include "alteration_fixture.h"
#include "pdv/supervisor_code.h"
#include "pdv/ui/f_cancela_venda.h"

#include <QLineEdit>
#include <gmock/gmock.h>

using namespace mercalo;
using namespace mercalo::test;
using ::testing::ElementsAre;

namespace {

const QString kVenda = QStringLiteral("24031509050703");

class CancelaVendaScreenTest : public SaleChangeScreensFixture {
protected:
    void SetUp() override
    {
        SaleChangeScreensFixture::SetUp();
        abrirVenda(kVenda, consumidor);
        a = addProduto("CAFE 500G", 15.9, 10);
        b = addProduto("ACUCAR 1KG", 4.6, 2.5);
        addItem(kVenda, a, 2);
        addItem(kVenda, b, 1.5);
    }
    void pressCancel(SaleScreenStandIn& s)
    {
        s.btn_venda_cancelar->setFocus();
        QTest::keyClick(s.btn_venda_cancelar, Qt::Key_Space);
    }
    int a = 0, b = 0;
};

TEST_F(CancelaVendaScreenTest, KeyboardCancellationOfASaleOpenedForAlteration)
{
    codigoDaEmpresa("55");
    SaleScreenStandIn& s = showScreen(kVenda);
    baixar(kVenda); // its closing took 2 and 1,5 out of stock
    pressCancel(s);
    ASSERT_FALSE(s.panel->isHidden());
    EXPECT_EQ(s.panel->ACAO, "CancelarVenda");
    QTest::keyClicks(QApplication::focusWidget(), "55");
    shot(&s, "painel_cancelar_venda");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    EXPECT_THAT(dialogs.texts(), ElementsAre("VENDA CANCELADA!"));
    EXPECT_DOUBLE_EQ(estoque(a), 12.0);
    EXPECT_DOUBLE_EQ(estoque(b), 4.0);
    EXPECT_EQ(itensDa(kVenda), 0);
    EXPECT_EQ(pedidosCom(kVenda), 0);
    EXPECT_EQ(s.CANCELA_VENDA, 1);
    EXPECT_EQ(s.CODIGO_VENDA, "000000000");
    EXPECT_EQ(s.vendasAutomaticas, 1);
    EXPECT_TRUE(s.panelPDV->isEnabled());
    shot(&s, "pdv_depois_cancelar");
}

TEST_F(CancelaVendaScreenTest, AWrongCodeCancelsNothing)
{
    SaleScreenStandIn& s = showScreen(kVenda); // the company has no code row
    pressCancel(s);
    QTest::keyClicks(s.panel->edtCodAlteracao, "qualquer");
    QTest::keyClick(s.panel->edtCodAlteracao, Qt::Key_Return);
    EXPECT_THAT(dialogs.texts(), ElementsAre("Cancelamento não permitido, contate seu supervisor."));
    EXPECT_EQ(itensDa(kVenda), 2);
    EXPECT_EQ(s.CODIGO_VENDA, kVenda);
    EXPECT_EQ(s.vendasAutomaticas, 0);
}

TEST_F(CancelaVendaScreenTest, AnEmptySaleStaysAndNoNewSaleStarts)
{
    codigoDaEmpresa("");
    db->exec("DELETE FROM itens");
    SaleScreenStandIn& s = showScreen(kVenda);
    pressCancel(s);
    EXPECT_THAT(dialogs.texts(), ElementsAre("Não existem itens no pedido"));
    EXPECT_EQ(pedidosCom(kVenda), 1);
    EXPECT_EQ(s.CODIGO_VENDA, kVenda);
    EXPECT_EQ(s.vendasAutomaticas, 0);
}

TEST_F(CancelaVendaScreenTest, AFailureInTheMiddleShowsTheErrorAndKeepsTheSale)
{
    codigoDaEmpresa("");
    SaleScreenStandIn& s = showScreen(kVenda);
    baixar(kVenda);
    db->exec("CREATE TRIGGER falha BEFORE DELETE ON pedidos FOR EACH ROW "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'");
    pressCancel(s);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("falha injetada"));
    EXPECT_DOUBLE_EQ(estoque(a), 10.0);
    EXPECT_DOUBLE_EQ(estoque(b), 2.5);
    EXPECT_EQ(itensDa(kVenda), 2);
    EXPECT_EQ(pedidosCom(kVenda), 1);
    EXPECT_DOUBLE_EQ(num("SELECT SUM(iten_qtd_baixada) FROM itens"), 3.5); // still taken
    EXPECT_EQ(s.CANCELA_VENDA, 0);
    EXPECT_EQ(s.CODIGO_VENDA, kVenda);
    EXPECT_EQ(s.vendasAutomaticas, 0);
}

TEST_F(CancelaVendaScreenTest, TheSupervisorProfileCancelsOnlyWithTheSupervisorCode)
{
    codigoDaEmpresa("");
    session.setEmpresa("Tremonte***");
    QString error;
    ASSERT_TRUE(pdv::SupervisorCode::save(dm->settingsDir(), "11122233344", "11122233344", &error));
    SaleScreenStandIn& s = showScreen(kVenda);
    s.CANCELA_VENDA = 1; // a sale was cancelled before on this screen

    pressCancel(s);
    auto* d = screens.instanceAs<TF_cancela_venda>("F_cancela_venda");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Cancelar Venda");
    QTest::keyClicks(d->txt_senha, "11122233345");
    shot(d, "f_cancela_venda");
    QTest::keyClick(d->txt_senha, Qt::Key_Return);
    EXPECT_THAT(dialogs.texts(), ElementsAre("SENHA INVÁLIDA OU VOCÊ NÃO TEM PERMISSÃO PARA CANCELAR VENDA"));
    EXPECT_EQ(itensDa(kVenda), 2);
    settle();

    pressCancel(s);
    d = screens.instanceAs<TF_cancela_venda>("F_cancela_venda");
    ASSERT_NE(d, nullptr);
    QTest::keyClicks(d->txt_senha, "11122233344");
    QTest::keyClick(d->txt_senha, Qt::Key_Return);
    EXPECT_EQ(dialogs.lastText(), "VENDA CANCELADA!");
    EXPECT_EQ(pedidosCom(kVenda), 0);
    EXPECT_EQ(s.CANCELA_VENDA, 1);
    EXPECT_EQ(s.vendasAutomaticas, 1);
}

} // namespace
