/*
 * Prints customer cards from a test database and inspects the resulting PDF. The first test
 * inserts customers for two companies, selects one through session.COD_EMPRESA, which has to be
 * set before prepareComandas runs, then checks page size, texts, card positions and barcodes. The
 * second checks the error raised for a template path that does not exist.
 */
#include "print/ui/comanda_tool.h"
#include "print_helpers.h"
#include "support/db_fixture.h"

#include <QTemporaryDir>

using namespace mercalo;

class ComandaTest : public test::DbFixture {};

TEST_F(ComandaTest, OneCardPerCustomerOfTheCompanyWithItsBarcode)
{
    db->exec(
        QStringLiteral("INSERT INTO empresa (emp_id, emp_nome) VALUES (7, 'Restaurante Lumeira'), (8, 'Outra Loja')"));
    QStringList names = {QStringLiteral("CONSUMIDOR"), QStringLiteral("Ana Souza"), QStringLiteral("Bruno Lima"),
                         QStringLiteral("Carla Dias"), QStringLiteral("Mesa 05")};
    QStringList ids;
    for (const QString& n : names) {
        db->exec(QStringLiteral("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES (:n, 7)"),
                 {{QStringLiteral("n"), n}});
        // Has to follow its own INSERT directly, since the next one replaces the value. The ids
        // are needed later for the card numbers and barcodes.
        ids << db->scalar(QStringLiteral("SELECT LAST_INSERT_ID()")).toString();
    }
    db->exec(QStringLiteral("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES ('Cliente de outra loja', 8)"));
    session.COD_EMPRESA = 7;

    print::PreparedReport rep =
        prepareComandas(*dm, session, QStringLiteral(MERCALO_REPORTS_DIR "/RelComanda_Lumeira.fr3"));
    ASSERT_EQ(rep.pageCount(), 1);
    EXPECT_EQ(rep.pageSizeMm(0), QSizeF(297, 210)); // landscape A4

    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("comandas.pdf"));
    rep.exportPdf(pdf);
    QString text = test::pdfText(pdf);
    for (const QString& n : names)
        EXPECT_EQ(text.count(n), 1) << n.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Cliente de outra loja")));
    // One per card, so five customers give five; a card for the other company's customer would
    // make it six.
    EXPECT_EQ(text.count(QStringLiteral("Mercalo - Orvant")), 5);
    EXPECT_TRUE(text.contains(QStringLiteral("Restaurante Lumeira")));

    // Two columns: the first and the fourth card share a printed line.
    bool sideBySide = false;
    // Cards run down the first column before the second starts: with three to a column, ids[3]
    // stands beside ids[0]. Extracted text puts both numbers on one line.
    for (const QString& line : text.split(u'\n'))
        if (line.contains(QStringLiteral("COMANDA Nº %1").arg(ids[0]))
            && line.contains(QStringLiteral("COMANDA Nº %1").arg(ids[3])))
            sideBySide = true;
    EXPECT_TRUE(sideBySide) << text.toStdString();

    QStringList expected;
    for (const QString& id : ids)
        expected << QStringLiteral("CODE-128:") + id;
    // Sorted as text, so the comparison does not depend on where each card was printed.
    expected.sort();
    EXPECT_EQ(test::pdfBarcodes(pdf, dir), expected);
}

TEST_F(ComandaTest, MissingTemplateIsAClearError)
{
    session.COD_EMPRESA = 1;
    try {
        prepareComandas(*dm, session, QStringLiteral("/tmp/nao-existe/RelComanda_Lumeira.fr3"));
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test as well.
        FAIL();
    } catch (const print::ReportError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("RelComanda_Lumeira.fr3")));
    }
}
