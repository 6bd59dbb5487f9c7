#include "alteration_fixture.h"
#include "pdv/supervisor_code.h"
#include "pdv/ui/f_codigo_supervisor.h"
#include "pdv/ui/f_remove_item.h"

#include <QFile>
#include <QLineEdit>
#include <gmock/gmock.h>

using namespace mercalo;
using namespace mercalo::test;
using ::testing::ElementsAre;

namespace {

const QString kVenda = QStringLiteral("24031509050703");

class RemoveItemScreenTest : public SaleChangeScreensFixture {
protected:
    void SetUp() override
    {
        SaleChangeScreensFixture::SetUp();
        abrirVenda(kVenda, consumidor);
        prod = addProduto("LEITE INTEGRAL 1L", 5.5, 40);
        item = addItem(kVenda, prod, 3);
    }
    void pressRemove(SaleScreenStandIn& s)
    {
        s.btn_item_remove->setFocus();
        QTest::keyClick(s.btn_item_remove, Qt::Key_Space);
    }
    void saveSupervisorCode(const QString& code)
    {
        QString error;
        ASSERT_TRUE(pdv::SupervisorCode::save(dm->settingsDir(), code, code, &error)) << error.toStdString();
    }
    int prod = 0, item = 0;
};

TEST_F(RemoveItemScreenTest, KeyboardRemovalThroughTheCodePanel)
{
    codigoDaEmpresa("55");
    SaleScreenStandIn& s = showScreen(kVenda);
    pressRemove(s);
    ASSERT_FALSE(s.panel->isHidden());
    EXPECT_EQ(s.panel->ACAO, "RemoverItem");
    EXPECT_FALSE(s.panelPDV->isEnabled());
    EXPECT_TRUE(dialogs.inputs.isEmpty());
    QTest::keyClicks(QApplication::focusWidget(), "55");
    shot(&s, "painel_remover_item");
    dialogs.answers.push_back(QString("1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    EXPECT_EQ(dialogs.inputs.size(), 1);
    EXPECT_DOUBLE_EQ(qtd(item), 2.0);
    EXPECT_THAT(dialogs.texts(), ElementsAre("produto alterado!"));
    EXPECT_EQ(s.REMOVE_ITEM, 1);
    EXPECT_EQ(s.DBG_lancamento->item(0, 1)->text(), "2");
    EXPECT_DOUBLE_EQ(estoque(prod), 40.0);
    EXPECT_TRUE(s.panelPDV->isEnabled());
}

TEST_F(RemoveItemScreenTest, TheAmountIsCheckedAndACancelledBoxRemovesNothing)
{
    codigoDaEmpresa(""); // the company chose no code: the removal runs at once
    SaleScreenStandIn& s = showScreen(kVenda);
    for (const char* typed : {"três", "-1", "3,5"}) {
        dialogs.answers.push_back(QString(typed));
        pressRemove(s);
    }
    dialogs.answers.push_back(QVariant()); // Cancel
    pressRemove(s);
    EXPECT_THAT(dialogs.texts(),
                ElementsAre("Valor inválido!", "Valor inválido!", "Não pode remover mais do que existe!"));
    EXPECT_DOUBLE_EQ(qtd(item), 3.0);
    EXPECT_EQ(s.REMOVE_ITEM, 0);

    dialogs.clear();
    dialogs.answers.push_back(QString("3"));
    pressRemove(s);
    EXPECT_THAT(dialogs.texts(), ElementsAre("produto alterado!"));
    EXPECT_EQ(itensDa(kVenda), 0);
    EXPECT_EQ(s.DBG_lancamento->rowCount(), 0);
}

TEST_F(RemoveItemScreenTest, TheSupervisorProfileAsksForTheCodeAfterTheFirstRemoval)
{
    codigoDaEmpresa("");
    session.setEmpresa("Tremonte***");
    saveSupervisorCode("12345678901");
    SaleScreenStandIn& s = showScreen(kVenda);

    dialogs.answers.push_back(QString("1"));
    pressRemove(s); // REMOVE_ITEM starts at 0
    EXPECT_DOUBLE_EQ(qtd(item), 2.0);
    ASSERT_EQ(s.REMOVE_ITEM, 1);

    pressRemove(s);
    auto* d = screens.instanceAs<TF_remove_item>("F_remove_item");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Remover Item");
    EXPECT_EQ(d->txt_senha->echoMode(), QLineEdit::Password);
    QTest::keyClicks(d->txt_senha, "12345678900");
    shot(d, "f_remove_item");
    QTest::keyClick(d->txt_senha, Qt::Key_Return);
    EXPECT_EQ(dialogs.lastText(), QString("SENHA INVÁLIDA OU VOCÊ NÃO TEM PERMISSÃO PARA EXCLUIR ITEM"));
    EXPECT_DOUBLE_EQ(qtd(item), 2.0);
    EXPECT_EQ(s.REMOVE_ITEM, 1);
    settle();
    EXPECT_EQ(screens.instance("F_remove_item"), nullptr);

    pressRemove(s);
    d = screens.instanceAs<TF_remove_item>("F_remove_item");
    ASSERT_NE(d, nullptr);
    dialogs.clear();
    dialogs.answers.push_back(QString("0,5"));
    QTest::keyClicks(d->txt_senha, "12345678901");
    QTest::keyClick(d->txt_senha, Qt::Key_Return);
    EXPECT_THAT(dialogs.texts(), ElementsAre("produto alterado!"));
    EXPECT_DOUBLE_EQ(qtd(item), 1.5);
    EXPECT_EQ(s.REMOVE_ITEM, 1);
}

TEST_F(RemoveItemScreenTest, WithoutASupervisorCodeSetEveryCodeIsRefused)
{
    codigoDaEmpresa("");
    session.setEmpresa("Tremonte***");
    SaleScreenStandIn& s = showScreen(kVenda);
    s.REMOVE_ITEM = 1;
    for (const char* typed : {"", "00000000000"}) {
        pressRemove(s);
        auto* d = screens.instanceAs<TF_remove_item>("F_remove_item");
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->txt_senha, typed);
        QTest::keyClick(d->txt_senha, Qt::Key_Return);
        EXPECT_EQ(dialogs.lastText(), QString("SENHA INVÁLIDA OU VOCÊ NÃO TEM PERMISSÃO PARA EXCLUIR ITEM")) << typed;
        settle();
    }
    EXPECT_TRUE(dialogs.inputs.isEmpty());
    EXPECT_DOUBLE_EQ(qtd(item), 3.0);
}

class CodigoSupervisorScreenTest : public SaleChangeScreensFixture {
protected:
    void maintenanceOperator(const QString& name)
    {
        QFile f(QDir(dm->settingsDir()).filePath("ConfSistema.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Sistema]\r\nOperadorManutencao=" + name + "\r\n").toUtf8());
    }
};

TEST_F(CodigoSupervisorScreenTest, TheMaintenanceOperatorSetsTheCodeProtected)
{
    maintenanceOperator("Ana Souza");
    session.USUARIO_NOME = "Ana Souza";
    auto* d = qobject_cast<TF_codigo_supervisor*>(screens.open("F_codigo_supervisor"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lblSituacao->text(), QString("Nenhum código gravado."));
    QTest::keyClicks(d->edtCodigo, "98765432100");
    QTest::keyClicks(d->edtConfirma, "98765432109");
    shot(d, "f_codigo_supervisor");
    d->btnSalvar->click();
    EXPECT_EQ(dialogs.lastText(), QString("Os códigos digitados não conferem."));
    EXPECT_FALSE(pdv::SupervisorCode::isSet(dm->settingsDir()));

    d->edtConfirma->clear();
    QTest::keyClicks(d->edtConfirma, "98765432100");
    d->btnSalvar->click();
    EXPECT_EQ(dialogs.lastText(), QString("Código do supervisor gravado."));
    EXPECT_TRUE(pdv::SupervisorCode::matches(dm->settingsDir(), "98765432100"));
    QFile f(QDir(dm->settingsDir()).filePath(pdv::SupervisorCode::fileName()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("98765432100"));
}

TEST_F(CodigoSupervisorScreenTest, AnyOtherOperatorIsTurnedAway)
{
    maintenanceOperator("Ana Souza");
    session.USUARIO_NOME = "Bruno Lima";
    ASSERT_NE(screens.open("F_codigo_supervisor"), nullptr);
    settle();
    EXPECT_EQ(dialogs.lastText(), QString("Acesso não permitido"));
    EXPECT_EQ(screens.instance("F_codigo_supervisor"), nullptr);
    EXPECT_FALSE(pdv::SupervisorCode::isSet(dm->settingsDir()));
}

} // namespace
