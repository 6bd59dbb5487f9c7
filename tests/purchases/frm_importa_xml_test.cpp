// The purchase-import window driven by its control names, as a user would.
#include "purchases/ui/frm_importa_xml.h"

#include "platform/shell.h"
#include "platform/ui/exit_edit.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"
#include "purchases/ui/danfe.h"
#include "purchases/ui/screens.h"
#include "purchases_fixture.h"
#include "support/pdf_text.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace mercalo::test {
namespace {

// The environment variable wins over the path compiled in, which lets the tests run against a
// source tree that has moved. Callers append /resources to the result.
QString sourceDir()
{
    return qEnvironmentVariable("MERCALO_SOURCE_DIR", MERCALO_TEST_SOURCE_DIR);
}

// Opens the import window through the screen registry for each test and offers helpers that find
// its controls by object name. Buttons act synchronously, so answers for a dialog must be queued
// in dialogs.answers before the click that opens it.
class ImportaXmlScreenTest : public test::ScreenFixtureOn<PurchasesFixture> {
protected:
    void SetUp() override
    {
        // The base set-up goes first because registering the screens needs ctx.
        ScreenFixtureOn::SetUp();
        registerPurchasesScreens(*ctx);
        s = qobject_cast<TfrmImportaXML*>(screens.open("frmImportaXML"));
        // A fatal failure in SetUp() makes gtest skip the test body, so the tests can use s
        // without checking it.
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        screens.close("frmImportaXML");
        // Objects released with deleteLater() normally wait for the event loop, which does not run
        // here. Flushing them now destroys them before the base class tears down what they may
        // still use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScreenFixtureOn::TearDown();
    }
    void click(const QString& name)
    {
        auto* b = s->findChild<QPushButton*>(name);
        // The assertion leaves this helper but not the calling test, which goes on after recording
        // the failure.
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }
    ExitLineEdit* edit(const QString& name) { return s->findChild<ExitLineEdit*>(name); }
    /// Types into a box and leaves it.
    void type(const QString& name, const QString& text)
    {
        ExitLineEdit* e = edit(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        e->setText(text);
        // setText() does not move the focus, so the signal that the window reacts to on leaving
        // the box is sent by hand.
        emit e->exited();
    }
    QTableView* grid(const QString& name) { return s->findChild<QTableView*>(name); }
    // Reads the raw model value, before any display formatting, from the column with the given
    // header. A missing column gives a marker text rather than an empty string, so it cannot pass
    // for an empty cell and shows up in the failure message.
    QString cell(const QString& gridName, int row, const QString& header)
    {
        QAbstractItemModel* m = grid(gridName)->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == header)
                return m->data(m->index(row, c)).toString();
        return QStringLiteral("<no column %1>").arg(header);
    }
    /// A cell as the grid draws it.
    QString shown(const QString& gridName, int row, const QString& header)
    {
        // Same column lookup as cell(), but the value then passes through the cell's delegate,
        // which is where masks and decimal formats are applied. The cast relies on the grid's
        // delegates being QStyledItemDelegate.
        QTableView* g = grid(gridName);
        QAbstractItemModel* m = g->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == header)
                return static_cast<QStyledItemDelegate*>(g->itemDelegateForIndex(m->index(row, c)))
                    ->displayText(m->data(m->index(row, c)), QLocale());
        return QStringLiteral("<no column %1>").arg(header);
    }
    /// Selects the conference row whose EAN is `ean`.
    void selectEan(const QString& ean)
    {
        QTableView* g = grid("gridConferencia");
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (cell("gridConferencia", r, "EAN") == ean) {
                // Selecting the row makes it the current item, which the edit boxes, btnDividir
                // and itemValue() work on.
                g->selectRow(r);
                return;
            }
        FAIL() << "no row " << ean.toStdString();
    }
    // Reads a column of the selected item straight from the database, so a check proves that the
    // edit was stored and not just displayed. It depends on a prior selectEan(). The column name
    // is spliced into the SQL because placeholders can stand for values but not for names.
    QString itemValue(const char* column)
    {
        return db
            ->scalar(QStringLiteral("SELECT %1 FROM entradaXmlItens WHERE id=:id").arg(QLatin1String(column)),
                     {{"id", s->itemAtual()}})
            .toString();
    }

    TfrmImportaXML* s = nullptr;
};

