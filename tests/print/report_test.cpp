/*
 * Checks how a report template becomes printed pages: value formats, grouping, totals, page
 * breaks, barcodes and error messages. A test loads a template from inline XML or from the reports
 * folder, binds data sets and variables by name, and calls prepare(), which lays out the pages.
 * The result is then read back, either directly with pageText() or from an exported PDF through
 * external tools. Binding has to come before prepare(), because that is where fields and data sets
 * are looked up. The helpers in the unnamed namespace build the rows, so the expected totals can
 * be worked out by hand. Failures are expected as ReportError with a message that points at the
 * cause.
 */
#include "print/report.h"
#include "print/template.h"
#include "print_helpers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mercalo::print;
using mercalo::test::pdfBarcodes;
using mercalo::test::pdfText;

namespace {

QString reports(const QString& name)
{
    // The macro has to expand to a string literal, since the slash is joined to it at compile
    // time.
    return QStringLiteral(MERCALO_REPORTS_DIR "/") + name;
}

// A grouped sales listing: groups by seller, a sum per group and overall, page numbers.
const char* kGrouped = R"(<?xml version="1.0"?>
<report title="Vendas">
  <page size="A4" margin="10"/>
  <band type="page-header" height="8"><text x="0" y="0" w="190" h="6" bold="true">Vendas por vendedor</text></band>
  <band type="group-header" name="g" condition="[vendedor]" height="6">
    <text x="0" y="0" w="120" h="5" bold="true">Vendedor: [vendedor]</text></band>
  <band type="master-data" dataset="frxVendas" height="5">
    <text x="5" y="0" w="100" h="5">[produto]</text>
    <text x="150" y="0" w="40" h="5" align="right" format=",0.00">[valor]</text></band>
  <band type="group-footer" group="g" height="6">
    <text x="0" y="0" w="30" h="5">[COUNT()] itens</text>
    <text x="40" y="0" w="150" h="5" align="right" format=",0.00">Total [vendedor]: [SUM(valor)]</text></band>
  <band type="summary" height="6"><text x="0" y="0" w="190" h="5" align="right" format="%2.2m" bold="true">Total geral: [SUM(frxVendas."valor")]</text></band>
  <band type="page-footer" height="6"><text x="0" y="0" w="190" h="5" align="center">Pág. [Page#] de [TotalPages#]</text></band>
</report>)";

// Builds perSeller rows for each of three sellers, one seller after the other, so rows of a group
// are adjacent and the group header's condition changes just twice after the first row. Values
// rise by 1 from 1234.5, which makes each seller's sum perSeller x 1234.5 plus 0 + 1 + ... +
// (perSeller - 1).
ReportData grouped(int perSeller)
{
    QList<QVariantMap> rows;
    for (const QString& seller : {QStringLiteral("Ana"), QStringLiteral("Bruno"), QStringLiteral("Carla")})
        for (int i = 0; i < perSeller; ++i)
            rows << QVariantMap{{QStringLiteral("vendedor"), seller},
                                {QStringLiteral("produto"), QStringLiteral("%1 item %2").arg(seller).arg(i + 1)},
                                {QStringLiteral("valor"), 1234.5 + i}};
    return ReportData::fromRows({QStringLiteral("vendedor"), QStringLiteral("produto"), QStringLiteral("valor")}, rows);
}

// Builds n item lines of one sale, with the sale, customer and operator fields repeated on each
// row. Quantity is 1 and price 1234.5, so the lines add up to n x 1234.5. The discount goes on the
// first row and the others carry 0, which lets a test expect the discount text for a single item.
QList<QVariantMap> saleRows(int n, double discount)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < n; ++i)
        rows << QVariantMap{{QStringLiteral("ped_codigo"), QStringLiteral("24031509050703")},
                            {QStringLiteral("ped_data"), QDate(2024, 3, 15)},
                            {QStringLiteral("cli_nome"), QStringLiteral("Maria da Silva")},
                            {QStringLiteral("pro_nome"), QStringLiteral("Produto %1").arg(i + 1, 2, 10, QChar(u'0'))},
                            {QStringLiteral("iten_preco"), 1234.5},
                            {QStringLiteral("iten_qtd_float"), 1.0},
                            {QStringLiteral("subTotal"), 1234.5},
                            {QStringLiteral("iten_desconto_recibo"), i == 0 ? discount : 0.0},
                            {QStringLiteral("ped_dinheiro_entregue"), 40000.0},
                            {QStringLiteral("ped_troco"), 2.5},
                            {QStringLiteral("user_nome_completo"), QStringLiteral("João Operador")}};
    // These columns carry null values but must still exist: a template that names a field the data
    // set lacks makes prepare() throw, as UnknownFieldOrUnboundDataSetIsNamed shows.
    for (QVariantMap& r : rows)
        for (const char* c : {"cli_cpf", "cli_endereco", "cli_numero", "cli_bairro", "cli_cidade", "cli_fone",
                              "cli_celular", "ped_debito", "ped_credito", "ped_crediario", "ped_pix", "forma_nome"})
            r.insert(QString::fromLatin1(c), QVariant());
    return rows;
}

