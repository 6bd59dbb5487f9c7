#pragma once
// A shop configured for NFC-e: products with fiscal data, a test certificate
// made with openssl, NFC-e settings, and sales closed by the real closing.
#include "data/money.h"
#include "fiscal/nfce/nfce_document.h"
#include "pdv/logic/sale_closing_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace mercalo::test {

/// Runs a program; returns its exit code (-1 when it could not start) and its output
/// (standard output alone unless `withErrors`).
inline int runTool(const QString& program, const QStringList& args, QString* output = nullptr, bool withErrors = true)
{
    QProcess p;
    if (withErrors)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

/// A self-signed certificate in PKCS#12 (password "segredo") and its PEM.
struct TestCertificate {
    QString p12, pem;
};

inline TestCertificate makeCertificate(const QString& dir, const QString& name, int days,
                                       const QString& cn = QStringLiteral("MERCEARIA BOA VISTA LTDA:12345678000195"))
{
    TestCertificate c{dir + "/" + name + ".p12", dir + "/" + name + ".pem"};
    const QString key = dir + "/" + name + ".key";
    QString out;
    if (runTool("openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", c.pem, "-days",
                 QString::number(days), "-subj", "/C=BR/O=ICP-Brasil/CN=" + cn},
                &out)
            != 0
        || runTool("openssl",
                   {"pkcs12", "-export", "-in", c.pem, "-inkey", key, "-out", c.p12, "-passout", "pass:segredo"}, &out)
               != 0)
        ADD_FAILURE() << "openssl: " << out.toStdString();
    return c;
}

class NfceFixture : public ClosingFixture {
protected:
    void SetUp() override
    {
        ClosingFixture::SetUp();
        ASSERT_TRUE(work.isValid());
        db->exec("UPDATE empresa SET fonteIPBT = 'IBPT 24.1.A' WHERE emp_id = 1");
        db->exec("UPDATE produtos SET pro_cfop = 5102, pro_csosn = 102, pro_ref = 'UN', pro_ncm = '10063021', "
                 "imp_federal = 7.85, imp_estadual = 18");
        // A real GTIN on one product; the others keep internal codes.
        db->exec("UPDATE produtos SET pro_barra = '7891000100103' WHERE pro_id = :p", {{"p", arroz}});
        cert = makeCertificate(work.path(), "loja", 365);
        settings.environment = nfce::Environment::Homologation;
        settings.series = 1;
        settings.cscId = "000001";
        settings.csc = "CSC-DE-TESTE-0123456789";
        settings.certificatePath = cert.p12;
        settings.certificatePassword = "segredo";
        settings.uf = "SP";
        settings.ie = "244.837.106.115";
        settings.crt = 1;
        settings.cMunFG = "3509502";
        settings.nro = "120";
    }

    /// A sale closed by the real closing (items at their prices, paid in the given boxes).
    QString closedSale(const std::vector<Item>& items, pdv::Payments p)
    {
        // Store credit needs a named customer.
        const int who = p.crediario > 0 ? cliente : consumidor;
        const QString codigo = openSale(who, items);
        // The sale's total is the sum of its lines, each rounded to cents once.
        double total = 0;
        for (const Item& it : items)
            total += money::lineMoney(it.qtd, it.preco, it.desconto).liquido;
        const pdv::ClosingOutcome o = close(input(codigo, who, total, p));
        EXPECT_TRUE(o.reset) << dialogs.lastText().toStdString();
        return codigo;
    }

    nfce::IssuedDocument issue(const QString& sale, const QString& consumerDoc = {})
    {
        nfce::IssueRequest r;
        r.company = 1;
        r.saleCode = sale;
        r.consumerDocument = consumerDoc;
        return nfce::issueForSale(*dm, settings, r);
    }

    QString xmlFile(const QByteArray& xml, const QString& name)
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        return path;
    }

    /// xmlsec1's own verdict on the signature of a document, with the test certificate trusted.
    int verifyWithTool(const QByteArray& xml, QString* out = nullptr)
    {
        return runTool("xmlsec1",
                       {"--verify", "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe", "--trusted-pem",
                        cert.pem, xmlFile(xml, "verify.xml")},
                       out);
    }

    int count(const QString& sql) const { return db->scalar(sql).toInt(); }

    QTemporaryDir work;
    TestCertificate cert;
    nfce::NfceSettings settings;
};

/// Text of the first element `name` in a document.
inline QString element(const QByteArray& xml, const QString& name, int nth = 0)
{
    QXmlStreamReader r(xml);
    int seen = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == name && seen++ == nth)
            return r.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return {};
}

} // namespace mercalo::test