// Picks three files, the middle one not XML. The two good ones must be staged, and the bad one
// must be reported in the memo without stopping the file after it.
TEST_F(ImportaXmlScreenTest, ImportsSeveralFilesFillsTheGridsAndTheMemo)
{
    const QString a = sample("nfe_layout4_com_prot.xml");
    const QString b = file("lixo.xml", "não é xml");
    dialogs.answers.push_back(QStringList{a, b, sample("42211275277525000178550030000276771368212013-procNFe.xml")});
    click("btnImporta");
    EXPECT_EQ(grid("gridNotas")->model()->rowCount(), 2);
    EXPECT_EQ(cell("gridNotas", 0, "NF"), "26");
    EXPECT_EQ(cell("gridNotas", 0, "CNPJ"), "06929383000163");
    // Shown with its mask, kept as read.
    auto* cnpjCol = qobject_cast<QStyledItemDelegate*>(grid("gridNotas")->itemDelegateForColumn(1));
    ASSERT_NE(cnpjCol, nullptr);
    EXPECT_EQ(cnpjCol->displayText(cell("gridNotas", 0, "CNPJ"), QLocale()), "06.929.383/0001-63");
    EXPECT_EQ(grid("gridItens")->model()->rowCount(), 1);
    const QString memo = s->findChild<QPlainTextEdit*>("Memo")->toPlainText();
    EXPECT_TRUE(memo.startsWith("Erro de importação:lixo.xml")) << memo.toStdString();
    // No line break means a single line in the memo, so the two good files added no message.
    EXPECT_EQ(memo.count('\n'), 0);
    // Selecting the second invoice shows its items.
    grid("gridNotas")->selectRow(1);
    EXPECT_EQ(grid("gridItens")->model()->rowCount(), 4);
    EXPECT_EQ(cell("gridItens", 0, "EAN"), "SEM GTIN");

    // Cancelled dialog: nothing happens.
    dialogs.answers.push_back(QStringList{});
    click("btnImporta");
    EXPECT_EQ(grid("gridNotas")->model()->rowCount(), 2);

    click("btnLimparTabelas");
    EXPECT_EQ(grid("gridNotas")->model()->rowCount(), 0);
    EXPECT_EQ(staged(), 0);
}

// Compares the drawn cells of an invoice with the IBS and CBS groups against one without them.
// Absent values must show as blank, not as zero: the first item's vIBS is a real 0,00, while the
// older invoice gives empty text in the same column. Codes such as 000 keep their leading zeros,
// and rates show four decimals.
TEST_F(ImportaXmlScreenTest, IbsAndCbsOfTheItemsAndTheInvoiceAreShownInTheShopsFormat)
{
    dialogs.answers.push_back(QStringList{sample("nfe_reforma_tributaria.xml"), sample("nfe_layout4_com_prot.xml")});
    click("btnImporta");
    ASSERT_EQ(grid("gridNotas")->model()->rowCount(), 2);
    grid("gridNotas")->selectRow(0);
    ASSERT_EQ(cell("gridNotas", 0, "NF"), "664350");
    const struct {
        const char* grid;
        const char* column;
        const char* reform; // the tax-reform invoice
        const char* older;  // an invoice without the groups
    } cases[] = {
        {"gridNotas", "vBCIBSCBS", "2.000,50", ""}, {"gridNotas", "vIBS", "50,00", ""},
        {"gridNotas", "vCBS", "87,29", ""},         {"gridItens", "cst_ibscbs", "000", ""},
        {"gridItens", "cClassTrib", "000001", ""},  {"gridItens", "vBC_ibscbs", "800,00", ""},
        {"gridItens", "pIBSUF", "2,0000", ""},      {"gridItens", "vIBSUF", "16,00", ""},
        {"gridItens", "pIBSMun", "2,0000", ""},     {"gridItens", "vIBSMun", "25,00", ""},
        {"gridItens", "vIBS", "0,00", ""},          {"gridItens", "pCBS", "0,0900", ""},
        {"gridItens", "vCBS", "101,00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.grid, 0, c.column), c.reform) << c.column;
    grid("gridNotas")->selectRow(1);
    // gridItens holds just the items of the selected invoice, so its row stays 0, while in
    // gridNotas the older invoice is row 1.
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.grid, c.grid == QLatin1String("gridNotas") ? 1 : 0, c.column), c.older) << c.column;
}