// One-row data set for the shop's own details, bound as frxEmpresa. The column list is taken from
// the row itself, so a field added to the map needs no second entry.
ReportData company()
{
    QVariantMap row{{QStringLiteral("emp_nome"), QStringLiteral("Mercearia Boa Vista")},
                    {QStringLiteral("emp_cnpj"), QStringLiteral("12.345.678/0001-90")},
                    {QStringLiteral("emp_rodape1"), QStringLiteral("Volte sempre")}};
    // Has to run before row.keys() is read below, otherwise the blank fields would not become
    // columns.
    for (const char* c :
         {"emp_fone", "emp_endereco", "emp_bairro", "emp_cidade", "emp_uf", "emp_cep", "emp_rodape2", "emp_rodape3"})
        row.insert(QString::fromLatin1(c), QString());
    return ReportData::fromRows(row.keys(), {row});
}

[[maybe_unused]] ReportData companyShort()
{
    return ReportData::fromRows({QStringLiteral("emp_nome"), QStringLiteral("emp_cnpj"), QStringLiteral("emp_rodape1")},
                                {{{QStringLiteral("emp_nome"), QStringLiteral("Mercearia Boa Vista")},
                                  {QStringLiteral("emp_cnpj"), QStringLiteral("12.345.678/0001-90")},
                                  {QStringLiteral("emp_rodape1"), QStringLiteral("Volte sempre")}}});
}

// Takes the column names from a sample row, so they cannot drift from saleRows(). One row is
// enough because saleRows() gives every row the same keys; they come in the map's sorted order,
// not in insertion order.
QStringList saleColumns()
{
    return saleRows(1, 0).first().keys();
}

} // namespace

