// The label screen as an operator uses it: search, queue, remove, clear, size, print.
#include "labels/ui/f_etiquetas.h"

#include "../catalogue/screens_test_support.h"
#include "catalogue/ui/screens.h"
#include "labels/ui/screens.h"
#include "platform/ui/exit_edit.h"
#include "support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>

namespace mercalo::test {
namespace {

// Waits up to 60 seconds for the program and returns only its standard output. A program that
// cannot start gives an empty string, so the failure shows up where the caller compares the text.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// The barcodes zbar reads on each page of the PDF, page by page.
QStringList barcodesPerPage(const QString& pdf, const QTemporaryDir& dir, int pages)
{
    pdfToPng(pdf, dir.filePath("pg"));
    QStringList out;
    for (int i = 1; i <= pages; ++i) {
        QString png = dir.filePath(QString("pg-%1.png").arg(i));
        // The page number may come unpadded or padded to two digits: page 3 is tried as pg-3.png,
        // then as pg-03.png.
        if (!QFile::exists(png))
            png = dir.filePath(QString("pg-%1.png").arg(i, 2, 10, QLatin1Char('0')));
        // zbarimg writes one line per symbol. Joining the lines keeps exactly one entry per page,
        // so a page without a readable barcode gives an empty entry instead of shifting the later
        // ones.
        out << run("zbarimg", {"-q", png}).trimmed().split('\n').join(' ');
    }
    return out;
}

// A valid EAN-13, while PROD42 below has letters and can only go out as Code 128. Together they
// drive both kinds of barcode.
const QString kEanA = QStringLiteral("7891000315507");
const QString kBarraB = QStringLiteral("PROD42");

// Opens the label screen over two products of company 1 and one of company 2. The helpers act
// through the widgets, found by object name, while the tests use db to look behind the screen at
// the table.
class FEtiquetasTest : public CatalogueScreenFixture {
protected:
    void SetUp() override
    {
        CatalogueScreenFixture::SetUp();
        // The screen has to be registered before open() can ask for it by name.
        registerLabelsScreens(*ctx);
        db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'MERCADINHO'), (2, 'OUTRA LOJA')");
        a = produto("ARROZ TIPO 1", kEanA, 1, 5);
        b = produto("FEIJAO PRETO", kBarraB, 1, 8.9);
        c = produto("CAFE FORTE", "7896005800010", 2, 12);
    }
    // Returns the generated pro_id, which the tests bind into their own statements. The one price
    // given fills both the cash and the term price.
    int produto(const QString& nome, const QString& barra, int empresa, double preco)
    {
        return db
            ->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_custo, pro_preco, pro_preco_prazo, "
                   "pro_porcentagem, pro_porcentagem_prazo, pro_estoque, pro_estoque_critico, pro_ref, "
                   "pro_cod_empresa) VALUES (:n, :b, 1, :p, :p, 50, 50, 10, 1, 'UN', :e)",
                   {{"n", nome}, {"b", barra}, {"p", preco}, {"e", empresa}})
            .lastInsertId()
            .toInt();
    }
    // The print templates are found relative to the schema directory, in the Relatorios folder
    // beside it.
    static QString modelos() { return QDir(TestDatabase::schemaDir()).filePath("../Relatorios"); }
    TF_etiquetas* open()
    {
        auto* s = qobject_cast<TF_etiquetas*>(screens.open("F_etiquetas"));
        EXPECT_NE(s, nullptr);
        // EXPECT_NE does not stop the helper, so the pointer is tested again here. The caller gets
        // the null and ends its test with ASSERT_NE.
        if (s)
            s->setPastaModelos(modelos());
        return s;
    }
    void closeScreen()
    {
        screens.close("F_etiquetas");
        // No event loop runs between the steps of a test, so pending deferred deletes are
        // delivered by hand. The old screen is then gone before the test opens a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Makes the first row whose column holds the value the current one. A fatal failure in here
    // leaves only this helper, and the calling test carries on after it.
    static void selectRow(QTableView* g, const QString& column, const QString& value)
    {
        auto* m = qobject_cast<mercalo::QueryModel*>(g->model());
        ASSERT_NE(m, nullptr);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->record(r).value(column).toString() == value) {
                // The view needs a column as well as a row, so the field name is turned into its
                // position in the record.
                g->setCurrentIndex(m->index(r, m->record().indexOf(column)));
                return;
            }
        FAIL() << "no row " << value.toStdString();
    }
    // Queues labels the way an operator does: pick the product, type the quantity, press the
    // button. The quantity is text so that invalid input can be typed too.
    void queue(TF_etiquetas* s, const QString& nome, const QString& qtd)
    {
        selectRow(child<QTableView>(s, "DBG_produtos"), "pro_nome", nome);
        child<QLineEdit>(s, "txt_etiquetasQTD")->setText(qtd);
        click(s, "btn_gerarEtiqueta");
    }
    // Reads what the queue grid shows, not the table behind it, one "name|quantity" string per
    // row, such as "ARROZ TIPO 1|3".
    QStringList queueRows(TF_etiquetas* s)
    {
        auto* m = qobject_cast<mercalo::QueryModel*>(child<QTableView>(s, "DBG_etiquetas")->model());
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->record(r).value("pro_nome").toString() + "|" + m->record(r).value("quant").toString();
        return out;
    }
    /// "Imprimir" with the size chosen, then the designer closed: the preview's report.
    print::PreparedReport print(TF_etiquetas* s, int size)
    {
        // The size is the index that ends the radio button's object name, from 0 to 2.
        child<QRadioButton>(s, QString("rgTamEtiqueta_%1").arg(size))->click();
        click(s, "btn_etiquetaImprimir");
        EXPECT_NE(s->designer(), nullptr);
        // Without a designer there is nothing to close. The empty report returned here avoids a
        // null pointer and makes the caller's page count fail.
        if (!s->designer())
            return {};
        EXPECT_EQ(s->designer()->objectName(), "frxDesigner");
        s->designer()->close();
        EXPECT_NE(s->preview(), nullptr);
        return s->preview() ? s->preview()->report() : print::PreparedReport();
    }
    int a = 0, b = 0, c = 0;
};

