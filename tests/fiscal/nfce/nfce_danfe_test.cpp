// DANFE NFC-e on the 80 mm roll: content, QR code readable back to the exact URL.
#include "nfce_fixture.h"

#include "fiscal/cfe_extrato.h"
#include "fiscal/nfce/nfce_danfe.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "support/pdf_text.h"

#include <QDir>
#include <QScopeGuard>

using namespace mercalo;
using namespace mercalo::nfce;
using mercalo::test::runTool;

namespace {

class Danfe : public test::NfceFixture {
protected:
    print::PreparedReport prepared(int documentId)
    {
        print::Report report;
        prepareDanfe(*dm, report, documentId, reportsDir);
        return report.prepare();
    }

    // Every QR code zbarimg reads on the pages of the PDF.
    QStringList decode(const print::PreparedReport& r, const QString& name)
    {
        const QString pdf = work.filePath(name + ".pdf");
        r.exportPdf(pdf);
        EXPECT_EQ(test::pdfToPng(pdf, work.filePath(name)), 0);
        // Kept for a look when MERCALO_SHOT_DIR is set.
        const QString shots = qEnvironmentVariable("MERCALO_SHOT_DIR");
        QStringList out;
        for (const QString& png : QDir(work.path()).entryList({name + "*.png"}, QDir::Files, QDir::Name)) {
            if (!shots.isEmpty())
                QFile::copy(work.filePath(png), QDir(shots).filePath(png));
            QString text;
            runTool("zbarimg", {"-q", "--raw", "-Sdisable", "-Sqrcode.enable", work.filePath(png)}, &text, false);
            out << text.split('\n', Qt::SkipEmptyParts);
        }
        return out;
    }
};

TEST_F(Danfe, AuthorisedDocumentPrintsItemsTotalsProtocolAndReadableQrCode)
{
    const IssuedDocument d = issue(
        closedSale({{arroz, 2, 25.0}, {feijao, 1, 8.5, 0.5}, {queijo, 0.35, 42.0}}, {.dinheiro = 20, .pix = 52.7}),
        "529.982.247-25");
    markAuthorized(*dm, d.id, "135240000012345", QDateTime(QDate(2024, 3, 15), QTime(14, 20, 9)));
    const print::PreparedReport r = prepared(d.id);
    QString text;
    for (int p = 0; p < r.pageCount(); ++p)
        text += r.pageText(p) + "\n";
    for (const QString& expected :
         {QStringLiteral("Mercearia Boa Vista"), QStringLiteral("12.345.678/0001-95"),
          QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"),
          QStringLiteral("FEIJAO CARIOCA 1KG"), QStringLiteral("QUEIJO MINAS KG"), QStringLiteral("0,35"),
          QStringLiteral("72,70"), QStringLiteral("Dinheiro"), QStringLiteral("PIX"), QStringLiteral("52,70"),
          QStringLiteral("CPF: 529.982.247-25"), QStringLiteral("NFC-e nº 1 Série 1 15/03/2024 14:20:05"),
          QStringLiteral("Protocolo de autorização: 135240000012345"), mercalo::fiscal::chaveFormatada(d.accessKey),
          QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"),
          QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"), QStringLiteral("Trib aprox R$ ")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("CONTINGÊNCIA"));
    EXPECT_EQ(decode(r, "danfe"), QStringList{d.qrCodeUrl});
}

TEST_F(Danfe, ContingencyDocumentSaysSoAndCarriesTheOfflineQrCode)
{
    const IssuedDocument online = issue(closedSale({{arroz, 1, 25.0}}, {.dinheiro = 30}));
    const IssuedDocument off =
        reissueInContingency(*dm, settings, online.id, clock.now(), "Sem conexao com a SEFAZ autorizadora");
    const print::PreparedReport r = prepared(off.id);
    const QString text = r.pageText(0);
    EXPECT_TRUE(text.contains("EMITIDA EM CONTINGÊNCIA")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pendente de autorização")) << text.toStdString();
    EXPECT_TRUE(text.contains("CONSUMIDOR NÃO IDENTIFICADO"));
    EXPECT_TRUE(text.contains("Troco R$")) << text.toStdString();
    EXPECT_TRUE(text.contains("5,00"));
    EXPECT_FALSE(text.contains("Protocolo"));
    EXPECT_EQ(decode(r, "contingencia"), QStringList{off.qrCodeUrl});
}

TEST_F(Danfe, IbsAndCbsOfTheDocumentFollowTheApproximateTaxes)
{
    QList<IbsCbsRates> rates = ibsCbsRates(*dm);
    rates.last().cbs = 8.8;
    ASSERT_TRUE(saveIbsCbsRates(*dm, rates).isEmpty());
    ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {1, "000", "000001"}).isEmpty());
    const struct {
        QDate day;
        QString ibsCbs; // empty: no IBS/CBS line
    } cases[] = {
        {{2027, 1, 5}, "IBS R$ 0,04  CBS R$ 5,10"}, // 50,00 + 8,00: 0,025 -> 0,02 (ABNT) twice; 4,40 + 0,70
        {{2026, 12, 30}, {}},                       // Simples Nacional, test year: no group
    };
    for (const auto& c : cases) {
        clock.set(QDateTime(c.day, QTime(10, 0)));
        const IssuedDocument d = issue(closedSale({{arroz, 2, 25.0}, {feijao, 1, 8.5, 0.5}}, {.dinheiro = 58}));
        const QString text = prepared(d.id).pageText(0);
        EXPECT_TRUE(text.contains("Trib aprox R$ ")) << text.toStdString();
        if (c.ibsCbs.isEmpty())
            EXPECT_FALSE(text.contains("CBS R$")) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(c.ibsCbs)) << text.toStdString();
    }
}

// A shop whose CNPJ carries letters: the key holds them (its check digit counts
// them as ASCII code minus 48), the document passes the layout that admits such a
// CNPJ, and the printed QR code reads back to the address with that key.
TEST_F(Danfe, AlphanumericCnpjOfTheShopAndTheConsumer)
{
    const QString pl010 = nfeSchemaDir();
    db->exec("UPDATE empresa SET emp_cnpj = '12.ABC.345/01DE-35' WHERE emp_id = 1");
    const IssuedDocument d = issue(closedSale({{arroz, 2, 25.0}}, {.dinheiro = 50}), "a1b2c3d4e5f668");

    EXPECT_EQ(d.accessKey.left(20), QStringLiteral("35240312ABC34501DE35"));
    EXPECT_EQ(d.accessKey.mid(20, 15), QStringLiteral("650010000000011"));
    EXPECT_EQ(d.accessKey.right(1), QString::number(accessKeyCheckDigit(d.accessKey.left(43))));
    const QByteArray& x = d.signedXml;
    EXPECT_EQ(mercalo::test::element(x, "cDV"), d.accessKey.right(1));
    EXPECT_EQ(mercalo::test::element(x, "CNPJ", 0), "12ABC34501DE35"); // emitter
    EXPECT_EQ(mercalo::test::element(x, "CNPJ", 1), "A1B2C3D4E5F668"); // consumer
    EXPECT_TRUE(x.contains("Id=\"NFe" + d.accessKey.toLatin1() + "\""));
    EXPECT_TRUE(d.qrCodeUrl.contains("?p=" + d.accessKey + "|2|2|1|")) << d.qrCodeUrl.toStdString();
    QString out;
    EXPECT_EQ(
        runTool("xmllint", {"--noout", "--nonet", "--schema", pl010 + "/nfe_v4.00.xsd", xmlFile(x, "alfa.xml")}, &out),
        0)
        << out.toStdString();

    markAuthorized(*dm, d.id, "135240000012345", QDateTime(QDate(2024, 3, 15), QTime(14, 20, 9)));
    const print::PreparedReport r = prepared(d.id);
    const QString text = r.pageText(0);
    EXPECT_TRUE(text.contains("12.ABC.345/01DE-35")) << text.toStdString();
    EXPECT_TRUE(text.contains("CNPJ: A1.B2C.3D4/E5F6-68")) << text.toStdString();
    EXPECT_TRUE(text.contains(mercalo::fiscal::chaveFormatada(d.accessKey))) << text.toStdString();
    EXPECT_EQ(decode(r, "alfa"), QStringList{d.qrCodeUrl});
}

TEST_F(Danfe, ForeignOrBrokenXmlIsRefused)
{
    StoredDocument doc;
    doc.number = 7;
    for (const QByteArray& xml : {QByteArray("<CFe><infCFe Id=\"CFe1\"/></CFe>"), QByteArray("<NFe><infNFe"),
                                  QByteArray("<!DOCTYPE NFe [<!ENTITY x \"y\">]><NFe>&x;</NFe>")}) {
        doc.xml = xml;
        EXPECT_THROW(danfeFromDocument(doc), NfceError) << xml.toStdString();
    }
    EXPECT_THROW(prepared(4242), NfceError);
}

} // namespace