// Runs formatValue() over a table of value, format and expected text. The cases fix that the minus
// sign goes before the currency symbol, that -0.004 rounds to 0,00 without keeping its sign, that
// numeric text is parsed and reformatted while other text passes through, that a date gets
// dd/mm/yyyy even with an empty format, and that a null value gives empty text. 2.125 is exact in
// binary, so it is a true tie; rounding half up would give 2,13.
TEST(ReportFormat, DisplayFormats)
{
    struct Case {
        QVariant value;
        const char* format;
        const char* expected;
    } cases[] = {
        {1234.5, "%2.2m", "R$ 1.234,50"},
        {-1234.5, "%2.2m", "-R$ 1.234,50"},
        {1234.5, ",0.00", "1.234,50"},
        {1234.5, "#,##0.00", "1.234,50"},
        {-0.004, ",0.00;-,0.00", "0,00"},
        {1234.5, "%2.2n", "1.234,50"},
        {1.5, "0.###", "1,5"},
        {2.0, "0.###", "2"},
        {QString("1.234,50"), "%2.2m", "R$ 1.234,50"}, // a screen's text as a variable
        {QString("CONSUMIDOR"), "%2.2m", "CONSUMIDOR"},
        {QDate(2024, 3, 5), "dd/mm/yyyy", "05/03/2024"},
        {QDate(2024, 3, 5), "", "05/03/2024"},
        {2.125, ",0.00", "2,12"}, // ties to even, as the sale total
        {QVariant(), ",0.00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatValue(c.value, QString::fromLatin1(c.format)), QString::fromUtf8(c.expected))
            << c.format << " " << c.value.toString().toStdString();
}

TEST(ReportEngine, GroupsWithSumsAndPageNumbers)
{
    QTemporaryDir dir;
    Report rep;
    rep.loadFromXml(kGrouped, QStringLiteral("vendas.fr3"));
    // The rows alone need 60 x 5 mm = 300 mm, more than the 297 mm height of an A4 page, so a
    // break is certain.
    rep.setDataSet(QStringLiteral("frxVendas"), grouped(20)); // 60 rows: two A4 pages
    PreparedReport p = rep.prepare();
    ASSERT_EQ(p.pageCount(), 2);
    QString pdf = dir.filePath(QStringLiteral("g.pdf"));
    p.exportPdf(pdf);
    QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Vendedor: Ana")));
    EXPECT_TRUE(text.contains(QStringLiteral("Vendedor: Carla")));
    // 20 x 1234.5 + (0+...+19) = 24880.00
    EXPECT_TRUE(text.contains(QStringLiteral("Total Ana: 24.880,00")) && text.contains(QStringLiteral("20 itens")))
        << text.toStdString();
    // Same figure as Ana's, since each seller has the same values. It proves that SUM starts again
    // with each group: a running sum would reach 74.640,00 by Carla.
    EXPECT_TRUE(text.contains(QStringLiteral("Total Carla: 24.880,00")));
    // 3 x 24.880,00. The summary's SUM names its data set and runs over all groups, and its format
    // puts the currency symbol before the number inside the text.
    EXPECT_TRUE(text.contains(QStringLiteral("Total geral: R$ 74.640,00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 1 de 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 2 de 2")));
    EXPECT_TRUE(text.contains(QStringLiteral("1.234,50")));
    // The page header repeats; no row is lost at the break.
    EXPECT_EQ(text.count(QStringLiteral("Vendas por vendedor")), 2);
    // The space or line end after the number keeps "item 1" from being satisfied by "item 10" to
    // "item 19".
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Bruno item %1 ").arg(i))
                    || text.contains(QStringLiteral("Bruno item %1\n").arg(i)));
}

// Prints a 30-item receipt on an 80 mm roll in both print modes. Split must cut it into pages no
// longer than 297 mm without losing or repeating an item, while Default must give one long page.
TEST(ReportEngine, LongReceiptSplitsOverRollPages)
{
    QTemporaryDir dir;
    Report rep;
    rep.loadFromFile(reports(QStringLiteral("Recibo.fr3")));
    rep.setDataSet(QStringLiteral("frxEmpresa"), company());
    rep.setDataSet(QStringLiteral("frxRelCliente"), ReportData::fromRows(saleColumns(), saleRows(30, 0)));
    // setVariableText() takes the text as it should print. The total is passed in ready formatted
    // and matches the rows: 30 x 1234.5 = 37035.
    rep.setVariableText(QStringLiteral("total_venda"), QStringLiteral("37.035,00"));
    rep.setPrintMode(PrintMode::Split);
    PreparedReport p = rep.prepare();
    ASSERT_GE(p.pageCount(), 2);
    for (int i = 0; i < p.pageCount(); ++i) {
        EXPECT_DOUBLE_EQ(p.pageSizeMm(i).width(), 80);
        EXPECT_LE(p.pageSizeMm(i).height(), 297.0);
    }
    QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    p.exportPdf(pdf);
    QString text = pdfText(pdf);
    // Numbers are padded to two digits, as in saleRows(), so "Produto 01" is not part of any other
    // name and a count of exactly 1 catches both lost and repeated rows.
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(text.count(QStringLiteral("Produto %1").arg(i, 2, 10, QChar(u'0'))), 1) << i;
    EXPECT_TRUE(text.contains(QStringLiteral("Total Bruto de Itens")));
    EXPECT_TRUE(text.contains(QStringLiteral("37.035,00"))); // 30 x 1.234,50
    EXPECT_TRUE(text.contains(QStringLiteral("R$ 37.035,00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 2 de %1").arg(p.pageCount())));

    // Without split the roll is one page as long as the content.
    rep.setPrintMode(PrintMode::Default);
    // The same Report is prepared a second time with its data sets and variable still bound, so
    // the print mode is the one thing that differs between the two results.
    PreparedReport one = rep.prepare();
    EXPECT_EQ(one.pageCount(), 1);
    EXPECT_GT(one.pageSizeMm(0).height(), 297.0);
}

// Feeds the same two rows, the first with a 3,25 discount, to both receipt templates. The discount
// line must appear in one and be absent from the other, while the shared fields must print in
// both.
TEST(ReportEngine, DiscountLineOnlyInDiscountReceipt)
{
    for (const char* name : {"Recibo.fr3", "Recibo_Desconto.fr3"}) {
        Report rep;
        rep.loadFromFile(reports(QString::fromLatin1(name)));
        rep.setDataSet(QStringLiteral("frxEmpresa"), company());
        rep.setDataSet(QStringLiteral("frxRelCliente"), ReportData::fromRows(saleColumns(), saleRows(2, 3.25)));
        // setVariable() takes an expression, not plain text, so a string needs its own single
        // quotes; they are not printed.
        rep.setVariable(QStringLiteral("total_venda"), QStringLiteral("'2.466,75'"));
        QString text = rep.prepare().pageText(0);
        // The expected result is derived from the template's file name, which lets one loop body
        // check both presence and absence.
        bool discount = QString::fromLatin1(name).contains(QStringLiteral("Desconto"));
        EXPECT_EQ(text.contains(QStringLiteral("Desconto sobre o item: 3,25")), discount) << name;
        EXPECT_TRUE(text.contains(QStringLiteral("Cod Venda: 24031509050703")));
        EXPECT_TRUE(text.contains(QStringLiteral("Data: 15/03/2024")));
        EXPECT_TRUE(text.contains(QStringLiteral("2.466,75")));
        EXPECT_TRUE(text.contains(QStringLiteral("Operador: João Operador")));
        EXPECT_TRUE(text.contains(QStringLiteral("Volte sempre")));
    }
}

// Loads each template in the reports folder, then reads, writes and parses it again, comparing the
// text and rectangle of each item with the first reading. Other item properties are not compared.
TEST(ReportEngine, EveryShippedTemplateLoads)
{
    QDir d(QStringLiteral(MERCALO_REPORTS_DIR));
    QStringList names = d.entryList({QStringLiteral("*.fr3")});
    // Guards against an empty listing: with a wrong folder the loop below would have nothing to
    // check and would pass. Further templates in the folder are allowed.
    for (const char* expected : {"RelCaixa.fr3", "RelComanda_Lumeira.fr3", "Recibo.fr3", "Recibo_Desconto.fr3",
                                 "Recibo_Reduzido.fr3", "Recibo_Reduzido_Desconto.fr3", "Recibo_Orcamento.fr3"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    for (const QString& n : names) {
        Report rep;
        EXPECT_NO_THROW(rep.loadFromFile(d.filePath(n))) << n.toStdString();
        // Saving and reading back keeps the layout (the designer's save).
        Template t = readTemplateFile(d.filePath(n));
        Template back = parseTemplate(writeTemplate(t), n);
        // A fatal check, here and for the items below, because the loops index both templates by
        // the sizes of the first one.
        ASSERT_EQ(back.bands.size(), t.bands.size());
        for (int b = 0; b < t.bands.size(); ++b) {
            ASSERT_EQ(back.bands[b].items.size(), t.bands[b].items.size());
            for (int i = 0; i < t.bands[b].items.size(); ++i) {
                EXPECT_EQ(back.bands[b].items[i].text, t.bands[b].items[i].text);
                EXPECT_EQ(back.bands[b].items[i].rect, t.bands[b].items[i].rect);
            }
        }
    }
}

// Mixes the two sources the cash report draws on: payment totals arrive as preformatted variables,
// while opening data comes from a one-row data set bound under the name Recibo. The page has a
// fixed size of 80 x 150 mm.
TEST(ReportEngine, CashSummaryUsesVariablesAndSessionRow)
{
    Report rep;
    rep.loadFromFile(reports(QStringLiteral("RelCaixa.fr3")));
    rep.setDataSet(QStringLiteral("frxEmpresa"), company());
    rep.setDataSet(QStringLiteral("Recibo"),
                   ReportData::fromRows({QStringLiteral("caixa_data_abre"), QStringLiteral("user_nome_completo"),
                                         QStringLiteral("caixa_inicial"), QStringLiteral("caixa_carga"),
                                         QStringLiteral("caixa_sangria")},
                                        {{{QStringLiteral("caixa_data_abre"), QDate(2024, 3, 15)},
                                          {QStringLiteral("user_nome_completo"), QStringLiteral("João Operador")},
                                          {QStringLiteral("caixa_inicial"), 100.0},
                                          {QStringLiteral("caixa_carga"), 1500.0},
                                          {QStringLiteral("caixa_sangria"), 20.0}}}));
    for (const char* v : {"dinheiro", "pix", "debito", "credito", "crediario"})
        rep.setVariableText(QString::fromLatin1(v), QStringLiteral("0,00"));
    // Replaces the 0,00 set for dinheiro in the loop above; the last value set for a name is the
    // one printed.
    rep.setVariableText(QStringLiteral("dinheiro"), QStringLiteral("1.234,50"));
    rep.setVariableText(QStringLiteral("total"), QStringLiteral("1.234,50"));
    PreparedReport p = rep.prepare();
    ASSERT_EQ(p.pageCount(), 1);
    EXPECT_EQ(p.pageSizeMm(0), QSizeF(80, 150));
    QString text = p.pageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("Total Vendas: R$ 1.234,50"))) << text.toStdString();
    // Comes from the number 1500.0 in caixa_carga, so the template's own format adds the symbol
    // and separators, unlike the variables above.
    EXPECT_TRUE(text.contains(QStringLiteral("R$ 1.500,00")));
    EXPECT_TRUE(text.contains(QStringLiteral("15/03/2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("Mercearia Boa Vista")));
}

// Draws three kinds of barcode from variables, exports the PDF and has zbar read them back from
// the page image, which proves that they scan and not just that something was drawn.
TEST(ReportEngine, BarcodesDecodeBack)
{
    const char* xml = R"(<report>
      <page width="120" height="80" margin="5"/>
      <band type="title" height="70">
        <barcode x="5" y="2" w="60" h="25" type="ean13">[ean]</barcode>
        <barcode x="5" y="35" w="80" h="25" type="code128">[codigo]</barcode>
        <barcode x="90" y="35" w="20" h="20" type="qr">[codigo]</barcode>
      </band>
    </report>)";
    QTemporaryDir dir;
    Report rep;
    rep.loadFromXml(xml, QStringLiteral("codigos.fr3"));
    // The last digit is a valid EAN-13 check digit: the digits in odd places sum to 3, those in
    // even places to 34, and 3 + 3 x 34 = 105 needs 5 more to reach a multiple of 10.
    rep.setVariableText(QStringLiteral("ean"), QStringLiteral("2503150905075"));
    // Two barcodes share this value; the symbology prefix in zbar's output tells them apart.
    rep.setVariableText(QStringLiteral("codigo"), QStringLiteral("MERC-000123"));
    QString pdf = dir.filePath(QStringLiteral("b.pdf"));
    rep.exportPdf(pdf);
    QStringList codes = pdfBarcodes(pdf, dir);
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-13:2503150905075"))) << codes.join(u',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:MERC-000123"))) << codes.join(u',').toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:MERC-000123"))) << codes.join(u',').toStdString();
}