// Clicks the cancel button during a running import. The button must be hidden before and after the
// run, and a cancelled run must not affect the next one.
TEST_F(ImportaXmlScreenTest, CancelarBesideTheProgressStopsTheImport)
{
    auto* cancelar = s->findChild<QPushButton*>("btnCancelarProgresso");
    ASSERT_NE(cancelar, nullptr);
    EXPECT_EQ(cancelar->text(), "Cancelar");
    EXPECT_TRUE(cancelar->isHidden());
    // The operator's click arrives while the first file is being read.
    bool clicavel = false;
    // The zero timer waits for events to be processed. Since click("btnImporta") blocks until the
    // import ends, the lambda can run in time only if the import processes events between its
    // steps; if it does not, clicavel stays false and the test fails.
    QTimer::singleShot(0, s, [&] {
        clicavel = cancelar->isVisible() && cancelar->isEnabled();
        if (clicavel)
            cancelar->click();
    });
    dialogs.answers.push_back(QStringList{file("a.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}})),
                                          file("b.xml", nfeXml(chave(2), "12", {{"7891000000028", 1, 4}}))});
    click("btnImporta");
    EXPECT_TRUE(clicavel);
    EXPECT_TRUE(cancelar->isHidden());
    // The stop may fall before or after the first invoice is stored, so 0 and 1 are both accepted,
    // but not 2.
    EXPECT_LT(grid("gridNotas")->model()->rowCount(), 2);
    EXPECT_TRUE(s->findChild<QPlainTextEdit*>("Memo")->toPlainText().contains("Importação cancelada"));
    // The next run starts with the button ready and reads every file.
    dialogs.answers.push_back(QStringList{file("c.xml", nfeXml(chave(3), "13", {{"7891000000035", 1, 5}}))});
    click("btnImporta");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXml WHERE numero='13'"), 1);
}

// Opens the print preview from the window and checks the text of its first page, including the
// access key in groups of four digits.
TEST_F(ImportaXmlScreenTest, VisualizarNotaPreviewsTheDanfeOfTheSelectedInvoice)
{
    const QString antes = QDir::currentPath();
    // The working directory belongs to the whole process. It is switched so that resources can be
    // found by relative path, and put back before the first assertion that could end the test
    // early.
    QDir::setCurrent(sourceDir() + "/resources");
    dialogs.answers.push_back(QStringList{sample("nfe_layout4_com_prot.xml")});
    click("btnImporta");
    grid("gridNotas")->selectRow(0);
    click("btnVisuaizaNF");
    QDir::setCurrent(antes);
    // The preview is looked up as a child of the import window. If there is none, the last dialog
    // text is printed, since it may tell why.
    print::ReportPreview* p = s->findChild<print::ReportPreview*>();
    ASSERT_NE(p, nullptr) << dialogs.lastText().toStdString();
    const QString text = p->report().pageText(0);
    EXPECT_TRUE(text.contains("4318 0906 9293 8300 0163 5500 1000 0000 2610 0001 0301")) << text.toStdString();
    EXPECT_TRUE(text.contains("UM PRODUTO TESTE QUALQUER"));
    p->close();
}

// Follows edits in the conference tab down to the stored row: mark-up and sale price each
// recompute the other, invalid text is refused, and a pack is split into units.
TEST_F(ImportaXmlScreenTest, ConferenceEditsMarkupPriceAndPackSplit)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 2, 60.00, "00", "CX12"}, {"7891000000028", 1, 3.00}}));
    click("btnConferencia");
    EXPECT_EQ(s->findChild<QStackedWidget*>("pgcImporta")->currentWidget()->objectName(), "tabItens");

    selectEan("7891000000028");
    // 3.00 x 1.3333 = 3.9999, stored as 4.00. The mark-up stays as typed and is not recomputed
    // from the rounded price.
    type("edtLucro", "33,33");
    EXPECT_DOUBLE_EQ(itemValue("valor_venda").toDouble(), 4.00);
    EXPECT_DOUBLE_EQ(itemValue("porcentagem").toDouble(), 33.33);
    // The other direction: 4.50 on a cost of 3.00 is a mark-up of 50 %.
    type("edtVenda", "4,50");
    EXPECT_DOUBLE_EQ(itemValue("porcentagem").toDouble(), 50.00);
    // Refused text leaves the row as it was.
    type("edtQtd", "abc");
    EXPECT_DOUBLE_EQ(itemValue("qtd").toDouble(), 1.000);
    EXPECT_FALSE(dialogs.messages.empty());
    type("edtCodBarras", "7891000000099");
    EXPECT_EQ(itemValue("ean"), "7891000000099");

    selectEan("7891000000011");
    type("edtLucro", "40");
    // CX12 means 12 units to a pack: 2 packs become 24 units, the cost of 60.00 becomes 5.00 each,
    // and the 40 % mark-up gives a sale price of 7.00. The unit loses its number and becomes CX,
    // which is why a second split is refused below.
    click("btnDividir");
    EXPECT_EQ(itemValue("uCom"), "CX");
    EXPECT_DOUBLE_EQ(itemValue("qtd").toDouble(), 24.000);
    EXPECT_DOUBLE_EQ(itemValue("valor_un").toDouble(), 5.00);
    EXPECT_DOUBLE_EQ(itemValue("valor_venda").toDouble(), 7.00);
    // A unit without a pack size cannot be split.
    dialogs.clear();
    click("btnDividir");
    EXPECT_EQ(dialogs.lastText(), "Não é possível fracionar esse item.");
    EXPECT_DOUBLE_EQ(itemValue("qtd").toDouble(), 24.000);
}