TEST_F(FEtiquetasTest, QueuedLabelsPrintInProductOrderWithReadableBarcodes)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowTitle(), "Gerar etiquetas");
    // FEIJAO is queued before ARROZ, the reverse of the order expected below, so a list in order
    // of queuing would fail.
    queue(s, "FEIJAO PRETO", "2");
    EXPECT_EQ(dialogs.lastText(), "Foram geradas: 2 etiquetas com sucesso");
    queue(s, "ARROZ TIPO 1", "3");
    EXPECT_EQ(dialogs.lastText(), "Foram geradas: 3 etiquetas com sucesso");
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|3", "FEIJAO PRETO|2"}));

    const print::PreparedReport rep = print(s, 1);
    // One page per label: 3 of ARROZ and 2 of FEIJAO make 5.
    ASSERT_EQ(rep.pageCount(), 5);
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(rep.pageSizeMm(p), QSizeF(40, 40));
        // Pages 0 to 2 are the three ARROZ labels, pages 3 and 4 the two FEIJAO ones.
        const bool arroz = p < 3;
        EXPECT_TRUE(rep.pageText(p).contains(arroz ? "ARROZ TIPO 1" : "FEIJAO PRETO")) << rep.pageText(p).toStdString();
        // Prices print in Brazilian form with two decimals, so the stored 8.9 must read R$ 8,90.
        EXPECT_TRUE(rep.pageText(p).contains(arroz ? "R$ 5,00" : "R$ 8,90")) << rep.pageText(p).toStdString();
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath("etiquetas.pdf");
    rep.exportPdf(pdf);
    // zbarimg puts the symbology before the text, so comparing the whole string checks the kind of
    // barcode as well as its content.
    const QString ean = "EAN-13:" + kEanA, c128 = "CODE-128:" + kBarraB;
    EXPECT_EQ(barcodesPerPage(pdf, dir, 5), QStringList({ean, ean, ean, c128, c128}));
    // Printing keeps the queue.
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|3", "FEIJAO PRETO|2"}));
}

