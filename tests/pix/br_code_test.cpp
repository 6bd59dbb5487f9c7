#include "pix/br_code.h"
#include "pix/pix_qr.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mercalo::pix {
namespace {

struct BuildCase {
    const char* name;
    StaticBrCode code;
    const char* payload;
};

// Expected payloads: the central bank's worked example and codes checked by an independent
// CRC16-CCITT-FALSE (Python's binascii.crc_hqx with 0xFFFF).
const BuildCase kBuild[] = {
    {"worked example, no amount",
     {"123e4567-e12b-12d1-a456-426655440000", 0, "Fulano de Tal", "BRASILIA", "", ""},
     "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR5913Fulano de Tal"
     "6008BRASILIA62070503***63041D3D"},
    {"phone key with amount",
     {"+5511943214321", 66.66, "EMPRESA", "BRASILIA", "", ""},
     "00020126360014br.gov.bcb.pix0114+5511943214321520400005303986540566.665802BR5907EMPRESA6008BRASILIA"
     "62070503***630452B5"},
    {"accents removed, city cut to 15, txid and message",
     {"12345678000195", 1234.5, "Mercearia São João", "São João del-Rei", "VENDA000042CX01", "Pedido 42"},
     "00020126490014br.gov.bcb.pix0114123456780001950209Pedido 4252040000530398654071234.505802BR"
     "5918Mercearia Sao Joao6015Sao Joao del Re62190515VENDA000042CX01630483F8"},
};

TEST(BrCodeTest, BuildsStaticCodesByteForByte)
{
    for (const BuildCase& c : kBuild) {
        SCOPED_TRACE(c.name);
        const QString got = buildStatic(c.code);
        EXPECT_EQ(got.toStdString(), c.payload);
        EXPECT_NO_THROW(parse(got));
    }
}

TEST(BrCodeTest, BuildsDynamicCodeAndReadsItBack)
{
    const QString p = buildDynamic(QStringLiteral("https://pix.example.com/qr/93598be0-1bd0-4997-8318-81776a1d8a99"),
                                   QStringLiteral("EMPRESA"), QStringLiteral("SAO PAULO"));
    EXPECT_EQ(p.toStdString(),
              "00020101021226770014br.gov.bcb.pix2555pix.example.com/qr/93598be0-1bd0-4997-8318-81776a1d8a99"
              "5204000053039865802BR5907EMPRESA6009SAO PAULO62070503***6304C009");
    const ParsedBrCode r = parse(p);
    EXPECT_TRUE(r.dinamico);
    EXPECT_EQ(r.location.toStdString(), "pix.example.com/qr/93598be0-1bd0-4997-8318-81776a1d8a99");
    EXPECT_EQ(r.txid.toStdString(), "***");
}

TEST(BrCodeTest, CrcOfTheStandardCheckString)
{
    EXPECT_EQ(crc16("123456789"), 0x29B1);
}

TEST(BrCodeTest, ParsesFieldsOfAStaticCode)
{
    const ParsedBrCode r = parse(buildStatic({"fulano@example.com", 10.5, "Loja", "Recife", "ABC123", ""}));
    EXPECT_FALSE(r.dinamico);
    EXPECT_EQ(r.chave.toStdString(), "fulano@example.com");
    EXPECT_EQ(r.valor.toStdString(), "10.50");
    EXPECT_EQ(r.nome.toStdString(), "Loja");
    EXPECT_EQ(r.cidade.toStdString(), "Recife");
    EXPECT_EQ(r.txid.toStdString(), "ABC123");
}

TEST(BrCodeTest, RefusesBadPayloads)
{
    const QString good =
        QStringLiteral("00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR"
                       "5913Fulano de Tal6008BRASILIA62070503***63041D3D");
    QString oneCharChanged = good;
    oneCharChanged[60] = u'X';
    QString notPix = good;
    notPix.replace(QStringLiteral("br.gov.bcb.pix"), QStringLiteral("br.gov.bcb.pox"));
    const auto fixCrc = [](const QString& p) {
        // Valid CRC, so the check reaches the fields.
        const QString body = p.left(p.size() - 4);
        return body + QStringLiteral("%1").arg(crc16(body.toUtf8()), 4, 16, QLatin1Char('0')).toUpper();
    };
    const struct {
        const char* name;
        QString payload;
        const char* message;
    } cases[] = {
        {"empty", QString(), "sem o CRC"},
        {"CRC wrong", good.left(good.size() - 1) + u'E', "CRC do código PIX não confere"},
        {"a character changed", oneCharChanged, "CRC do código PIX não confere"},
        {"cut short", good.left(40), "sem o CRC"},
        {"other GUI", fixCrc(notPix), "não é de PIX"},
        {"field runs past the end", fixCrc(QStringLiteral("000201269963040000")), "passa do fim"},
        {"no merchant name", fixCrc(QString(good).replace(QStringLiteral("5913Fulano de Tal"), QString())), "sem nome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.payload);
            ADD_FAILURE() << "accepted";
        } catch (const BrCodeError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.message))) << e.text().toStdString();
        }
    }
}

TEST(BrCodeTest, RefusesWhatCannotBeEncoded)
{
    const struct {
        const char* name;
        StaticBrCode code;
    } cases[] = {
        {"no key", {"", 1, "Loja", "Recife", "", ""}},
        {"key too long", {QString(78, u'a'), 1, "Loja", "Recife", "", ""}},
        {"txid with a dash", {"chave", 1, "Loja", "Recife", "VENDA-1", ""}},
        {"txid too long", {"chave", 1, "Loja", "Recife", QString(26, u'A'), ""}},
        {"no name", {"chave", 1, "", "Recife", "", ""}},
        {"no city", {"chave", 1, "Loja", "!!", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(buildStatic(c.code), BrCodeError);
    }
}

QString scan(const QImage& img)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!img.save(file))
        return QStringLiteral("(not saved)");
    QProcess z;
    z.start(QStringLiteral("zbarimg"), {"-q", "--raw", "-Sdisable", "-Sqrcode.enable", file});
    z.waitForFinished(60000);
    return QString::fromUtf8(z.readAllStandardOutput()).trimmed();
}

TEST(BrCodeTest, QrImageReadsBackToThePayload)
{
    const QString payloads[] = {
        buildStatic({"123e4567-e12b-12d1-a456-426655440000", 0, "Fulano de Tal", "BRASILIA", "", ""}),
        buildStatic({"+5511943214321", 1234.56, "Mercearia São João", "Belo Horizonte", "VENDA42CX1", ""}),
        buildDynamic(QStringLiteral("127.0.0.1:8443/qr/v2/cobv/9d36b84fc70b478fb95c12729b90ca25"),
                     QStringLiteral("Loja"), QStringLiteral("Recife")),
    };
    for (const QString& p : payloads) {
        SCOPED_TRACE(p.toStdString());
        const QImage img = qrImage(p, 300);
        ASSERT_FALSE(img.isNull());
        EXPECT_GE(img.width(), 300);
        EXPECT_EQ(scan(img).toStdString(), p.toStdString());
    }
}

} // namespace
} // namespace mercalo::pix
