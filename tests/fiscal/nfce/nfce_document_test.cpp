// NFC-e of a closed sale: key, QR code, layout, schema, signature, numbering, settings.
#include "nfce_fixture.h"

#include "data/dm.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "platform/ini_file.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <cmath>
#include <set>

using namespace mercalo;
using namespace mercalo::nfce;
using mercalo::test::element;
using mercalo::test::runTool;

namespace {

TEST(NfceKey, CheckDigitTable)
{
    const struct {
        const char* digits43;
        int dv;
    } cases[] = {
        {"3518083412874500015255001000047686111893485", 9}, // published production key
        {"4221127527752500017855003000027677136821201", 3}, // published production key
        {"3524031234567800019565001000000001100000000", 0}, // remainder 0
        {"3524031234567800019565001000000001100000006", 0}, // remainder 1
        {"3524031234567800019565001000000001112345678", 9},
        // Alphanumeric CNPJ 12ABC34501DE35: each character counts its ASCII code minus 48.
        // From the right, weights 2..9 repeat; the letters A..E (17..21) get A x4, B x3,
        // C x2, D x4, E x3 = 68 + 54 + 38 + 80 + 63 = 303, the digits 502; 805 = 11 x 73 + 2,
        // so the digit is 11 - 2 = 9.
        {"35240312ABC34501DE3565001000000001112345678", 9},
        {"352403A1B2C3D4E5F66865001000000001112345678", 7}, // 1115 = 11 x 101 + 4
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessKeyCheckDigit(QString::fromLatin1(c.digits43)), c.dv) << c.digits43;
}

TEST(NfceKey, ComposedFromItsParts)
{
    KeyParts k;
    k.cUF = 35;
    k.issued = QDate(2024, 3, 15);
    k.cnpj = "12.345.678/0001-95";
    k.series = 1;
    k.number = 1;
    k.emission = Emission::Normal;
    k.cNF = 12345678;
    EXPECT_EQ(accessKey(k), QStringLiteral("35240312345678000195650010000000011123456789"));
    k.emission = Emission::OfflineContingency;
    k.number = 123456789;
    k.series = 999;
    const QString key = accessKey(k);
    EXPECT_EQ(key.size(), 44);
    EXPECT_EQ(key.mid(22, 3), QStringLiteral("999"));
    EXPECT_EQ(key.mid(25, 9), QStringLiteral("123456789"));
    EXPECT_EQ(key.mid(34, 1), QStringLiteral("9"));
    // An alphanumeric CNPJ goes into the key in capitals, without its mask.
    k.cnpj = "12.abc.345/01de-35";
    k.series = 1;
    k.number = 1;
    k.emission = Emission::Normal;
    EXPECT_EQ(accessKey(k), QStringLiteral("35240312ABC34501DE35650010000000011123456789"));
}

TEST(NfceQrCode, OnlineAndOfflineForms)
{
    const QString key = "35240312345678000195650010000000011123456789";
    const QString base =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx";
    NfceSettings s;
    s.uf = "SP";
    s.environment = Environment::Homologation;
    EXPECT_EQ(qrCodeBaseUrl(s), base);
    EXPECT_EQ(qrCodeUrl(base, Environment::Homologation, key, "000001", "CSC-DE-TESTE-0123456789", Emission::Normal),
              base + "?p=" + key + "|2|2|1|FA9077DF80917AA7245BD88BA05EEBAACD1D1ED3");
    EXPECT_EQ(qrCodeUrl(base, Environment::Homologation, key, "000001", "CSC-DE-TESTE-0123456789",
                        Emission::OfflineContingency, QDateTime(QDate(2024, 3, 15), QTime(14, 20)), 58.0,
                        "m9ZrQTKMxv7A1Blnf/nmNGVX+N8="),
              base + "?p=" + key
                  + "|2|2|15|58.00|6d395a7251544b4d7876374131426c6e662f6e6d4e4756582b4e383d|1|"
                    "DA08CFECD5F8FF4AD97532E312BCF1DBF8C2A77D");
    s.environment = Environment::Production;
    EXPECT_EQ(qrCodeBaseUrl(s), "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx");
    EXPECT_EQ(consumerUrl(s), "https://www.nfce.fazenda.sp.gov.br/consulta");
    s.uf = "PI";
    EXPECT_TRUE(qrCodeBaseUrl(s).isEmpty());
    s.qrCodeBaseUrl = "https://nfce.example.gov.br/qr";
    EXPECT_EQ(qrCodeBaseUrl(s), "https://nfce.example.gov.br/qr");
}

TEST(NfceSchema, AcceptsAPublishedDocumentAndRejectsABrokenOne)
{
    QFile f("/work/shared/ref/nfe/samples/nfce_com_qrcode.xml");
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "reference sample not on this machine";
    const QByteArray xml = f.readAll();
    QString error;
    EXPECT_TRUE(validateAgainstSchema(xml, &error)) << error.toStdString();
    QByteArray broken = xml;
    broken.replace("<mod>65</mod>", "<mod>66</mod>");
    EXPECT_FALSE(validateAgainstSchema(broken, &error));
    EXPECT_TRUE(error.contains("mod")) << error.toStdString();
    EXPECT_FALSE(validateAgainstSchema("<NFe><unclosed></NFe>", &error));
    EXPECT_FALSE(validateAgainstSchema("<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><NFe>&e;</NFe>", &error));
}

class NfceMigration : public test::DbFixture {};

TEST_F(NfceMigration, OlderDatabaseGetsTheChoiceColumnAndTheDocumentTables)
{
    db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Loja')");
    db->forgetSchemaVersion();
    db->exec("DROP TABLE nfce_documento");
    db->exec("DROP TABLE nfce_numeracao");
    db->exec("ALTER TABLE empresa DROP COLUMN emp_doc_fiscal");
    dm->conexao(); // opening runs the migration
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(db->scalar("SELECT emp_doc_fiscal FROM empresa WHERE emp_id = 1").toString(), "SAT");
    EXPECT_FALSE(db->db().record("nfce_documento").isEmpty());
    EXPECT_FALSE(db->db().record("nfce_numeracao").isEmpty());
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Sat);
}