TEST_F(FEtiquetasTest, EverySizeHasItsPageAndReadableBarcodes)
{
    // Each size index with the page it must give, width by height in millimetres.
    const struct {
        int size;
        QSizeF mm;
    } cases[] = {{0, {80, 30}}, {1, {40, 40}}, {2, {60, 40}}};
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    // Queued once for all three sizes, because printing does not empty the queue.
    queue(s, "ARROZ TIPO 1", "1");
    queue(s, "FEIJAO PRETO", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const print::PreparedReport rep = print(s, c.size);
        ASSERT_EQ(rep.pageCount(), 2);
        // One label of each product gives two pages. The first stands for the page size, and the
        // barcodes of both are read back, since the narrowest layout must still scan.
        EXPECT_EQ(rep.pageSizeMm(0), c.mm);
        QTemporaryDir dir;
        rep.exportPdf(dir.filePath("e.pdf"));
        EXPECT_EQ(barcodesPerPage(dir.filePath("e.pdf"), dir, 2),
                  QStringList({"EAN-13:" + kEanA, "CODE-128:" + kBarraB}));
        // This round's preview is closed before the next size opens its own.
        s->preview()->close();
    }
}

TEST_F(FEtiquetasTest, GridsStillPaintWhileTheLinkIsDownAndAfterItIsBack)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    queue(s, "ARROZ TIPO 1", "1");
    // grab() renders the widget into a pixmap at once, which makes the grid ask its model for data
    // without a visible window or an event loop. The fixed size leaves room for rows to be drawn.
    const auto paint = [&] {
        for (const char* grid : {"DBG_produtos", "DBG_etiquetas"}) {
            auto* g = child<QTableView>(s, grid);
            g->resize(600, 300);
            EXPECT_FALSE(g->grab().isNull()) << grid;
        }
    };
    // The server dropped the link and the program closed it: the grids repaint.
    db->exec(QString("KILL %1").arg(dm->first("SELECT CONNECTION_ID()").value(0).toInt()));
    // The KILL above went through db but named the connection id that dm reported, so it is the
    // program's link that died. Disconnecting closes the program's side too, and the models must
    // cope with having no link.
    dm->disconnect();
    paint();
    // Back: the next statement opens a new link and the screen goes on.
    dialogs.clear();
    queue(s, "FEIJAO PRETO", "2");
    EXPECT_EQ(dialogs.lastText(), "Foram geradas: 2 etiquetas com sucesso");
    paint();
    // The ARROZ label queued before the cut is still listed, because the queue lives in the table
    // and not in the connection.
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|1", "FEIJAO PRETO|2"}));
}

TEST_F(FEtiquetasTest, RemoveSelectedTakesAllLabelsOfTheProduct)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    queue(s, "ARROZ TIPO 1", "3");
    queue(s, "FEIJAO PRETO", "2");
    // One row of the queue grid stands for all labels of a product, so a single removal must take
    // all three.
    selectRow(child<QTableView>(s, "DBG_etiquetas"), "pro_nome", "ARROZ TIPO 1");
    click(s, "SpeedButton1");
    EXPECT_EQ(dialogs.lastText(), "Etiqueta removida com sucesso!");
    EXPECT_EQ(queueRows(s), QStringList({"FEIJAO PRETO|2"}));
    // Counted in the table as well, since a grid that merely hid the row would pass the check
    // above.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas WHERE eti_produto = :a", {{"a", a}}).toInt(), 0);
}

TEST_F(FEtiquetasTest, RefusesANumberOfLabelsBelowOneOrNotANumber)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    // Zero, nothing, letters, a negative, a fraction, and a number above the limit of 1000 all get
    // the same message.
    for (const char* qtd : {"0", "", "abc", "-3", "1,5", "5000"}) {
        SCOPED_TRACE(qtd);
        // Cleared in every round, so the comparison proves that exactly one message came from this
        // input.
        dialogs.clear();
        queue(s, "ARROZ TIPO 1", qtd);
        EXPECT_EQ(dialogs.texts(), QStringList({"Digite a quantidade de etiquetas a lançar"}));
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas").toInt(), 0);
    EXPECT_TRUE(queueRows(s).isEmpty());
}

