#include "alteration_fixture.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <gmock/gmock.h>

using namespace mercalo;
using namespace mercalo::test;
using ::testing::ElementsAre;

namespace {

class AlterationPanelTest : public SaleChangeScreensFixture {
protected:
    void SetUp() override
    {
        SaleChangeScreensFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(700, 420);
        salePanel = new QWidget(host.get());
        salePanel->setObjectName("panelPDV");
        salePanel->setGeometry(0, 0, 700, 420);
        panel = new AlterationCodePanel(*ctx, host.get());
        panel->setSalePanel(salePanel);
        host->show();
        QApplication::setActiveWindow(host.get());
        (void)QTest::qWaitForWindowActive(host.get());
    }
    QWidget* salePanel = nullptr;
    AlterationCodePanel* panel = nullptr;
};

TEST_F(AlterationPanelTest, HasTheNamedControlsAndStartsHidden)
{
    EXPECT_EQ(panel->objectName(), "panelCodigoAlteracao");
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(find<QGroupBox>(panel, "groupCodigoAlteracao")->title(), "Código de alterações:");
    auto* box = find<QLineEdit>(panel, "edtCodAlteracao");
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'));
    EXPECT_NE(find<QPushButton>(panel, "BitBtn1"), nullptr);
    EXPECT_NE(find<QPushButton>(panel, "btnCancela"), nullptr);
}

TEST_F(AlterationPanelTest, WithoutACodeRowEveryCodeIsRefusedByItsAction)
{
    QSignalSpy liberada(panel, &AlterationCodePanel::acaoLiberada);
    const std::vector<std::pair<QString, QString>> byAction{
        {"RemoverItem", "Exclusão não permitida, contate seu supervisor."},
        {"CancelarVenda", "Cancelamento não permitido, contate seu supervisor."},
        {"AplicarDesconto", "Ação não permitida, contate seu supervisor."}};
    for (const auto& [acao, recusa] : byAction) {
        for (const char* typed : {"", "0", "segredo"}) {
            dialogs.clear();
            panel->MostrarPainelAlteracao(acao);
            EXPECT_FALSE(salePanel->isEnabled());
            QTest::keyClicks(panel->edtCodAlteracao, typed);
            panel->BitBtn1->click();
            EXPECT_THAT(dialogs.texts(), ElementsAre(recusa)) << typed;
            EXPECT_TRUE(panel->isHidden());
            EXPECT_TRUE(salePanel->isEnabled());
            EXPECT_TRUE(panel->edtCodAlteracao->text().isEmpty());
        }
    }
    EXPECT_EQ(liberada.count(), 0);
}

TEST_F(AlterationPanelTest, TheRightCodeReleasesThePendingAction)
{
    codigoDaEmpresa("A1b2");
    QSignalSpy liberada(panel, &AlterationCodePanel::acaoLiberada);
    panel->MostrarPainelAlteracao("CancelarVenda");
    EXPECT_EQ(QApplication::focusWidget(), panel->edtCodAlteracao);
    QTest::keyClicks(panel->edtCodAlteracao, "A1b2");
    QTest::keyClick(panel->edtCodAlteracao, Qt::Key_Return);
    ASSERT_EQ(liberada.count(), 1);
    EXPECT_EQ(liberada.at(0).at(0).toString(), "CancelarVenda");
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(salePanel->isEnabled());

    // A near miss is refused.
    panel->MostrarPainelAlteracao("RemoverItem");
    QTest::keyClicks(panel->edtCodAlteracao, "A1b");
    panel->BitBtn1->click();
    EXPECT_EQ(liberada.count(), 1);
    EXPECT_THAT(dialogs.texts(), ElementsAre("Exclusão não permitida, contate seu supervisor."));
}

TEST_F(AlterationPanelTest, CancelHidesThePanelAndRunsNothing)
{
    codigoDaEmpresa("A1b2");
    QSignalSpy liberada(panel, &AlterationCodePanel::acaoLiberada);
    panel->MostrarPainelAlteracao("AplicarDesconto");
    QTest::keyClicks(panel->edtCodAlteracao, "A1b2");
    panel->btnCancela->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(salePanel->isEnabled());
    EXPECT_TRUE(panel->edtCodAlteracao->text().isEmpty());
    EXPECT_EQ(liberada.count(), 0);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

} // namespace
