#include "fiscal/ui/frm_importa_ipbt.h"

#include "fiscal/ui/screens.h"
#include "platform/shell.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "support/db_fixture.h"
#include "support/screen_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

using namespace mercalo;

namespace {

class ImportaIpbtScreenTest : public test::ScreenFixture {
protected:
    void SetUp() override
    {
        test::ScreenFixture::SetUp();
        session.COD_EMPRESA = 1;
        registerFiscalScreens(*ctx);
        s = qobject_cast<TfrmImportaIPBT*>(screens.open("frmImportaIPBT"));
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        screens.close("frmImportaIPBT");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::ScreenFixture::TearDown();
    }
    void click(const QString& name) { s->findChild<QPushButton*>(name)->click(); }
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = dir.filePath("tabela.csv");
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

    TfrmImportaIPBT* s = nullptr;
    QTemporaryDir dir;
};

TEST_F(ImportaIpbtScreenTest, LoadsTheRealTableIntoTheGridAndImportsIt)
{
    EXPECT_EQ(s->windowTitle(), "Importa IPBT");
    dialogs.answers.push_back(QStringLiteral(IBPT_TEST_DATA "/TabelaIBPTaxSP19.2.B.csv"));
    click("btnPlanilha");
    auto* grid = s->findChild<QTableView*>("GridExcel");
    EXPECT_EQ(grid->model()->rowCount(), 11833);
    EXPECT_EQ(grid->model()->columnCount(), 13);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "codigo");
    EXPECT_EQ(dialogs.texts(),
              QStringList({"Clique no botão importar para enviar os registros para o banco de dados"}));
    click("btnImp_Dados");
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.lastText().toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), 11329); // distinct codes
    EXPECT_FALSE(s->findChild<QProgressBar*>()->isVisible());
}

TEST_F(ImportaIpbtScreenTest, AMalformedRowStopsTheImportAndWritesNothing)
{
    const QString path = writeFile("codigo;ex;tipo;descricao;nf;if;e;m;ini;fim;chave;versao;fonte\r\n"
                                   "01012100;;0;A;4.20;6.20;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\r\n"
                                   "01012900;;0;B;4.20;sete;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\r\n");
    dialogs.answers.push_back(path);
    click("btnPlanilha");
    dialogs.clear();
    click("btnImp_Dados");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao importar tabela: IPBT ")) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().contains("'sete'")) << dialogs.lastText().toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), 0);
}

TEST_F(ImportaIpbtScreenTest, RowsRefusedByTheDatabaseAreShownOneByOne)
{
    const QString path = writeFile("01012100;;0;A;4.20;6.20;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\n"
                                   "01012900;;0;B;4.20;6.20;17.00;0.00;01/07/2015;31/12/2015;"
                                   "CHAVE-LONGA-DEMAIS-PARA-A-COLUNA;15.2.A;IBPT\n"
                                   "01013000;;0;C;4.20;6.20;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\n");
    dialogs.answers.push_back(path);
    click("btnPlanilha");
    dialogs.clear();
    click("btnImp_Dados");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().startsWith("Erro ao importar IPBT. ")) << dialogs.lastText().toStdString();
    // Headingless file: its first row is data and is imported.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM ipbt").toInt(), 2);
}

TEST_F(ImportaIpbtScreenTest, AnUnreadableFileIsNamed)
{
    dialogs.answers.push_back(dir.filePath("nao-existe.csv"));
    click("btnPlanilha");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.lastText().contains("nao-existe.csv"));
}

} // namespace