// Letters cannot be encoded as EAN-13. Bad data in one barcode must not stop the whole report, so
// prepare() has to return normally.
TEST(ReportEngine, InvalidBarcodeDataIsShownNotFatal)
{
    Report rep;
    rep.loadFromXml(R"(<report><page width="80" height="40" margin="2"/><band type="title" height="20">
        <barcode x="0" y="0" w="60" h="15" type="ean13">ABC</barcode></band></report>)");
    EXPECT_NO_THROW(rep.prepare());
}

// Goes through templates that are absent, malformed, empty, or that hold a DTD, an unknown band, a
// broken expression or a wrong root element. Each must end in a ReportError whose text has both
// the file name and a fragment specific to the cause.
TEST(ReportErrors, BadTemplatesGiveMessagesNamingTheFile)
{
    QTemporaryDir dir;
    // Writes a file into the temporary folder and returns its path. The QFile closes when the
    // lambda returns, so the content is on disk before a report opens it.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return f.fileName();
    };
    struct Case {
        QString file;
        const char* fragment;
    } cases[] = {
        {dir.filePath(QStringLiteral("Falta.fr3")), "não encontrado"},
        {write(QStringLiteral("Quebrado.fr3"), "<report><page width=\"80\""), "Quebrado.fr3"},
        {write(QStringLiteral("Vazio.fr3"), ""), "Vazio.fr3"},
        {write(QStringLiteral("Dtd.fr3"),
               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><report>&x;</report>"),
         "DTD"},
        {write(QStringLiteral("Banda.fr3"), "<report><band type=\"lateral\"/></report>"), "lateral"},
        {write(QStringLiteral("Expr.fr3"), "<report><band type=\"title\"><text>[SUM(</text></band></report>"),
         "Expr.fr3"},
        {write(QStringLiteral("Outro.fr3"), "<html/>"), "<report>"},
    };
    // Loading and preparing share one try block, so it does not matter which of the two notices
    // the problem. ADD_FAILURE does not stop the loop, and the remaining cases still run.
    for (const auto& c : cases) {
        Report rep;
        try {
            rep.loadFromFile(c.file);
            rep.prepare();
            ADD_FAILURE() << "no error for " << c.file.toStdString();
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.text().contains(QFileInfo(c.file).fileName())) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.fragment))) << e.text().toStdString();
        }
    }
}