// Checks that refused actions change nothing in the database. The messages are cleared once and
// then counted up, so the sizes 1, 2 and 3 show exactly one message for each refusal.
TEST_F(ImportaXmlScreenTest, RefusalsLeaveTheRowAsItWas)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1.5, 12.00, "00", "CX6"}, {"7891000000028", 1, 0}}));
    click("btnConferencia");
    selectEan("7891000000011");
    dialogs.clear();
    // 1.5 packs are refused even though 1.5 x 6 would give 9 whole units.
    click("btnDividir");
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(itemValue("uCom"), "CX6");
    EXPECT_DOUBLE_EQ(itemValue("qtd").toDouble(), 1.5);
    type("edtLucro", "-5");
    EXPECT_DOUBLE_EQ(itemValue("porcentagem").toDouble(), 0);
    EXPECT_EQ(dialogs.messages.size(), 2u);

    // A sale price on a zero cost gives no mark-up.
    selectEan("7891000000028");
    // Mark-up is the gain divided by the cost, which has no value for a cost of 0, so the price is
    // rejected as well.
    type("edtVenda", "3,00");
    EXPECT_EQ(dialogs.messages.size(), 3u);
    EXPECT_DOUBLE_EQ(itemValue("valor_venda").toDouble(), 0);
    EXPECT_DOUBLE_EQ(itemValue("porcentagem").toDouble(), 0);
}

// Applies one mark-up to all items and then synchronises twice, the first time with an item that
// has no barcode. The first run handles what it can and leaves that item in the grid; the second
// finishes it once a code has been typed in.
TEST_F(ImportaXmlScreenTest, MarkupForAllAndSynchronise)
{
    db->exec(
        "INSERT INTO produtos (pro_nome, pro_barra, pro_estoque, pro_cod_empresa) VALUES ('A', '7891000000011', 6, 1)");
    stage(
        nfeXml(chave(1), "1", {{"7891000000011", 2, 10.00}, {"SEM GTIN", 1, 2.50, "60"}}, {{"1", "2024-04-01", 12.5}}));
    click("btnConferencia");
    // SEM GTIN comes second in the invoice but first in this grid, so the item with a barcode is
    // at row 1 in the checks below.
    EXPECT_EQ(cell("gridConferencia", 0, "EAN"), "SEM GTIN");
    EXPECT_EQ(cell("gridConferencia", 0, "CSOSN"), "500");
    EXPECT_EQ(cell("gridConferencia", 1, "CSOSN"), "102");
    type("edtPorcentagem", "30");
    EXPECT_EQ(dialogs.lastText(), "Porcentagem aplicada com sucesso.");
    // 10.00 x 1.30, read from the grid, so the view was refreshed after the update.
    EXPECT_DOUBLE_EQ(cell("gridConferencia", 1, "R$ Venda").toDouble(), 13.0);

    dialogs.clear();
    click("btnSincroniza");
    EXPECT_EQ(dialogs.texts(), QStringList{"Existem produtos sem código de barras."});
    // The item with a barcode has been processed and has left the grid; the one without remains.
    EXPECT_EQ(grid("gridConferencia")->model()->rowCount(), 1);

    selectEan("SEM GTIN");
    type("edtCodBarras", "7891000000028");
    dialogs.clear();
    click("btnSincroniza");
    EXPECT_EQ(dialogs.texts(), QStringList{"Sincronização realizada com sucesso!"});
    // The stock of 6 plus the 2 bought. A value of 10 would mean that the second run had counted
    // the first item again.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT pro_estoque FROM produtos WHERE pro_barra='7891000000011'").toDouble(), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM produtos WHERE pro_barra='7891000000028'"), 1);
    // The invoice has one instalment, and two runs must not enter it twice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM contas_pagar_detalhe"), 1);
    EXPECT_EQ(grid("gridConferencia")->model()->rowCount(), 0);
}

} // namespace
} // namespace mercalo::test

