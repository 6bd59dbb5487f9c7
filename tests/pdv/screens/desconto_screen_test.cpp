#include "alteration_fixture.h"
#include "pdv/ui/f_desconto.h"

#include <QLineEdit>
#include <QSpinBox>
#include <gmock/gmock.h>

using namespace mercalo;
using namespace mercalo::test;
using ::testing::ElementsAre;

namespace {

const QString kVenda = QStringLiteral("24031509050703");

class DescontoScreenTest : public SaleChangeScreensFixture {
protected:
    void SetUp() override
    {
        SaleChangeScreensFixture::SetUp();
        abrirVenda(kVenda, consumidor);
        arroz = addItem(kVenda, addProduto("ARROZ TIPO 1 5KG", 20.0, 30), 2);
        feijao = addItem(kVenda, addProduto("FEIJAO CARIOCA 1KG", 8.0, 30, 1.0), 1);
    }
    int arroz = 0, feijao = 0;
};

TEST_F(DescontoScreenTest, F1WithTheCodePanelThenTheDialogByKeyboard)
{
    codigoDaEmpresa("55");
    concedeDesconto();
    SaleScreenStandIn& s = showScreen(kVenda);
    int messagesWhenApplied = -1;
    QObject::connect(&saleChangeState(*ctx), &SaleChangeState::descontoAplicado, s.panel,
                     [&] { messagesWhenApplied = int(dialogs.messages.size()); });

    QTest::keyClick(&s, Qt::Key_F1);
    ASSERT_FALSE(s.panel->isHidden());
    EXPECT_FALSE(s.panelPDV->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), s.panel->edtCodAlteracao);
    EXPECT_EQ(s.panel->ACAO, "AplicarDesconto");
    EXPECT_EQ(screens.instance("F_desconto"), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "55");
    shot(&s, "painel_codigo_alteracao");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    EXPECT_TRUE(s.panel->isHidden());
    EXPECT_TRUE(s.panelPDV->isEnabled());
    EXPECT_TRUE(s.panel->edtCodAlteracao->text().isEmpty());
    auto* d = screens.instanceAs<TF_desconto>("F_desconto");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Desconto");
    EXPECT_EQ(d->txt_desconto->value(), 0);
    QApplication::setActiveWindow(d);
    (void)QTest::qWaitForWindowActive(d);
    EXPECT_EQ(QApplication::focusWidget(), d->txt_desconto);
    QTest::keyClick(d->txt_desconto, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d->txt_desconto, "10");
    shot(d, "f_desconto");
    QTest::keyClick(d->txt_desconto, Qt::Key_Return);

    EXPECT_DOUBLE_EQ(desconto(arroz), 2.0);
    EXPECT_DOUBLE_EQ(desconto(feijao), 1.8);
    EXPECT_DOUBLE_EQ(s.VALOR_DESCONTO_RATEIO, 10.0);
    EXPECT_EQ(messagesWhenApplied, 0); // the list is refreshed before the message
    EXPECT_THAT(dialogs.texts(), ElementsAre("Desonto de 10% aplicado com sucesso!"));
    EXPECT_DOUBLE_EQ(s.TOTAL_PEDIDO, 2 * 18.0 + 6.2);
    settle();
    EXPECT_EQ(screens.instance("F_desconto"), nullptr);
    shot(&s, "pdv_depois_desconto");
}

TEST_F(DescontoScreenTest, AWrongCodeRefusesTheDiscountAndOpensNothing)
{
    codigoDaEmpresa("55");
    concedeDesconto();
    SaleScreenStandIn& s = showScreen(kVenda);
    QTest::keyClick(&s, Qt::Key_F1);
    QTest::keyClicks(s.panel->edtCodAlteracao, "56");
    s.panel->BitBtn1->click();
    EXPECT_THAT(dialogs.texts(), ElementsAre("Ação não permitida, contate seu supervisor."));
    EXPECT_TRUE(s.panel->isHidden());
    EXPECT_TRUE(s.panelPDV->isEnabled());
    EXPECT_EQ(screens.instance("F_desconto"), nullptr);
    EXPECT_DOUBLE_EQ(desconto(arroz), 0.0);
}

TEST_F(DescontoScreenTest, TheGrantAndItemsAreCheckedBeforeTheCode)
{
    codigoDaEmpresa("55");
    SaleScreenStandIn& s = showScreen(kVenda);
    QTest::keyClick(&s, Qt::Key_F1);
    EXPECT_THAT(dialogs.texts(), ElementsAre("Acesso não permitido"));
    EXPECT_TRUE(s.panel->isHidden());

    concedeDesconto();
    db->exec("DELETE FROM itens");
    s.ProcedureUpdateListagem();
    dialogs.clear();
    QTest::keyClick(&s, Qt::Key_F1);
    EXPECT_THAT(dialogs.texts(), ElementsAre("Insira os produtos na venda antes de aplicar o desconto"));
    EXPECT_TRUE(s.panel->isHidden());
    EXPECT_EQ(screens.instance("F_desconto"), nullptr);
}

TEST_F(DescontoScreenTest, RefusedPercentagesKeepTheDialogOpenAndWriteNothing)
{
    codigoDaEmpresa(""); // no code chosen: F1 opens the dialog at once
    concedeDesconto();
    SaleScreenStandIn& s = showScreen(kVenda);
    QTest::keyClick(&s, Qt::Key_F1);
    auto* d = screens.instanceAs<TF_desconto>("F_desconto");
    ASSERT_NE(d, nullptr);
    d->btn_desconto->click();
    EXPECT_THAT(dialogs.texts(), ElementsAre("Digite o percentual de desconto antes de aplicar"));

    d->txt_desconto->setValue(150);
    d->btn_desconto->click();
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_FALSE(dialogs.lastText().contains("sucesso"));

    // 60 % on top of the bean's own discount of 1,00 passes its price of 8,00.
    d->txt_desconto->setValue(90);
    d->btn_desconto->click();
    EXPECT_EQ(dialogs.lastText(), QString("O desconto não pode passar do preço do produto"));
    settle();
    EXPECT_EQ(screens.instance("F_desconto"), d);
    EXPECT_DOUBLE_EQ(desconto(arroz), 0.0);
    EXPECT_DOUBLE_EQ(desconto(feijao), 1.0);
    EXPECT_DOUBLE_EQ(s.VALOR_DESCONTO_RATEIO, 0.0);
}

TEST_F(DescontoScreenTest, ADatabaseErrorIsShownWithoutTheSuccessMessage)
{
    codigoDaEmpresa("");
    concedeDesconto();
    SaleScreenStandIn& s = showScreen(kVenda);
    QTest::keyClick(&s, Qt::Key_F1);
    auto* d = screens.instanceAs<TF_desconto>("F_desconto");
    ASSERT_NE(d, nullptr);
    db->exec("CREATE TRIGGER falha BEFORE UPDATE ON itens FOR EACH ROW "
             "BEGIN IF OLD.iten_id = "
             + QString::number(feijao)
             + " THEN "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'; END IF; END");
    d->txt_desconto->setValue(10);
    d->btn_desconto->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("falha injetada"));
    EXPECT_DOUBLE_EQ(desconto(arroz), 0.0); // the first row's change went back too
    EXPECT_DOUBLE_EQ(s.VALOR_DESCONTO_RATEIO, 0.0);
}

} // namespace
