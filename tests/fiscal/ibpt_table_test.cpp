#include "fiscal/ibpt_table.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

const QString kSp = QStringLiteral(IBPT_TEST_DATA "/TabelaIBPTaxSP19.2.B.csv");
const QString kAc = QStringLiteral(IBPT_TEST_DATA "/TabelaIBPTaxAC15.2.A-inicio.csv");

TEST(IbptTable, ReadsThePublishedTableInItsWindowsCodePage)
{
    const IbptSheet sheet = readIbptFile(kSp);
    // 0x85 (…) inside descriptions must not split lines: heading + 11 832 rows.
    ASSERT_EQ(sheet.size(), 11833);
    EXPECT_TRUE(ibptHasHeading(sheet));
    for (const QStringList& row : sheet)
        ASSERT_EQ(row.size(), 13) << row.join(';').toStdString();
    const std::vector<IbptRow> rows = ibptRows(sheet);
    ASSERT_EQ(rows.size(), 11832u);
    const IbptRow& first = rows.front();
    EXPECT_EQ(first.ncm, "00000000");
    EXPECT_EQ(first.descricao, "PRODUTO NAO ESPECIFICADO NA LISTA DE NCM"); // quotes removed
    EXPECT_DOUBLE_EQ(first.nacionalFederal, 13.45);
    EXPECT_DOUBLE_EQ(first.importadosFederal, 15.45);
    EXPECT_EQ(first.vigenciaInicio, "2019-11-01");
    EXPECT_EQ(first.vigenciaFim, "2020-01-31");
    EXPECT_EQ(first.chave, "0C3829");
    EXPECT_EQ(first.versao, "19.2.B");
    EXPECT_EQ(first.fonte, "IBPT/empresometro.com.br");
    bool sawEllipsis = false, sawAccent = false;
    for (const IbptRow& r : rows) {
        sawEllipsis |= r.ncm == "03023500" && r.descricao.contains(QChar(0x2026));
        sawAccent |= r.ncm == "01029000" && r.descricao.contains(QStringLiteral("espécie"));
    }
    EXPECT_TRUE(sawEllipsis);
    EXPECT_TRUE(sawAccent);
}

TEST(IbptTable, AHeadinglessTableKeepsItsFirstRow)
{
    const IbptSheet sheet = readIbptFile(kAc);
    EXPECT_FALSE(ibptHasHeading(sheet));
    const std::vector<IbptRow> rows = ibptRows(sheet);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows.front().ncm, "01012100");
    EXPECT_EQ(rows.front().descricao, "Cavalos reprodutores,de raca pura");
    EXPECT_DOUBLE_EQ(rows.front().estadual, 17.0);
}

TEST(IbptTable, HeadingIsToldFromAFirstCodeWithDots)
{
    struct Case {
        IbptSheet sheet;
        bool heading;
    };
    const QStringList tail{"4,20", "6,60", "17,00", "0,00", "01/01/2024", "30/06/2024", "ABC123", "24.1.A", "IBPT"};
    const QStringList dotted = QStringList{"0101.21.00", "0", "0", "Cavalos"} + tail;
    const QStringList plain = QStringList{"01012100", "0", "0", "Cavalos"} + tail;
    const QStringList titles{"codigo", "ex", "tipo", "descricao", "nacionalfederal"};
    for (const Case& c : {Case{{dotted}, false}, Case{{plain}, false}, Case{{titles, dotted}, true}})
        EXPECT_EQ(ibptHasHeading(c.sheet), c.heading) << c.sheet.first().first().toStdString();
    // Without a heading, the dotted first row is imported, not skipped.
    const std::vector<IbptRow> rows = ibptRows(IbptSheet{dotted, plain});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front().descricao, "Cavalos");
}

TEST(IbptTable, ParsesQuotesSeparatorsAndEncodings)
{
    struct Case {
        QByteArray bytes;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        {"a;\"b;c\";\"say \"\"hi\"\"\"\r\nx;y;z", {{"a", "b;c", "say \"hi\""}, {"x", "y", "z"}}},
        {"\"two\nlines\";2\n", {{"two\nlines", "2"}}},
        {"ma\xe7\xe3;\x93q\x94\n", {{QStringLiteral("maçã"), QStringLiteral("“q”")}}}, // Windows-1252
        {"ma\xc3\xa7\xc3\xa3;x\n", {{QStringLiteral("maçã"), "x"}}},                   // UTF-8
        {"\xef\xbb\xbf"
         "c\xc3\xb3"
         "d;1\n",
         {{QStringLiteral("cód"), "1"}}}, // UTF-8 with BOM
        {"a;b\n\nc;d\n", {{"a", "b"}, {""}, {"c", "d"}}},
        {"a;;b", {{"a", "", "b"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIbptText(c.bytes), c.expected) << c.bytes.toStdString();
}

TEST(IbptTable, RatesAcceptPointOrCommaAndRefuseText)
{
    EXPECT_DOUBLE_EQ(parseIbptRate("4.20", 1, 4), 4.2);
    EXPECT_DOUBLE_EQ(parseIbptRate("13,45", 1, 4), 13.45);
    EXPECT_DOUBLE_EQ(parseIbptRate(" 7 ", 1, 4), 7.0);
    for (const char* bad : {"abc", "", "4.2x", "--"})
        EXPECT_THROW(parseIbptRate(bad, 1, 4), IbptFormatError) << bad;
}

TEST(IbptTable, EmptyLinesAreSkippedAndATextRateStopsWithItsRow)
{
    const QByteArray good = "codigo;ex;tipo;descricao;nf;if;est;mun;ini;fim;chave;versao;fonte\r\n"
                            "01012100;;0;A;4.20;6.20;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\r\n"
                            "\r\n"
                            "   ;;0;blank code;x;x;x;x;;;;;\r\n"
                            "01012900;;0;B;4.20;7.05;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\r\n";
    const std::vector<IbptRow> rows = ibptRows(parseIbptText(good));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].ncm, "01012900");
    EXPECT_EQ(rows[1].sheetRow, 4);

    const QByteArray bad = good + "01013000;;0;C;4.20;quatro;17.00;0.00;01/07/2015;31/12/2015;K;15.2.A;IBPT\r\n";
    try {
        ibptRows(parseIbptText(bad));
        FAIL() << "no error";
    } catch (const IbptFormatError& e) {
        EXPECT_TRUE(e.text().contains("'quatro'")) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("linha 6")) << e.text().toStdString();
    }
    EXPECT_THROW(ibptRows(parseIbptText("01013000;;0;short row\n")), IbptFormatError);
}

TEST(IbptTable, MissingFileNamesTheFile)
{
    try {
        readIbptFile("/nonexistent/Tabela.csv");
        FAIL();
    } catch (const IbptFormatError& e) {
        EXPECT_TRUE(e.text().contains("Tabela.csv"));
    }
}

} // namespace