namespace mercalo::test {
namespace {

// Goes from the XML to the finished PDF without the window: nfe::read() parses the file,
// preparaDanfe() fills the template and the text is read back from the PDF. In the second sample
// the emitter's CNPJ also sits inside the access key: after 15 and 2312 come the 14 characters
// 12ABC34501DE35, printed elsewhere as 12.ABC.345/01DE-35.
TEST(Danfe, PdfShowsKeyEmitterRecipientNumberItemsAndTotals)
{
    struct Case {
        const char* file;
        QStringList expected;
    } cases[] = {
        {"nfe_layout4_com_prot.xml",
         {"4318 0906 9293 8300 0163 5500 1000 0000 2610 0001 0301", "UMA RAZAO SOCIAL DE TESTE QUALQUER",
          "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO", "Nº 26", "Série 1", "UM PRODUTO TESTE QUALQUER",
          "06929383000163"}},
        // Emitter and recipient with letters in their CNPJs, shown with the mask.
        {"../cnpj_alfanumerico/nfe_emitente_cnpj_alfanumerico.xml",
         {"1523 1212 ABC3 4501 DE35 5500 1000 6643 5014 2701 5080", "CNPJ/CPF: 12.ABC.345/01DE-35",
          "CNPJ/CPF: A1.B2C.3D4/E5F6-68"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Adds the sample's name to each failure, as the assertions are shared by all cases.
        SCOPED_TRACE(c.file);
        QFile f(QStringLiteral(NFE_SAMPLES "/") + c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const auto notas = nfe::read(f.readAll());
        ASSERT_EQ(notas.size(), 1u);
        const QString pdf = dir.filePath("danfe.pdf");
        // The template path is built from sourceDir() here, so the working directory need not be
        // changed as in the preview test. Each case overwrites the same danfe.pdf.
        purchases::preparaDanfe(notas[0], sourceDir() + "/resources/Relatorios/DANFE.fr3").exportPdf(pdf);
        const QString text = pdfText(pdf);
        for (const QString& e : c.expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    }
}

// Items may run over several pages, so the text of all pages is joined before searching.
TEST(Danfe, EveryItemAndTheTotalOfAManyItemInvoice)
{
    QFile f(QStringLiteral(NFE_SAMPLES "/42211275277525000178550030000276771368212013-procNFe.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto notas = nfe::read(f.readAll());
    ASSERT_EQ(notas.size(), 1u);
    const nfe::Invoice& n = notas[0];
    const print::PreparedReport r = purchases::preparaDanfe(n, sourceDir() + "/resources/Relatorios/DANFE.fr3");
    QString text;
    for (int p = 0; p < r.pageCount(); ++p)
        text += r.pageText(p);
    // Makes sure that the sample really has several items; with an empty list the loop below would
    // pass without checking anything.
    ASSERT_GE(n.itens.size(), 2u);
    // Compares the first 30 characters, so a long description that is wrapped or cut further on
    // still matches.
    for (const nfe::Item& i : n.itens)
        EXPECT_TRUE(text.contains(i.descricao.left(30))) << i.descricao.toStdString();
    // The expected total goes through formatValue(), so the number in the search text has the same
    // separators and rounding as a printed one.
    EXPECT_TRUE(text.contains(print::formatValue(n.total, "#,##0.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(n.fornecedor));
}

} // namespace
} // namespace mercalo::test