TEST_F(NfceMigration, OlderDatabaseGetsTheIbsCbsColumnsAndTheSeededRates)
{
    db->exec("INSERT INTO empresa (emp_id, emp_nome) VALUES (1, 'Loja')");
    db->forgetSchemaVersion();
    db->exec("DROP TABLE aliquota_ibscbs");
    db->exec("ALTER TABLE empresa DROP COLUMN emp_crt, DROP COLUMN emp_cst_ibscbs, DROP COLUMN emp_cclasstrib");
    db->exec("ALTER TABLE produtos DROP COLUMN pro_cst_ibscbs, DROP COLUMN pro_cclasstrib");
    db->exec("ALTER TABLE dados_fiscais DROP COLUMN fisc_cst_ibscbs, DROP COLUMN fisc_cclasstrib");
    dm->conexao(); // opening runs the migration
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.lastText().toStdString();
    for (const auto& [table, column] : std::vector<std::pair<QString, QString>>{{"empresa", "emp_crt"},
                                                                                {"empresa", "emp_cst_ibscbs"},
                                                                                {"empresa", "emp_cclasstrib"},
                                                                                {"produtos", "pro_cst_ibscbs"},
                                                                                {"produtos", "pro_cclasstrib"},
                                                                                {"dados_fiscais", "fisc_cst_ibscbs"},
                                                                                {"dados_fiscais", "fisc_cclasstrib"}})
        EXPECT_TRUE(db->db().record(table).contains(column)) << table.toStdString() << "." << column.toStdString();
    const QList<IbsCbsRates> rates = ibsCbsRates(*dm);
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates[0].since, QDate(2026, 1, 1));
    EXPECT_EQ(rates[0].cbs.value_or(-1), 0.9);
    EXPECT_EQ(rates[0].ibsUf, 0.1);
    EXPECT_EQ(rates[0].ibsMun, 0.0);
    EXPECT_EQ(rates[1].since, QDate(2027, 1, 1));
    EXPECT_FALSE(rates[1].cbs.has_value()) << "the 2027 CBS rate is the owner's to set";
    EXPECT_EQ(rates[1].ibsUf, 0.05);
    EXPECT_EQ(rates[1].ibsMun, 0.05);
    EXPECT_EQ(companyCrt(*dm, 1, 2), 2) << "a company without a regime keeps the workstation's";
}

class Nfce : public test::NfceFixture {};

// Values in cents of every element `name` in the document, in order.
std::vector<qint64> centsOf(const QByteArray& x, const char* name)
{
    std::vector<qint64> out;
    for (int i = 0; !element(x, name, i).isNull(); ++i)
        out.push_back(std::llround(element(x, name, i).toDouble() * 100));
    return out;
}

// base x rate %, in cents, rounded as ABNT NBR 5891 (a tie goes to the even cent); integer arithmetic.
qint64 taxCents(qint64 baseCents, double ratePercent)
{
    const qint64 num = baseCents * std::llround(ratePercent * 10000);
    const qint64 den = 100 * 10000;
    const qint64 q = num / den, r = num % den;
    return 2 * r > den || (2 * r == den && q % 2 == 1) ? q + 1 : q;
}

// Each IBSCBS group of the document as its own XML text.
QList<QByteArray> ibsCbsGroups(const QByteArray& x)
{
    QList<QByteArray> out;
    for (qsizetype at = x.indexOf("<IBSCBS>"); at >= 0; at = x.indexOf("<IBSCBS>", at + 1))
        out << x.mid(at, x.indexOf("</IBSCBS>", at) + 9 - at);
    return out;
}

class NfceIbsCbs : public test::NfceFixture {
protected:
    void SetUp() override
    {
        NfceFixture::SetUp();
        // The owner sets the 2027 CBS reference rate; 8,8 % stands in for it here.
        QList<IbsCbsRates> rates = ibsCbsRates(*dm);
        ASSERT_EQ(rates.size(), 2);
        rates[1].cbs = 8.8;
        ASSERT_TRUE(saveIbsCbsRates(*dm, rates).isEmpty());
        ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {0, "000", "000001"}).isEmpty());
        db->exec("UPDATE produtos SET pro_aliquota = 18");
    }
    void regime(int companyCrt, int iniCrt)
    {
        ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {companyCrt, "000", "000001"}).isEmpty());
        settings.crt = iniCrt;
        // The normal regime's products carry ICMS CST 00 in the same column.
        db->exec("UPDATE produtos SET pro_csosn = :c", {{"c", (companyCrt ? companyCrt : iniCrt) == 3 ? 0 : 102}});
    }
    /// Three items: one weighed, one with a discount; paid exactly.
    IssuedDocument issueOn(const QDateTime& when)
    {
        clock.set(when);
        return issue(closedSale({{arroz, 2, 25.0}, {queijo, 0.333, 42.0}, {feijao, 1, 8.5, 0.5}}, {.dinheiro = 71.99}));
    }
};