// Both templates load without complaint, since load happens outside the try blocks; the names are
// resolved in prepare(). The first error must name the template and the field, the second the data
// set that was never bound.
TEST(ReportErrors, UnknownFieldOrUnboundDataSetIsNamed)
{
    Report rep;
    rep.loadFromXml(R"(<report><band type="title"><text>[frxEmpresa."emp_nada"]</text></band></report>)",
                    QStringLiteral("Campo.fr3"));
    rep.setDataSet(QStringLiteral("frxEmpresa"), company());
    try {
        rep.prepare();
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Campo.fr3")));
        EXPECT_TRUE(e.text().contains(QStringLiteral("emp_nada")));
    }
    Report rep2;
    rep2.loadFromXml(R"(<report><band type="master-data" dataset="frxVendas"/></report>)",
                     QStringLiteral("Vendas.fr3"));
    try {
        rep2.prepare();
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("frxVendas")));
    }
}

// Output failures must also surface as ReportError, both for a PDF in a folder that does not exist
// and for a printer name the system does not know.
TEST(ReportErrors, PdfToUnwritablePathAndMissingPrinter)
{
    Report rep;
    rep.loadFromXml(R"(<report><band type="title"><text>x</text></band></report>)");
    EXPECT_THROW(rep.exportPdf(QStringLiteral("/nonexistent-dir/x.pdf")), ReportError);
    EXPECT_THROW(rep.prepare().print(QStringLiteral("Impressora que não existe")), ReportError);
}

// Contrasts the two ways to set a variable. setVariableText() keeps an apostrophe in the text as
// it is, while setVariable() evaluates a quoted expression. The third bracket joins
// UpperCase('ok'), a space and the IIF result; 2 > 1 is true, so it yields "OK sim".
TEST(ReportVariables, QuotedStringsPrintAsTheyAre)
{
    Report rep;
    rep.loadFromXml(R"(<report><page width="100" height="50" margin="2"/><band type="title" height="10">
      <text x="0" y="0" w="90" h="5">[nome] - [total] - [UpperCase('ok') + ' ' + IIF(2 > 1, 'sim', 'não')]</text></band></report>)");
    rep.setVariableText(QStringLiteral("nome"), QStringLiteral("D'Ávila"));
    rep.setVariable(QStringLiteral("total"), QStringLiteral("'R$ 10,00'"));
    EXPECT_EQ(rep.prepare().pageText(0), QStringLiteral("D'Ávila - R$ 10,00 - OK sim"));
}
