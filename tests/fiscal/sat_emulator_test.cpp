#include "fiscal/cfe_extrato.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/sat_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mercalo::fiscal;

namespace {

const QString kCodigo = QStringLiteral("12345678");
const QString kCnpj = QStringLiteral("08723218000186");

int dv(const QString& digits43)
{
    int sum = 0, w = 2;
    for (qsizetype i = digits43.size() - 1; i >= 0; --i) {
        sum += digits43[i].digitValue() * w;
        w = w == 9 ? 2 : w + 1;
    }
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

QString sampleSale(const QString& versao = QStringLiteral("0.07"))
{
    QFile f(QStringLiteral(SAT_TEST_DATA "/enviardadosvenda/cfe.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QString x = QString::fromUtf8(f.readAll());
    x.replace(QStringLiteral("versaoDadosEnt=\"0.06\""), QStringLiteral("versaoDadosEnt=\"%1\"").arg(versao));
    return x;
}

QString cancelFor(const QString& chave)
{
    return QStringLiteral("<CFeCanc><infCFe chCanc=\"%1\"><ide><CNPJ>16716114000172</CNPJ>"
                          "<signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>002</numeroCaixa>"
                          "</ide><emit/><dest/><total/></infCFe></CFeCanc>")
        .arg(chave);
}

// Each test gets an emulator with an empty state folder, activated for kCnpj.
class Emulator : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("MERCALO_SAT_EMULATOR_HOME", home.path().toUtf8());
        sat.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    }
    void activate() { ASSERT_EQ(sat.ativarSAT(1, kCodigo, kCnpj, 35).codigo, 4000); }
    QTemporaryDir home;
    SatLibrary sat;
};

TEST_F(Emulator, SaleIsRefusedUntilActivatedAndActivationIsOnce)
{
    EXPECT_EQ(sat.enviarDadosVenda(kCodigo, sampleSale()).codigo, 6002);
    EXPECT_EQ(sat.ativarSAT(1, kCodigo, QStringLiteral("123"), 35).codigo, 4002);
    activate();
    EXPECT_EQ(sat.ativarSAT(1, kCodigo, kCnpj, 35).codigo, 4003);
    EXPECT_EQ(sat.consultarSAT().codigo, 8000);
}

TEST_F(Emulator, AcceptedSaleCarriesAValidKeyTotalsAndSignedDocument)
{
    activate();
    SatAnswer a = sat.enviarDadosVenda(kCodigo, sampleSale());
    ASSERT_EQ(a.codigo, 6000) << a.raw.toStdString();
    const QString key = a.chaveConsulta.mid(3);
    ASSERT_EQ(key.size(), 44);
    EXPECT_EQ(a.chaveConsulta.left(3), QStringLiteral("CFe"));
    EXPECT_EQ(key.left(2), QStringLiteral("35"));
    EXPECT_EQ(key.mid(6, 14), kCnpj);
    EXPECT_EQ(key.mid(20, 2), QStringLiteral("59"));
    EXPECT_EQ(key.mid(31, 6), QStringLiteral("000001"));
    EXPECT_EQ(key.right(1).toInt(), dv(key.left(43)));
    EXPECT_EQ(a.valorTotalCFe, QStringLiteral("2.00"));
    EXPECT_EQ(a.assinaturaQRCODE.size(), 344);
    EXPECT_EQ(a.timeStamp.size(), 14);
    const QString xml = a.arquivoTexto();
    EXPECT_TRUE(xml.contains(QStringLiteral("Id=\"%1\"").arg(a.chaveConsulta)));
    EXPECT_TRUE(xml.contains(QStringLiteral("<vCFe>2.00</vCFe>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<tpAmb>2</tpAmb>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<SignatureValue>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<assinaturaQRCODE>%1</assinaturaQRCODE>").arg(a.assinaturaQRCODE)));

    // The number goes on, also after the library is reloaded.
    sat.unload();
    sat.load(QStringLiteral(SAT_EMULATOR_LIBRARY));
    SatAnswer b = sat.enviarDadosVenda(kCodigo, sampleSale(QStringLiteral("0.08")));
    ASSERT_EQ(b.codigo, 6000);
    EXPECT_EQ(b.chaveConsulta.mid(3 + 31, 6), QStringLiteral("000002"));
    EXPECT_EQ(b.cccc, QStringLiteral("0000"));
    EXPECT_EQ(a.cccc, QStringLiteral("1005")); // older layout: accepted with an alert
}

TEST_F(Emulator, InvalidSalesAreRejectedWithTheirValidationCode)
{
    activate();
    struct Case {
        const char* what;
        QString xml;
        int codigo;
        QString cccc;
    };
    QString semPagamento = sampleSale();
    semPagamento.replace(QStringLiteral("<vMP>2.00</vMP>"), QStringLiteral("<vMP>1.99</vMP>"));
    QString caixaLongo = sampleSale();
    caixaLongo.replace(QStringLiteral("<numeroCaixa>002</numeroCaixa>"),
                       QStringLiteral("<numeroCaixa>1000</numeroCaixa>"));
    QString outroEmitente = sampleSale();
    outroEmitente.replace(kCnpj, QStringLiteral("11111111111111"));
    QString hostil = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE CFe [<!ENTITY x \"y\">]>") + sampleSale().mid(22);
    const Case cases[] = {
        {"layout", sampleSale(QStringLiteral("0.05")), 6010, QStringLiteral("1004")},
        {"payments below total", semPagamento, 6010, QStringLiteral("1408")},
        {"register number of four digits", caixaLongo, 6010, QStringLiteral("1999")},
        {"other emitter", outroEmitente, 6010, QStringLiteral("1207")},
        {"truncated", sampleSale().left(300), 6010, QStringLiteral("1999")},
        {"entities", hostil, 6010, QStringLiteral("1999")},
        {"pipe", sampleSale().replace(QStringLiteral("TODDYNHO"), QStringLiteral("TOD|DY")), 6010,
         QStringLiteral("1999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SatAnswer a = sat.enviarDadosVenda(kCodigo, c.xml);
        EXPECT_EQ(a.codigo, c.codigo) << a.raw.toStdString();
        EXPECT_EQ(a.cccc, c.cccc) << a.raw.toStdString();
    }
    EXPECT_EQ(sat.enviarDadosVenda(QStringLiteral("errado"), sampleSale()).codigo, 6001);
    // None of them took a number.
    SatAnswer ok = sat.enviarDadosVenda(kCodigo, sampleSale());
    ASSERT_EQ(ok.codigo, 6000);
    EXPECT_EQ(ok.chaveConsulta.mid(3 + 31, 6), QStringLiteral("000001"));
}

TEST_F(Emulator, OnlyTheLastSaleIsCancelledAndOnlyOnce)
{
    activate();
    SatAnswer v1 = sat.enviarDadosVenda(kCodigo, sampleSale());
    SatAnswer v2 = sat.enviarDadosVenda(kCodigo, sampleSale());
    ASSERT_EQ(v2.codigo, 6000);
    EXPECT_EQ(sat.cancelarUltimaVenda(kCodigo, v1.chaveConsulta, cancelFor(v1.chaveConsulta)).codigo, 7002);
    SatAnswer c = sat.cancelarUltimaVenda(kCodigo, v2.chaveConsulta, cancelFor(v2.chaveConsulta));
    ASSERT_EQ(c.codigo, 7000) << c.raw.toStdString();
    EXPECT_NE(c.chaveConsulta, v2.chaveConsulta);
    EXPECT_EQ(c.valorTotalCFe, QStringLiteral("2.00"));
    const QString xml = c.arquivoTexto();
    EXPECT_TRUE(xml.contains(QStringLiteral("chCanc=\"%1\"").arg(v2.chaveConsulta)));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml")));
    SatAnswer again = sat.cancelarUltimaVenda(kCodigo, v2.chaveConsulta, cancelFor(v2.chaveConsulta));
    EXPECT_EQ(again.codigo, 7007);
    EXPECT_EQ(again.cccc, QStringLiteral("1218"));
}

TEST_F(Emulator, SessionLookupReturnsTheStoredAnswer)
{
    activate();
    SatAnswer v = sat.enviarDadosVenda(kCodigo, sampleSale());
    ASSERT_EQ(v.codigo, 6000);
    SatAnswer q = sat.consultarNumeroSessao(kCodigo, v.numeroSessao);
    EXPECT_EQ(q.codigo, 6000);
    EXPECT_EQ(q.chaveConsulta, v.chaveConsulta);
    EXPECT_EQ(sat.consultarNumeroSessao(kCodigo, 1).codigo, 11003);
    SatAnswer last = sat.consultarUltimaSessaoFiscal(kCodigo);
    EXPECT_EQ(last.chaveConsulta, v.chaveConsulta);
}

TEST_F(Emulator, ActivationCodeChangeBlockAndStatus)
{
    activate();
    const QString novo = QStringLiteral("87654321");
    EXPECT_EQ(sat.trocarCodigoDeAtivacao(kCodigo, 1, novo, QStringLiteral("diferente")).codigo, 18099);
    EXPECT_EQ(sat.trocarCodigoDeAtivacao(QStringLiteral("errado"), 1, novo, novo).codigo, 18001);
    EXPECT_EQ(sat.trocarCodigoDeAtivacao(kCodigo, 1, novo, novo).codigo, 18000);
    EXPECT_EQ(sat.enviarDadosVenda(kCodigo, sampleSale()).codigo, 6001);

    EXPECT_EQ(sat.bloquearSAT(novo).codigo, 16000);
    EXPECT_EQ(sat.bloquearSAT(novo).codigo, 16002);
    EXPECT_EQ(sat.enviarDadosVenda(novo, sampleSale()).codigo, 6006);
    SatAnswer st = sat.consultarStatusOperacional(novo);
    ASSERT_EQ(st.codigo, 10000);
    EXPECT_EQ(st.status.value(22), QStringLiteral("2"));
    EXPECT_EQ(sat.desbloquearSAT(novo).codigo, 17000);
    EXPECT_EQ(sat.enviarDadosVenda(novo, sampleSale()).codigo, 6000);

    EXPECT_EQ(
        sat.configurarInterfaceDeRede(novo, QStringLiteral("<config><tipoInter>ETHE</tipoInter></config>")).codigo,
        12000);
    EXPECT_EQ(sat.configurarInterfaceDeRede(novo, QStringLiteral("<config>")).codigo, 12002);
    SatAnswer logs = sat.extrairLogs(novo);
    ASSERT_EQ(logs.codigo, 15000);
    EXPECT_TRUE(logs.arquivoTexto().contains(QStringLiteral("SAT ativado")));
}

TEST_F(Emulator, ItemValueFollowsTheRoundingRuleOfTheItem)
{
    activate();
    // "A": ABNT NBR 5891 (an exact half keeps the kept digit even); "T": truncation.
    const struct {
        const char* qCom;
        const char* vUnCom;
        const char* regra;
        const char* vProd;
    } cases[] = {
        {"0.3330", "10.99", "A", "3.66"}, {"0.3330", "10.99", "T", "3.65"}, {"0.5000", "1.01", "A", "0.50"},
        {"0.5000", "1.03", "A", "0.52"},  {"1.5000", "2.99", "A", "4.48"},  {"0.0015", "10.00", "A", "0.02"},
        {"0.0025", "10.00", "A", "0.02"}, {"2.0000", "0.125", "A", "0.25"}, {"0.5005", "1.00", "A", "0.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.qCom) + " x " + c.vUnCom + " " + c.regra);
        QString x = sampleSale(QStringLiteral("0.08"));
        x.replace(QStringLiteral("<qCom>1.0000</qCom>"), QStringLiteral("<qCom>%1</qCom>").arg(c.qCom));
        x.replace(QStringLiteral("<vUnCom>2.00</vUnCom>"), QStringLiteral("<vUnCom>%1</vUnCom>").arg(c.vUnCom));
        x.replace(QStringLiteral("<indRegra>A</indRegra>"), QStringLiteral("<indRegra>%1</indRegra>").arg(c.regra));
        x.replace(QStringLiteral("<vMP>2.00</vMP>"), QStringLiteral("<vMP>50.00</vMP>"));
        const SatAnswer a = sat.enviarDadosVenda(kCodigo, x);
        ASSERT_EQ(a.codigo, 6000) << a.raw.toStdString();
        EXPECT_TRUE(a.arquivoTexto().contains(QStringLiteral("<vProd>%1</vProd>").arg(c.vProd)))
            << a.arquivoTexto().toStdString();
        EXPECT_EQ(a.valorTotalCFe, QString::fromLatin1(c.vProd));
    }
}

TEST_F(Emulator, CardSaleDocumentEqualsWhatTheCustomerPays)
{
    activate();
    CfeEmitente e;
    e.swhCnpj = QStringLiteral("16716114000172");
    e.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    e.cnpj = kCnpj;
    e.ie = QStringLiteral("149626224113");
    e.versaoDadosEnt = QStringLiteral("0.08");
    auto item = [](double qtd, double preco, double desconto) {
        CfeItem i;
        i.proId = 1;
        i.nome = QStringLiteral("QUEIJO");
        i.ncm = QStringLiteral("04069090");
        i.cfop = 5102;
        i.csosn = 102;
        i.ref = QStringLiteral("KG");
        i.qtd = qtd;
        i.preco = preco;
        i.desconto = desconto;
        return i;
    };
    const struct {
        const char* what;
        QList<CfeItem> itens;
        const char* total;
    } cases[] = {
        {"0,333 x 10,99", {item(0.333, 10.99, 0)}, "3.66"},
        {"0,5 x 1,03 less 0,01", {item(0.5, 1.03, 0.01)}, "0.51"},
        {"1,5 x 2,99 less 0,10 and 0,755 x 12,90", {item(1.5, 2.99, 0.10), item(0.755, 12.9, 0)}, "14.08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfeVendaInput in;
        in.operador = 1;
        in.itens = c.itens;
        in.forma = QStringLiteral("CARTAO CREDITO");
        const CfeVenda v = gerarVenda(e, in);
        const SatAnswer a = sat.enviarDadosVenda(kCodigo, v.xml);
        ASSERT_EQ(a.codigo, 6000) << a.raw.toStdString();
        const ExtratoCFe cfe = lerCFe(a.arquivoTexto());
        EXPECT_EQ(cfe.vCFe, QString::fromLatin1(c.total));
        EXPECT_EQ(cfe.pagamentos, QStringList{QStringLiteral("03|") + QString::fromLatin1(c.total)});
        EXPECT_EQ(cfe.vTroco, QStringLiteral("0.00"));
    }
}

TEST_F(Emulator, EndToEndTestIssuesWithoutTakingANumber)
{
    activate();
    SatAnswer t = sat.testeFimAFim(kCodigo, sampleSale());
    ASSERT_EQ(t.codigo, 9000) << t.raw.toStdString();
    EXPECT_TRUE(t.arquivoTexto().contains(QStringLiteral("<CFe>")));
    SatAnswer v = sat.enviarDadosVenda(kCodigo, sampleSale());
    EXPECT_EQ(v.chaveConsulta.mid(3 + 31, 6), QStringLiteral("000001"));
}

} // namespace