TEST_F(NfceIbsCbs, GroupsByRegimeAndDateAddUpAndValidate)
{
    const struct {
        const char* what;
        int companyCrt, iniCrt;
        QDateTime when;
        bool group;
        double pUf, pMun, pCbs;
        bool pisCofins;
        bool taxesInTotal;
    } cases[] = {
        {"Simples Nacional in 2027", 1, 3, {{2027, 1, 5}, {10, 0}}, true, 0.05, 0.05, 8.8, false, true},
        {"normal regime in 2027", 3, 1, {{2027, 1, 5}, {10, 0}}, true, 0.05, 0.05, 8.8, false, true},
        {"regime from the settings file", 0, 3, {{2027, 1, 5}, {10, 0}}, true, 0.05, 0.05, 8.8, false, true},
        {"MEI in 2027", 4, 1, {{2027, 1, 5}, {10, 0}}, true, 0.05, 0.05, 8.8, false, true},
        {"Simples Nacional in 2026", 1, 3, {{2026, 12, 30}, {18, 0}}, false, 0, 0, 0, true, false},
        {"normal regime in 2026", 3, 1, {{2026, 12, 30}, {18, 0}}, true, 0.1, 0, 0.9, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        regime(c.companyCrt, c.iniCrt);
        IssuedDocument d;
        ASSERT_NO_THROW(d = issueOn(c.when));
        const QByteArray& x = d.signedXml;
        QString error;
        EXPECT_TRUE(validateAgainstSchema(x, &error)) << error.toStdString();
        QString out;
        EXPECT_EQ(verifyWithTool(x, &out), 0) << out.toStdString();
        const int crt = c.companyCrt ? c.companyCrt : c.iniCrt;
        EXPECT_EQ(element(x, "CRT"), QString::number(crt));
        EXPECT_EQ(element(x, "vNF"), "71.99");
        EXPECT_EQ(x.count("<PIS>"), c.pisCofins ? 3 : 0);
        EXPECT_EQ(x.count("<COFINS>"), c.pisCofins ? 3 : 0);
        if (!c.group) {
            EXPECT_FALSE(x.contains("IBSCBS")) << x.toStdString();
            EXPECT_FALSE(x.contains("vNFTot"));
            continue;
        }
        const QList<QByteArray> groups = ibsCbsGroups(x);
        ASSERT_EQ(groups.size(), 3);
        std::vector<qint64> bases;
        for (const QByteArray& g : groups) {
            EXPECT_EQ(element(g, "CST"), "000");
            EXPECT_EQ(element(g, "cClassTrib"), "000001");
            bases.push_back(centsOf(g, "vBC").at(0));
        }
        // Each item: base = net less its ICMS, values rounded per item.
        const std::vector<qint64> net = {5000, 1399, 800};
        const auto icms = centsOf(x, "vICMS");
        const auto vIBSUF = centsOf(x, "vIBSUF"), vIBSMun = centsOf(x, "vIBSMun"), vCBS = centsOf(x, "vCBS");
        const auto vIBS = centsOf(x, "vIBS");
        ASSERT_EQ(vIBSUF.size(), 4u);
        ASSERT_EQ(vCBS.size(), 4u);
        qint64 sumBC = 0, sumUf = 0, sumMun = 0, sumCbs = 0;
        for (size_t i = 0; i < 3; ++i) {
            const qint64 itemIcms = crt == 3 ? icms[i] : 0;
            EXPECT_EQ(bases[i], net[i] - itemIcms) << "item " << i + 1;
            EXPECT_EQ(vIBSUF[i], taxCents(bases[i], c.pUf)) << "item " << i + 1;
            EXPECT_EQ(vIBSMun[i], taxCents(bases[i], c.pMun)) << "item " << i + 1;
            EXPECT_EQ(vCBS[i], taxCents(bases[i], c.pCbs)) << "item " << i + 1;
            EXPECT_EQ(vIBS[i], vIBSUF[i] + vIBSMun[i]);
            sumBC += bases[i];
            sumUf += vIBSUF[i];
            sumMun += vIBSMun[i];
            sumCbs += vCBS[i];
        }
        EXPECT_EQ(element(x, "pIBSUF"), QString::number(c.pUf, 'f', 4));
        EXPECT_EQ(element(x, "pIBSMun"), QString::number(c.pMun, 'f', 4));
        EXPECT_EQ(element(x, "pCBS"), QString::number(c.pCbs, 'f', 4));
        EXPECT_EQ(std::llround(element(x, "vBCIBSCBS").toDouble() * 100), sumBC);
        EXPECT_EQ(vIBSUF[3], sumUf);
        EXPECT_EQ(vIBSMun[3], sumMun);
        EXPECT_EQ(vIBS[3], sumUf + sumMun);
        EXPECT_EQ(vCBS[3], sumCbs);
        EXPECT_GT(sumCbs, 0);
        EXPECT_EQ(std::llround(element(x, "vNFTot").toDouble() * 100),
                  7199 + (c.taxesInTotal ? sumUf + sumMun + sumCbs : 0));
    }
}

TEST_F(NfceIbsCbs, ProductCodesWinOverTheCompanyDefault)
{
    regime(1, 1);
    db->exec("UPDATE produtos SET pro_cst_ibscbs = '410', pro_cclasstrib = '410999' WHERE pro_id = :p",
             {{"p", queijo}});
    const IssuedDocument d = issueOn({{2027, 1, 5}, {10, 0}});
    const QByteArray& x = d.signedXml;
    QString error;
    EXPECT_TRUE(validateAgainstSchema(x, &error)) << error.toStdString();
    EXPECT_EQ(element(x, "IBSCBS", 0).left(9), "000000001");
    EXPECT_EQ(element(x, "IBSCBS", 1), "410410999") << "immune item: the codes alone";
    EXPECT_EQ(element(x, "IBSCBS", 2).left(9), "000000001");
    EXPECT_EQ(x.count("<gIBSCBS>"), 2);
}

TEST_F(NfceIbsCbs, RefusalsLeaveNothingBehind)
{
    const QList<IbsCbsRates> saved = ibsCbsRates(*dm);
    struct Case {
        const char* what;
        int crt;
        std::function<void()> breakIt;
        QString message;
    };
    const std::vector<Case> cases = {
        {"normal regime without the CBS rate", 3,
         [&] {
             QList<IbsCbsRates> r = saved;
             r[1].cbs.reset();
             ASSERT_TRUE(saveIbsCbsRates(*dm, r).isEmpty());
         },
         "Alíquota da CBS vigente em 05/01/2027 não informada"},
        {"no codes on the product nor the company", 1,
         [&] {
             ASSERT_TRUE(saveCompanyTaxCodes(*dm, 1, {1, "", ""}).isEmpty());
         },
         "sem CST e classificação tributária"},
        {"an invalid code stored on a product", 1,
         [&] {
             db->exec("UPDATE produtos SET pro_cclasstrib = '12' WHERE pro_id = :p", {{"p", feijao}});
         },
         "classificação tributária (12)"},
        {"a situation this builder cannot write", 1,
         [&] {
             db->exec("UPDATE produtos SET pro_cst_ibscbs = '200' WHERE pro_id = :p", {{"p", feijao}});
         },
         "CST 200 do IBS/CBS"},
        {"no rate in force", 1, [&] { ASSERT_TRUE(saveIbsCbsRates(*dm, {}).isEmpty()); },
         "Nenhuma alíquota de IBS/CBS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        regime(c.crt, 1);
        c.breakIt();
        try {
            issueOn({{2027, 1, 5}, {10, 0}});
            ADD_FAILURE() << "issued";
        } catch (const NfceError& e) {
            EXPECT_TRUE(e.text().contains(c.message)) << e.text().toStdString();
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento"), 0);
        EXPECT_EQ(count("SELECT COALESCE(MAX(ultimo_numero), 0) FROM nfce_numeracao"), 0);
        ASSERT_TRUE(saveIbsCbsRates(*dm, saved).isEmpty());
        db->exec("UPDATE produtos SET pro_cst_ibscbs = NULL, pro_cclasstrib = NULL");
    }
    regime(1, 1);
    EXPECT_NO_THROW(issueOn({{2027, 1, 5}, {10, 0}}));
}

TEST_F(NfceIbsCbs, SimplesNacionalWithoutTheCbsRateGoesOutAtZero)
{
    QList<IbsCbsRates> r = ibsCbsRates(*dm);
    r[1].cbs.reset();
    ASSERT_TRUE(saveIbsCbsRates(*dm, r).isEmpty());
    regime(1, 1);
    const IssuedDocument d = issueOn({{2027, 1, 5}, {10, 0}});
    EXPECT_EQ(element(d.signedXml, "pCBS"), "0.0000");
    EXPECT_EQ(element(d.signedXml, "pIBSUF"), "0.0500");
}

TEST(NfceIbsCbsCodes, TypedCodesAreCheckedWithAMessage)
{
    const struct {
        QString cst, cls;
        bool cstOk, clsOk;
    } cases[] = {
        {"000", "000001", true, true},   {"", "", true, true},
        {"00", "00001", false, false},   {"0000", "0000011", false, false},
        {"0a0", "00000x", false, false}, {"410", "410999", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkIbsCbsCst(c.cst).isEmpty(), c.cstOk) << c.cst.toStdString();
        EXPECT_EQ(checkClassTrib(c.cls).isEmpty(), c.clsOk) << c.cls.toStdString();
    }
    EXPECT_EQ(checkIbsCbsCst("1"), "O CST do IBS/CBS tem 3 números (ex.: 000).");
    EXPECT_EQ(checkClassTrib("1"), "A classificação tributária (cClassTrib) do IBS/CBS tem 6 números (ex.: 000001).");
}

TEST_F(NfceIbsCbs, CompanyCodesAndRatesRefuseBadInputAndKeepTheOldValues)
{
    EXPECT_FALSE(saveCompanyTaxCodes(*dm, 1, {3, "00", "000001"}).isEmpty());
    EXPECT_FALSE(saveCompanyTaxCodes(*dm, 1, {5, "000", "000001"}).isEmpty());
    EXPECT_EQ(companyTaxCodes(*dm, 1).cst, "000");
    EXPECT_EQ(companyTaxCodes(*dm, 1).crt, 0);
    const QList<IbsCbsRates> before = ibsCbsRates(*dm);
    QList<IbsCbsRates> twice = before;
    twice[1].since = twice[0].since;
    EXPECT_TRUE(saveIbsCbsRates(*dm, twice).contains("duas linhas"));
    QList<IbsCbsRates> negative = before;
    negative[0].ibsUf = -1;
    EXPECT_FALSE(saveIbsCbsRates(*dm, negative).isEmpty());
    EXPECT_EQ(ibsCbsRates(*dm).size(), before.size());
    EXPECT_EQ(ibsCbsRates(*dm)[1].cbs.value_or(-1), 8.8);
    EXPECT_EQ(ibsCbsRatesOn(*dm, {2026, 12, 31})->since, QDate(2026, 1, 1));
    EXPECT_EQ(ibsCbsRatesOn(*dm, {2027, 1, 1})->since, QDate(2027, 1, 1));
    EXPECT_FALSE(ibsCbsRatesOn(*dm, {2025, 12, 31}).has_value());
}

TEST_F(Nfce, IssuedDocumentIsValidSignedAndStored)
{
    const QString sale = closedSale({{arroz, 2, 25.0}, {feijao, 1, 8.5, 0.5}}, {.dinheiro = 60});
    const IssuedDocument d = issue(sale);

    EXPECT_EQ(d.number, 1);
    EXPECT_EQ(d.series, 1);
    EXPECT_EQ(d.accessKey.size(), 44);
    EXPECT_EQ(d.accessKey.left(20), QStringLiteral("35240312345678000195"));
    EXPECT_EQ(d.accessKey.mid(20, 15), QStringLiteral("650010000000011"));
    EXPECT_EQ(d.accessKey.right(1).toInt(), accessKeyCheckDigit(d.accessKey.left(43)));

    QString error;
    EXPECT_TRUE(validateAgainstSchema(d.signedXml, &error)) << error.toStdString();
    QString out;
    EXPECT_EQ(
        runTool("xmllint",
                {"--noout", "--nonet", "--schema", nfeSchemaDir() + "/nfe_v4.00.xsd", xmlFile(d.signedXml, "nfce.xml")},
                &out),
        0)
        << out.toStdString();
    EXPECT_EQ(verifyWithTool(d.signedXml, &out), 0) << out.toStdString();
    // One line of XML: no indentation or line breaks inside the signed document.
    EXPECT_EQ(d.signedXml.trimmed().count('\n'), 1) << d.signedXml.toStdString();

    const QByteArray x = d.signedXml;
    EXPECT_EQ(element(x, "mod"), "65");
    EXPECT_EQ(element(x, "tpEmis"), "1");
    EXPECT_EQ(element(x, "tpAmb"), "2");
    EXPECT_EQ(element(x, "dhEmi").left(19), "2024-03-15T14:20:05");
    EXPECT_EQ(element(x, "cDV"), d.accessKey.right(1));
    EXPECT_EQ(element(x, "CNPJ"), "12345678000195");
    EXPECT_EQ(element(x, "IE"), "244837106115");
    EXPECT_TRUE(element(x, "dest").isNull()) << "no consumer document typed";
    // Homologation: the first item carries the fixed text the authority requires.
    EXPECT_EQ(element(x, "xProd", 0), "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(element(x, "xProd", 1), "FEIJAO CARIOCA 1KG");
    EXPECT_EQ(element(x, "cEAN", 0), "7891000100103");
    EXPECT_EQ(element(x, "cEAN", 1), "SEM GTIN");
    EXPECT_EQ(element(x, "CSOSN"), "102");
    EXPECT_EQ(element(x, "vProd", 2), "58.50"); // ICMSTot after the two items
    EXPECT_EQ(element(x, "vDesc", 1), "0.50");
    EXPECT_EQ(element(x, "vNF"), "58.00");
    EXPECT_EQ(element(x, "tPag"), "01");
    EXPECT_EQ(element(x, "vPag"), "60.00");
    EXPECT_EQ(element(x, "vTroco"), "2.00");
    EXPECT_EQ(element(x, "modFrete"), "9");
    EXPECT_TRUE(element(x, "infCpl").startsWith("Trib aprox R$ ")) << element(x, "infCpl").toStdString();
    EXPECT_TRUE(element(x, "infCpl").endsWith("Fonte: IBPT IBPT 24.1.A"));
    EXPECT_EQ(element(x, "qrCode"), d.qrCodeUrl);
    EXPECT_TRUE(d.qrCodeUrl.startsWith(
        "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx?p="
        + d.accessKey + "|2|2|1|"));

    QSqlQuery row = db->exec("SELECT status, chave, numero, ped_codigo, tp_emis, xml FROM nfce_documento");
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), "PENDENTE");
    EXPECT_EQ(row.value(1).toString(), d.accessKey);
    EXPECT_EQ(row.value(2).toInt(), 1);
    EXPECT_EQ(row.value(3).toString(), sale);
    EXPECT_EQ(row.value(4).toInt(), 1);
    EXPECT_EQ(row.value(5).toString().toUtf8(), d.signedXml);
    EXPECT_FALSE(row.next());

    const IssuedDocument second = issue(closedSale({{queijo, 0.5, 42.0}}, {.pix = 21}));
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(element(second.signedXml, "tPag"), "17");
}

TEST_F(Nfce, OneChangedByteInsideInfNFeBreaksTheSignature)
{
    const IssuedDocument d = issue(closedSale({{arroz, 1, 25.0}}, {.debito = 25}));
    QString out;
    ASSERT_EQ(verifyWithTool(d.signedXml, &out), 0) << out.toStdString();
    QByteArray tampered = d.signedXml;
    const qsizetype at = tampered.indexOf("<vNF>25.00</vNF>");
    ASSERT_GT(at, 0);
    tampered[at + 6] = '6'; // 25.00 -> 26.00
    EXPECT_NE(verifyWithTool(tampered, &out), 0) << out.toStdString();
    // Outside infNFe (the QR code supplement) is not covered and may be rewritten by the sender.
    QByteArray supl = d.signedXml;
    supl.replace("<urlChave>", "<urlChave> ");
    EXPECT_EQ(verifyWithTool(supl, &out), 0) << out.toStdString();
}

TEST_F(Nfce, ConsumerDocumentOnlyWhenTyped)
{
    const struct {
        QString typed;
        const char* tag;
        QString stored;
    } cases[] = {
        {"529.982.247-25", "CPF", "52998224725"},
        {"12.345.678/0001-95", "CNPJ", "12345678000195"},
    };
    for (const auto& c : cases) {
        const IssuedDocument d = issue(closedSale({{feijao, 1, 8.5}}, {.dinheiro = 8.5}), c.typed);
        const QString dest = element(d.signedXml, "dest");
        EXPECT_TRUE(dest.contains(c.stored)) << dest.toStdString();
        QString error;
        EXPECT_TRUE(validateAgainstSchema(d.signedXml, &error)) << c.tag << error.toStdString();
    }
    EXPECT_THROW(issue(closedSale({{feijao, 1, 8.5}}, {.dinheiro = 8.5}), "123"), NfceError);
}

TEST_F(Nfce, PaymentFormsMapToTheirCodes)
{
    const struct {
        pdv::Payments boxes;
        QStringList detPag; // tPag:vPag in order
        QString troco;
    } cases[] = {
        {{.dinheiro = 50}, {"01:50.00"}, "17.50"},
        {{.credito = 32.5}, {"03:32.50"}, {}},
        {{.debito = 32.5}, {"04:32.50"}, {}},
        {{.crediario = 32.5}, {"05:32.50"}, {}},
        {{.pix = 32.5}, {"17:32.50"}, {}},
        {{.dinheiro = 10, .debito = 12.5, .pix = 10}, {"01:10.00", "04:12.50", "17:10.00"}, {}},
    };
    for (const auto& c : cases) {
        const IssuedDocument d = issue(closedSale({{arroz, 1, 25.0}, {feijao, 1, 7.5}}, c.boxes));
        QStringList got;
        for (int i = 0; !element(d.signedXml, "tPag", i).isNull(); ++i)
            got << element(d.signedXml, "tPag", i) + ":" + element(d.signedXml, "vPag", i);
        EXPECT_EQ(got, c.detPag);
        EXPECT_EQ(element(d.signedXml, "vTroco"), c.troco);
        QString error;
        EXPECT_TRUE(validateAgainstSchema(d.signedXml, &error)) << error.toStdString();
    }
}

TEST_F(Nfce, PixConfirmedByTheProviderCarriesItsEndToEndId)
{
    const QString e2e = QStringLiteral("E1234567820261216120000ABCDEFGH");
    const QString sale = closedSale({{arroz, 1, 25.0}}, {.dinheiro = 5, .pix = 20});
    db->exec("UPDATE pedidos SET ped_pix_e2eid = :e WHERE ped_codigo = :c", {{"e", e2e}, {"c", sale}});
    const IssuedDocument d = issue(sale);
    EXPECT_EQ(element(d.signedXml, "tPag", 1), "17");
    EXPECT_EQ(element(d.signedXml, "tpIntegra"), "1");
    EXPECT_EQ(element(d.signedXml, "cAut"), e2e);
    QString error;
    EXPECT_TRUE(validateAgainstSchema(d.signedXml, &error)) << error.toStdString();
    // A PIX the cashier confirmed by eye carries no card group.
    const IssuedDocument byHand = issue(closedSale({{arroz, 1, 25.0}}, {.pix = 25}));
    EXPECT_TRUE(element(byHand.signedXml, "cAut").isNull());
}

TEST_F(Nfce, FractionalSalesAddUpToWhatWasPaid)
{
    // Each line rounded once, the sale's total their sum, the payments covering it.
    db->exec("UPDATE produtos SET pro_preco = 1 WHERE pro_id = :p", {{"p", feijao}});
    const struct {
        const char* what;
        std::vector<test::Item> items;
        pdv::Payments boxes;
        QStringList vProd, vDesc;
        QString vNF, vPag, vTroco;
    } cases[] = {
        {"three 0,333 x 1,00 paid exactly",
         {{feijao, 0.333, 1.0}, {feijao, 0.333, 1.0}, {feijao, 0.333, 1.0}},
         {.dinheiro = 0.99},
         {"0.33", "0.33", "0.33", "0.99"},
         {"0.00"},
         "0.99",
         "0.99",
         {}},
        {"three 0,333 x 1,00 paid with a coin",
         {{feijao, 0.333, 1.0}, {feijao, 0.333, 1.0}, {feijao, 0.333, 1.0}},
         {.dinheiro = 1.0},
         {"0.33", "0.33", "0.33", "0.99"},
         {"0.00"},
         "0.99",
         "1.00",
         "0.01"},
        // 0,515 -> 0,52 gross and 0,51 net: the line's discount is 0,01, not 0,5 x 0,01 rounded.
        {"half a cent of discount",
         {{feijao, 0.5, 1.03, 0.01}},
         {.debito = 0.51},
         {"0.52", "0.52"},
         {"0.01", "0.01"},
         "0.51",
         "0.51",
         {}},
        {"1,5 x 2,99 less 0,10 by card",
         {{feijao, 1.5, 2.99, 0.10}, {arroz, 0.755, 12.9}},
         {.credito = 14.08},
         {"4.48", "9.74", "14.22"},
         {"0.14", "0.14"},
         "14.08",
         "14.08",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IssuedDocument d;
        ASSERT_NO_THROW(d = issue(closedSale(c.items, c.boxes)));
        const QByteArray& x = d.signedXml;
        QStringList vProd, vDesc;
        for (int i = 0; !element(x, "vProd", i).isNull(); ++i)
            vProd << element(x, "vProd", i);
        for (int i = 0; !element(x, "vDesc", i).isNull(); ++i)
            vDesc << element(x, "vDesc", i);
        EXPECT_EQ(vProd, c.vProd);
        EXPECT_EQ(vDesc, c.vDesc);
        EXPECT_EQ(element(x, "vNF"), c.vNF);
        EXPECT_EQ(element(x, "vPag"), c.vPag);
        EXPECT_EQ(element(x, "vTroco"), c.vTroco);
        QString error;
        EXPECT_TRUE(validateAgainstSchema(x, &error)) << error.toStdString();
    }
}

TEST_F(Nfce, EveryTotalIsTheSumOfItsItems)
{
    // 10,00 at 7,85 % + 18 %: 0,79 + 1,80 per item.
    db->exec("UPDATE produtos SET pro_preco = 10 WHERE pro_id = :p", {{"p", feijao}});
    const IssuedDocument d =
        issue(closedSale({{feijao, 1, 10.0}, {feijao, 1, 10.0}, {queijo, 0.333, 42.0, 0.5}}, {.dinheiro = 33.82}));
    const QByteArray& x = d.signedXml;
    // Each list: the items' values, then the total in ICMSTot.
    auto values = [&](const char* name) {
        std::vector<qint64> out;
        for (int i = 0; !element(x, name, i).isNull(); ++i)
            out.push_back(std::llround(element(x, name, i).toDouble() * 100));
        return out;
    };
    auto itemsAddUp = [](const std::vector<qint64>& v) {
        qint64 sum = 0;
        for (size_t i = 0; i + 1 < v.size(); ++i)
            sum += v[i];
        return !v.empty() && sum == v.back();
    };
    const auto vProd = values("vProd"), vDesc = values("vDesc"), vTotTrib = values("vTotTrib");
    ASSERT_EQ(vProd.size(), 4u);
    ASSERT_EQ(vTotTrib.size(), 4u);
    EXPECT_TRUE(itemsAddUp(vProd));
    EXPECT_TRUE(itemsAddUp(vDesc));
    EXPECT_TRUE(itemsAddUp(vTotTrib)) << vTotTrib[0] << " + " << vTotTrib[1] << " + " << vTotTrib[2] << " vs "
                                      << vTotTrib[3];
    EXPECT_EQ(vTotTrib.back(), 259 + 259 + 362); // 13,99 x 7,85 % and 18 %: 1,10 + 2,52
    EXPECT_EQ(element(x, "vNF"), "33.82");
    EXPECT_EQ(std::llround(element(x, "vNF").toDouble() * 100), vProd.back() - vDesc.back());
    EXPECT_TRUE(element(x, "infCpl").startsWith("Trib aprox R$ 2,68 Federal e R$ 6,12 Estadual "))
        << element(x, "infCpl").toStdString();
}

TEST_F(Nfce, FreeTextsAreCleanedAndKeepTheirAccents)
{
    db->exec("UPDATE produtos SET pro_nome = :n WHERE pro_id = :p", {{"n", "  FEIJÃO |  PRETO\t1KG "}, {"p", feijao}});
    db->exec("UPDATE empresa SET emp_nome = 'Mercearia  São José | Ltda', emp_bairro = ' Jardim\nAmérica ' WHERE "
             "emp_id = 1");
    const IssuedDocument d = issue(closedSale({{arroz, 1, 25.0}, {feijao, 1, 8.5}}, {.dinheiro = 33.5}));
    const QByteArray& x = d.signedXml;
    // The QR code address outside infNFe is the only place with "|".
    EXPECT_FALSE(x.left(x.indexOf("<infNFeSupl>")).contains('|')) << x.toStdString();
    EXPECT_EQ(element(x, "xProd", 1), "FEIJÃO PRETO 1KG");
    EXPECT_EQ(element(x, "xNome"), "Mercearia São José Ltda");
    EXPECT_EQ(element(x, "xBairro"), "Jardim América");
    QString error;
    EXPECT_TRUE(validateAgainstSchema(x, &error)) << error.toStdString();
}

TEST_F(Nfce, NormalRegimeWritesIcms00WithTheProductRate)
{
    settings.crt = 3;
    db->exec("UPDATE produtos SET pro_csosn = 0, pro_aliquota = 18");
    db->exec("UPDATE produtos SET pro_csosn = 60 WHERE pro_id = :p", {{"p", feijao}});
    const IssuedDocument d = issue(closedSale({{arroz, 2, 25.0}, {feijao, 1, 8.5}}, {.dinheiro = 58.5}));
    QString error;
    EXPECT_TRUE(validateAgainstSchema(d.signedXml, &error)) << error.toStdString();
    EXPECT_EQ(element(d.signedXml, "CRT"), "3");
    EXPECT_TRUE(element(d.signedXml, "ICMS00").contains("50.00")) << element(d.signedXml, "ICMS00").toStdString();
    EXPECT_TRUE(d.signedXml.contains("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"));
    EXPECT_TRUE(d.signedXml.contains("<ICMSTot><vBC>50.00</vBC><vICMS>9.00</vICMS>"));
}

TEST_F(Nfce, FailureConsumesNoNumberAndStoresNothing)
{
    const QString good = closedSale({{arroz, 1, 25.0}}, {.dinheiro = 25});
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
    };
    const std::vector<Case> cases = {
        {"product without NCM", [&] { db->exec("UPDATE produtos SET pro_ncm = ''"); },
         [&] { db->exec("UPDATE produtos SET pro_ncm = '10063021'"); }},
        {"wrong certificate password", [&] { settings.certificatePassword = "errada"; },
         [&] { settings.certificatePassword = "segredo"; }},
        {"missing city code", [&] { settings.cMunFG.clear(); }, [&] { settings.cMunFG = "3509502"; }},
        {"missing CSC", [&] { settings.csc.clear(); }, [&] { settings.csc = "CSC-DE-TESTE-0123456789"; }},
        {"schema refuses the document (bad CFOP)",
         [&] {
             db->exec("UPDATE produtos SET pro_cfop = 5102, pro_ref = ''");
             settings.ie = "1";
         },
         [&] { settings.ie = "244.837.106.115"; }},
    };
    for (const Case& c : cases) {
        c.breakIt();
        EXPECT_THROW(issue(good), NfceError) << c.what;
        c.mendIt();
        EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento"), 0) << c.what;
        EXPECT_EQ(count("SELECT COALESCE(MAX(ultimo_numero), 0) FROM nfce_numeracao"), 0) << c.what;
    }
    EXPECT_THROW(issue("00000000000000"), NfceError);
    const IssuedDocument d = issue(good);
    EXPECT_EQ(d.number, 1);
}

TEST_F(Nfce, OpenSaleIsRefused)
{
    const QString open = openSale(consumidor, {{arroz, 1, 25.0}});
    try {
        issue(open);
        FAIL() << "an open sale was issued";
    } catch (const NfceError& e) {
        EXPECT_TRUE(e.text().contains(open)) << e.text().toStdString();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM nfce_documento"), 0);
}

TEST_F(Nfce, ContingencyReissueTakesANewNumberAndTheOfflineQrCode)
{
    const QString sale = closedSale({{arroz, 2, 25.0}, {feijao, 1, 8.5, 0.5}}, {.dinheiro = 60});
    const IssuedDocument online = issue(sale, "529.982.247-25");
    clock.advanceSeconds(90);
    const QDateTime since = clock.now().addSecs(-60);
    EXPECT_THROW(reissueInContingency(*dm, settings, online.id, since, "curta"), NfceError);
    EXPECT_EQ(count("SELECT ultimo_numero FROM nfce_numeracao"), 1);

    const IssuedDocument off =
        reissueInContingency(*dm, settings, online.id, since, "Sem conexao com a SEFAZ autorizadora");
    EXPECT_EQ(off.number, 2);
    EXPECT_NE(off.accessKey, online.accessKey);
    EXPECT_EQ(off.accessKey.mid(34, 1), "9");
    EXPECT_EQ(element(off.signedXml, "tpEmis"), "9");
    EXPECT_EQ(element(off.signedXml, "dhCont").left(19), since.toString("yyyy-MM-ddTHH:mm:ss"));
    EXPECT_EQ(element(off.signedXml, "xJust"), "Sem conexao com a SEFAZ autorizadora");
    EXPECT_TRUE(element(off.signedXml, "dest").contains("52998224725"));
    QString error;
    EXPECT_TRUE(validateAgainstSchema(off.signedXml, &error)) << error.toStdString();
    QString out;
    EXPECT_EQ(verifyWithTool(off.signedXml, &out), 0) << out.toStdString();

    const QString digest = QString::fromLatin1(digestValueOf(off.signedXml));
    ASSERT_FALSE(digest.isEmpty());
    EXPECT_EQ(off.qrCodeUrl,
              qrCodeUrl(qrCodeBaseUrl(settings), Environment::Homologation, off.accessKey, "000001", settings.csc,
                        Emission::OfflineContingency, clock.now(), 58.0, digest.toLatin1()));
    EXPECT_TRUE(off.qrCodeUrl.contains(
        QStringLiteral("|2|2|15|58.00|%1|1|").arg(QString::fromLatin1(digest.toLatin1().toHex()))))
        << off.qrCodeUrl.toStdString();

    EXPECT_EQ(loadDocument(*dm, online.id).status, "SUBSTITUIDA");
    EXPECT_EQ(loadDocument(*dm, off.id).status, "PENDENTE");
    markAuthorized(*dm, off.id, "135240000000001", clock.now());
    EXPECT_THROW(reissueInContingency(*dm, settings, off.id, since, "Sem conexao com a SEFAZ autorizadora"), NfceError);
}

TEST_F(Nfce, TenConcurrentIssuersGetDistinctConsecutiveNumbers)
{
    std::vector<QString> sales;
    for (int i = 0; i < 10; ++i)
        sales.push_back(closedSale({{feijao, 1, 8.5}}, {.dinheiro = 8.5}));
    // Load the certificate once here so the threads race on the numbering, not on start-up.
    loadPkcs12(settings.certificatePath, settings.certificatePassword);

    std::vector<int> numbers(10, 0);
    std::vector<QString> failures(10);
    std::atomic<int> ready{0};
    std::vector<QThread*> threads;
    for (int i = 0; i < 10; ++i) {
        threads.push_back(QThread::create([&, i] {
            test::ScriptedDialogs d;
            FixedClock c(clock.now());
            {
                Dm own(d, c, db->settingsDir(), QStringLiteral("t%1").arg(i));
                try {
                    own.conexao();
                    ++ready;
                    while (ready.load() < 10)
                        QThread::yieldCurrentThread();
                    IssueRequest r;
                    r.company = 1;
                    r.saleCode = sales[static_cast<size_t>(i)];
                    numbers[static_cast<size_t>(i)] = issueForSale(own, settings, r).number;
                } catch (const std::exception& e) {
                    failures[static_cast<size_t>(i)] = QString::fromUtf8(e.what());
                }
                own.disconnect();
            }
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    for (const QString& f : failures)
        EXPECT_TRUE(f.isEmpty()) << f.toStdString();
    std::set<int> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), 10u);
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), 10);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT numero) FROM nfce_documento"), 10);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT chave) FROM nfce_documento"), 10);
    EXPECT_EQ(count("SELECT ultimo_numero FROM nfce_numeracao"), 10);
}