TEST_F(FEtiquetasTest, SizeIsRememberedAndPrintingWithoutOneAsksForIt)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    queue(s, "ARROZ TIPO 1", "1");
    // With no settings file yet, no size may be preselected. Otherwise the question below would
    // never be asked.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(child<QRadioButton>(s, QString("rgTamEtiqueta_%1").arg(i))->isChecked());
    dialogs.clear();
    click(s, "btn_etiquetaImprimir");
    EXPECT_EQ(dialogs.texts(), QStringList({"Selecione o tamanho da etiqueta."}));
    // The refusal comes before the designer is opened.
    EXPECT_EQ(s->designer(), nullptr);

    // Picking the size and closing the screen must be enough to store it; nothing is printed here.
    child<QRadioButton>(s, "rgTamEtiqueta_2")->click();
    closeScreen();
    s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(child<QRadioButton>(s, "rgTamEtiqueta_2")->isChecked());
    QFile ini(QDir(db->settingsDir()).filePath("ConfTamEtiqueta.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the CR LF line ending is compared byte for byte.
    EXPECT_TRUE(ini.readAll().contains("[Dados]\r\nConfTamEtiqueta=2"));
}

TEST_F(FEtiquetasTest, MissingTemplatePrintsNothingAndKeepsTheQueue)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    queue(s, "ARROZ TIPO 1", "2");
    // An empty folder stands for missing templates. It is local to the test so that it still
    // exists while the print is attempted.
    QTemporaryDir vazio;
    s->setPastaModelos(vazio.path());
    child<QRadioButton>(s, "rgTamEtiqueta_0")->click();
    // Drops the success message from queuing, so that the check below covers the print alone.
    dialogs.clear();
    click(s, "btn_etiquetaImprimir");
    // A missing template is passed over in silence: no dialog, no designer and no preview.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(s->designer(), nullptr);
    EXPECT_EQ(s->preview(), nullptr);
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|2"}));
}

TEST_F(FEtiquetasTest, SearchListsOnlyTheCompanysProducts)
{
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    auto* grid = child<QTableView>(s, "DBG_produtos");
    // Two of the three products; CAFE FORTE belongs to company 2.
    EXPECT_EQ(grid->model()->rowCount(), 2);
    auto* busca = qobject_cast<ExitLineEdit*>(child<QLineEdit>(s, "txt_busca"));
    ASSERT_NE(busca, nullptr);
    busca->setText("ARROZ");
    // The search runs when the field is left. No focus moves here, so the signal is emitted by
    // hand.
    emit busca->exited();
    EXPECT_EQ(dialogs.texts(), QStringList({"Escolha o tipo de busca, por nome ou por barras"}));

    // Choice 0 searches by name and choice 1, used further down, by barcode.
    child<QRadioButton>(s, "RG_buscar_0")->click();
    dialogs.clear();
    busca->setText("CAFE");
    emit busca->exited();
    // CAFE does exist, but in company 2. The answer is the same as for a product that does not
    // exist.
    EXPECT_EQ(dialogs.texts(), QStringList({"Produto não encontrado"}));
    EXPECT_EQ(grid->model()->rowCount(), 0);

    child<QRadioButton>(s, "RG_buscar_1")->click();
    dialogs.clear();
    // Only the start of PROD42, so a partial barcode has to match.
    busca->setText("PROD4");
    emit busca->exited();
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(qobject_cast<mercalo::QueryModel*>(grid->model())->record(0).value("pro_nome").toString(),
              "FEIJAO PRETO");
}

TEST_F(FEtiquetasTest, WorkstationsQueuesStayApartAndOtherCompaniesNeverPrint)
{
    // Another counter's queue, another company's queue, and a stray row naming
    // another company's product in this company's queue.
    db->exec("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao) VALUES "
             "(:b, 1, 'CAIXA1'), (:b, 1, 'CAIXA1'), (:c, 2, 'CAIXA2'), (:c, 1, 'CAIXA2')",
             {{"b", b}, {"c", c}});
    // Built directly instead of through open(), because the workstation name is a constructor
    // argument. With WA_DeleteOnClose the close() further down disposes of the screen, so s must
    // not be used after it.
    auto* s = new TF_etiquetas(*ctx, nullptr, "CAIXA2");
    s->setAttribute(Qt::WA_DeleteOnClose);
    s->setPastaModelos(modelos());
    // None of the four rows may show: two are another counter's, one is another company's, and the
    // last names a product that company 1 does not own.
    EXPECT_TRUE(queueRows(s).isEmpty());
    queue(s, "ARROZ TIPO 1", "1");
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|1"}));
    const print::PreparedReport rep = print(s, 1);
    ASSERT_EQ(rep.pageCount(), 1);
    EXPECT_FALSE(rep.pageText(0).contains("CAFE"));

    click(s, "btn_etiquetaCancelar");
    EXPECT_EQ(dialogs.lastText(), "Etiquetas removidas com sucesso");
    EXPECT_TRUE(queueRows(s).isEmpty());
    s->close();
    // The other counter's labels and the other company's are untouched.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas WHERE eti_estacao = 'CAIXA1'").toInt(), 2);
    // The company 2 row has the same workstation name, CAIXA2, so clearing by workstation alone
    // would have deleted it.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas WHERE eti_cod_empresa = 2").toInt(), 1);
}

TEST_F(FEtiquetasTest, OpeningKeepsPriceChangeLabelsAndDropsLeftovers)
{
    // The rows must carry the name the screen takes for itself when opened normally, or they would
    // belong to another queue.
    const QString aqui = estacaoLocal();
    db->exec("INSERT INTO etiquetas (eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) VALUES "
             "(:a, 1, :e, 'NÃO'), (:b, 1, :e, 'SIM'), (:a, 1, 'OUTRO', 'NÃO')",
             {{"a", a}, {"b", b}, {"e", aqui}});
    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    // Of the three rows, the unmarked one of this workstation is dropped on opening, the one
    // marked SIM stays, and the unmarked one of OUTRO is left to its own counter.
    EXPECT_EQ(queueRows(s), QStringList({"FEIJAO PRETO|1"}));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas WHERE eti_estacao = 'OUTRO'").toInt(), 1);
}

TEST_F(FEtiquetasTest, PriceChangedOnTheProductScreenIsQueuedForTheLabelScreen)
{
    // The base set-up for these tests registers only the label screens, so the product screen is
    // added here.
    registerCatalogueScreens(*ctx);
    QWidget* f = screens.open("F_produtos");
    ASSERT_NE(f, nullptr);
    // Finds the product by name, opens it for editing and saves it. An empty price leaves the
    // field alone, which gives a save without a price change.
    const auto edit = [&](const QString& preco) {
        child<QRadioButton>(f, "RG_buscar_0")->click();
        child<QLineEdit>(f, "txt_busca")->setText("ARROZ");
        click(f, "btn_pesquisar");
        click(f, "btn_editarProduto");
        if (!preco.isEmpty())
            child<QLineEdit>(f, "txt_preco")->setText(preco);
        click(f, "btn_ok");
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join("|").toStdString();
    };
    // Saving alone must not queue a label.
    edit("");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM etiquetas").toInt(), 0);
    edit("5,49");
    // The typed decimal comma has to arrive as 5.49. If it did not, the label checks below would
    // mean nothing.
    ASSERT_DOUBLE_EQ(db->scalar("SELECT pro_preco FROM produtos WHERE pro_id = :a", {{"a", a}}).toDouble(), 5.49);
    // The SIM at the end marks a price change. It is what lets the row survive the clean-up when
    // the label screen opens below.
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', eti_produto, eti_cod_empresa, eti_estacao, eti_preco_alterado) "
                         "FROM etiquetas")
                  .toString(),
              QString("%1|1|%2|SIM").arg(a).arg(estacaoLocal()));
    screens.close("F_produtos");

    TF_etiquetas* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(queueRows(s), QStringList({"ARROZ TIPO 1|1"}));
    const print::PreparedReport rep = print(s, 0);
    ASSERT_EQ(rep.pageCount(), 1);
    // The label carries the new price, not the 5,00 the product was created with.
    EXPECT_TRUE(rep.pageText(0).contains("R$ 5,49")) << rep.pageText(0).toStdString();
}

} // namespace
} // namespace mercalo::test