TEST_F(Nfce, SettingsKeepSecretsProtected)
{
    ASSERT_TRUE(saveNfceSettings(work.path(), settings));
    QFile f(nfceSettingsPath(work.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("CSC-DE-TESTE")) << text.toStdString();
    EXPECT_FALSE(text.contains("segredo")) << text.toStdString();
    const NfceSettings back = loadNfceSettings(work.path());
    EXPECT_EQ(back.csc, settings.csc);
    EXPECT_EQ(back.certificatePassword, "segredo");
    EXPECT_EQ(back.cscId, "000001");
    EXPECT_EQ(back.certificatePath, cert.p12);
    EXPECT_EQ(back.environment, Environment::Homologation);
    EXPECT_EQ(back.cMunFG, "3509502");
    EXPECT_EQ(back.crt, 1);
}

TEST_F(Nfce, CertificateHolderExpiryAndWarning)
{
    const Certificate c = loadPkcs12(cert.p12, "segredo");
    EXPECT_EQ(c.holder, "MERCEARIA BOA VISTA LTDA:12345678000195");
    EXPECT_EQ(c.cnpj, "12345678000195");
    EXPECT_EQ(
        loadPkcs12(test::makeCertificate(work.path(), "alfa", 30, "LOJA ALFA 2024 LTDA:12ABC34501DE35").p12, "segredo")
            .cnpj,
        "12ABC34501DE35");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_NEAR(daysToExpiry(c, now), 364, 1);
    EXPECT_TRUE(certificateWarning(settings, now).isEmpty());

    const auto soon = test::makeCertificate(work.path(), "vencendo", 10);
    settings.certificatePath = soon.p12;
    EXPECT_TRUE(certificateWarning(settings, now).contains("vence em"))
        << certificateWarning(settings, now).toStdString();
    EXPECT_TRUE(certificateWarning(settings, now.addDays(11)).contains("venceu"))
        << certificateWarning(settings, now.addDays(11)).toStdString();
    settings.certificatePassword = "errada";
    EXPECT_TRUE(certificateWarning(settings, now).contains("Senha incorreta"));
    settings.certificatePath.clear();
    EXPECT_TRUE(certificateWarning(settings, now).isEmpty());
    EXPECT_THROW(loadPkcs12(work.filePath("nada.p12"), "x"), NfceError);
    EXPECT_THROW(loadPkcs12(cert.pem, "segredo"), NfceError);
}

TEST_F(Nfce, StartupWarningOnlyForACompanyIssuingNfce)
{
    const auto soon = test::makeCertificate(work.path(), "vencendo", 5);
    settings.certificatePath = soon.p12;
    ASSERT_TRUE(saveNfceSettings(dm->settingsDir(), settings));
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(startupCertificateWarning(*dm, 1, now).isEmpty()) << "SAT company";
    setFiscalDocument(*dm, 1, FiscalDocument::Nfce);
    EXPECT_TRUE(startupCertificateWarning(*dm, 1, now).contains("vence em"))
        << startupCertificateWarning(*dm, 1, now).toStdString();
    settings.certificatePath = cert.p12;
    ASSERT_TRUE(saveNfceSettings(dm->settingsDir(), settings));
    EXPECT_TRUE(startupCertificateWarning(*dm, 1, now).isEmpty());
    settings.certificatePath.clear();
    ASSERT_TRUE(saveNfceSettings(dm->settingsDir(), settings));
    EXPECT_EQ(startupCertificateWarning(*dm, 1, now),
              "A empresa emite NFC-e, mas o certificado digital não foi configurado.");
}

TEST_F(Nfce, CompanyChoiceDefaultsToSat)
{
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Sat);
    setFiscalDocument(*dm, 1, FiscalDocument::Nfce);
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Nfce);
    EXPECT_EQ(db->scalar("SELECT emp_doc_fiscal FROM empresa WHERE emp_id = 1").toString(), "NFCE");
    setFiscalDocument(*dm, 1, FiscalDocument::Sat);
    EXPECT_EQ(fiscalDocumentOf(*dm, 1), FiscalDocument::Sat);
    EXPECT_EQ(fiscalDocumentOf(*dm, 999), FiscalDocument::Sat);
}

} // namespace
