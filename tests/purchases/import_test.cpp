// Reading supplier invoices into the company's staging tables.
#include "purchases_fixture.h"

#include "data/money.h"

#include <QRegularExpression>

namespace mercalo::test {
namespace {

class ImportTest : public PurchasesFixture {};

QString firstText(const QByteArray& xml, const QString& tag)
{
    const auto m = QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(tag)).match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1) : QString();
}

int occurrences(const QByteArray& xml, const QString& pattern)
{
    int n = 0;
    auto it = QRegularExpression(pattern).globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST_F(ImportTest, EverySampleIsStagedWithTheFileTotalsItemsAndDuplicates)
{
    const QStringList all = samples();
    ASSERT_EQ(all.size(), 6);
    const QStringList memo = imp->importaArquivos(all);
    EXPECT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
    for (const QString& path : all) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray xml = readAll(path);
        const QString key =
            QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(QString::fromUtf8(xml)).captured(1);
        ASSERT_EQ(key.size(), 44);
        const QVariantMap k{{"k", key}};
        const QString tot =
            QString::fromUtf8(xml).section(QStringLiteral("<ICMSTot>"), 1).section(QStringLiteral("</ICMSTot>"), 0, 0);
        const QByteArray icmsTot = tot.toUtf8();
        struct {
            const char* column;
            const char* tag;
        } totals[] = {{"total", "vNF"},         {"frete", "vFrete"},
                      {"valor_pis", "vPIS"},    {"valor_cofins", "vCOFINS"},
                      {"valor_ipi", "vIPI"},    {"base_icms", "vBC"},
                      {"valor_icms", "vICMS"},  {"base_icms_st", "vBCST"},
                      {"valor_icms_st", "vST"}, {"desconto", "vDesc"},
                      {"valor_seguro", "vSeg"}, {"valor_imposto_importacao", "vII"},
                      {"outros", "vOutro"},     {"outras_despesas", "vOutro"}};
        for (auto t : totals)
            EXPECT_DOUBLE_EQ(
                db->scalar(QStringLiteral("SELECT %1 FROM entradaXml WHERE chave_nfe=:k").arg(t.column), k).toDouble(),
                firstText(icmsTot, t.tag).toDouble())
                << t.column;
        EXPECT_EQ(db->scalar("SELECT numero FROM entradaXml WHERE chave_nfe=:k", k).toString(), firstText(xml, "nNF"));
        EXPECT_EQ(db->scalar("SELECT fornecedor FROM entradaXml WHERE chave_nfe=:k", k).toString(),
                  firstText(xml, "xNome"));
        EXPECT_EQ(db->scalar("SELECT LENGTH(arquivo_xml) FROM entradaXml WHERE chave_nfe=:k", k).toInt(), xml.size());
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM entradaXmlItens WHERE chave_nfe=:k AND cod_empresa=1", k).toInt(),
                  occurrences(xml, "<det nItem="));
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM entradaXmlPag WHERE chave_nfe=:k AND cod_empresa=1", k).toInt(),
                  occurrences(xml, "<dup>"));
        double itens = 0;
        for (const QString& det : QString::fromUtf8(xml).split(QStringLiteral("<det nItem=")).mid(1))
            itens += firstText(det.toUtf8(), "vProd").toDouble();
        EXPECT_NEAR(db->scalar("SELECT SUM(valor_total) FROM entradaXmlItens WHERE chave_nfe=:k", k).toDouble(), itens,
                    0.005);
    }
}

TEST_F(ImportTest, ItemColumnsOfARealInvoice)
{
    ASSERT_TRUE(imp->importaArquivos({sample("nfe_reforma_tributaria.xml"), sample("nfce_com_qrcode.xml"),
                                      sample("nfe_layout4_com_prot.xml")})
                    .isEmpty());
    // ICMS10 with ST, and three duplicates with the bill's net amount on each.
    QSqlQuery st = db->exec("SELECT cst, cst_icms, vBCST, pICMSST, vICMSST, pMVAST FROM entradaXmlItens "
                            "WHERE chave_nfe=(SELECT chave_nfe FROM entradaXml WHERE arquivo_xml LIKE '%IBSCBS%')");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), "010");
    EXPECT_EQ(st.value(1).toString(), "010");
    EXPECT_GT(st.value(4).toDouble(), 0);
    QSqlQuery dups =
        db->exec("SELECT duplicata, vencimento, valor_nf, valor_parcela, descricao FROM entradaXmlPag ORDER BY id");
    int n = 0;
    double soma = 0, liq = 0;
    while (dups.next()) {
        ++n;
        soma += dups.value(3).toDouble();
        liq = dups.value(2).toDouble();
        EXPECT_TRUE(dups.value(1).toDate().isValid());
    }
    EXPECT_EQ(n, 4); // three of the tax-reform invoice, one of the Simples Nacional one
    EXPECT_GT(liq, 0);
    // ICMS60 of the NFC-e gives CST "060" and the CSOSN 500 in the conference list.
    QSqlQuery q(db->db());
    q.prepare(imp->sqlListaItens());
    q.bindValue(":COD_EMPRESA", 1);
    ASSERT_TRUE(q.exec());
    int sixty = 0;
    while (q.next()) {
        if (q.value("cst").toString() == "060") {
            ++sixty;
            EXPECT_EQ(q.value("csosn").toInt(), 500);
        } else {
            EXPECT_EQ(q.value("csosn").toInt(), 102) << q.value("cst").toString().toStdString();
        }
    }
    EXPECT_EQ(sixty, 2);
}

TEST_F(ImportTest, CstTexts)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"00", "000"}, {"60", "060"}, {"90", "090"}, {"4", "004"},
                 {"49", "049"}, {"99", "099"}, {"01", "001"}};
    for (auto c : cases)
        EXPECT_EQ(nfe::cstText(c.in), c.out) << c.in;
}

TEST_F(ImportTest, TheSameFileTwiceAddsOnlyTheMemoLine)
{
    const QString path = sample("nfe_layout4_com_prot.xml");
    ASSERT_TRUE(imp->importaArquivos({path}).isEmpty());
    const int before = staged();
    const QStringList memo = imp->importaArquivos({path});
    ASSERT_EQ(memo.size(), 1);
    EXPECT_EQ(memo[0],
              "Essa Chave: 43180906929383000163550010000000261000010301 já foi importada, por isso foi ignorada!");
    EXPECT_EQ(staged(), before);
    // Another company stages the same invoice for itself.
    session.COD_EMPRESA = 2;
    EXPECT_TRUE(imp->importaArquivos({path}).isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXml WHERE cod_empresa=2"), 1);
}

TEST_F(ImportTest, AnImportRunningOnAnotherWorkstationIsWaitedFor)
{
    // The other workstation is between its key check and its inserts.
    QSqlQuery hold(db->db());
    ASSERT_TRUE(hold.exec(QStringLiteral("START TRANSACTION")));
    ASSERT_TRUE(hold.exec(QStringLiteral("INSERT INTO trava (nome, cod_empresa, vez) VALUES ('nfe_import', 1, 0) "
                                         "ON DUPLICATE KEY UPDATE vez = vez + 1")));
    imp->esperaImportacao = 0;
    const QStringList memo = imp->importaArquivos({file("a.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}}))});
    ASSERT_EQ(memo.size(), 1);
    EXPECT_TRUE(memo[0].contains("Outra estação está importando")) << memo[0].toStdString();
    EXPECT_EQ(staged(), 0);
    // Another company is not held up.
    session.COD_EMPRESA = 2;
    EXPECT_TRUE(imp->importaArquivos({file("b.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}}))}).isEmpty());
    ASSERT_TRUE(hold.exec(QStringLiteral("COMMIT")));
    session.COD_EMPRESA = 1;
    EXPECT_TRUE(imp->importaArquivos({file("a.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}}))}).isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXml WHERE cod_empresa=1"), 1);
}

TEST_F(ImportTest, ThreeFilesWithANonInvoiceInTheMiddle)
{
    const QStringList memo = imp->importaArquivos({file("a.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}})),
                                                   file("b.xml", "<?xml version=\"1.0\"?><lista><x>1</x></lista>"),
                                                   file("c.xml", nfeXml(chave(3), "13", {{"7891000000028", 1, 4}}))});
    ASSERT_EQ(memo.size(), 1);
    EXPECT_TRUE(memo[0].startsWith("Erro de importação:b.xml")) << memo[0].toStdString();
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM entradaXml").toString(), "11,13");
}

TEST_F(ImportTest, CancellingStopsAfterTheCurrentFileAndKeepsWhatWasStaged)
{
    const QStringList files{file("a.xml", nfeXml(chave(1), "11", {{"7891000000011", 2, 3}})),
                            file("b.xml", nfeXml(chave(2), "12", {{"7891000000028", 1, 4}})),
                            file("c.xml", nfeXml(chave(3), "13", {{"7891000000035", 1, 5}}))};
    // The operator presses "Cancelar" while the second file is being read.
    const QStringList memo = imp->importaArquivos(files, [&](int done, int) {
        if (done == 1)
            imp->cancela();
    });
    ASSERT_EQ(memo.size(), 1);
    EXPECT_EQ(memo[0], "Importação cancelada: 1 de 3 arquivos lidos.");
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM entradaXml").toString(), "11");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 1);
    // The request does not outlive its run: the next import reads every file.
    EXPECT_TRUE(imp->importaArquivos(files).filter("cancelada").isEmpty());
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(numero ORDER BY numero) FROM entradaXml").toString(), "11,12,13");
}

TEST_F(ImportTest, BadInputGivesOneMemoLineAndStagesNothingOfThatFile)
{
    const QByteArray good =
        nfeXml(chave(5), "55", {{"7891000000011", 2, 3}, {"7891000000028", 1, 4}}, {{"001", "2024-04-10", 5}});
    QByteArray big = good;
    big.insert(big.indexOf("<total>"), QByteArray(50 * 1024 * 1024, ' '));
    struct Case {
        const char* name;
        QByteArray data;
        const char* reason;
    } cases[] = {
        {"truncated", good.left(good.size() - 300), "XML inválido"},
        {"xxe",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>")
             + good.mid(good.indexOf("<nfeProc")).replace("<natOp>COMPRA", "<natOp>&x;COMPRA"),
         "DTD"},
        {"laughs",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                    "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>")
             + good.mid(good.indexOf("<nfeProc")).replace("<natOp>COMPRA", "<natOp>&lol3;COMPRA"),
         "DTD"},
        {"big", big, "MB"},
        {"foreign",
         "<?xml version=\"1.0\"?><CFe><infCFe Id=\"CFe35240112345678000199590000000000000000000000\"/></CFe>",
         "não contém uma NF-e"},
        {"no-cean", nfeXml(chave(6), "66", {{"7891000000011", 2, 3}, {"x", 1, 4, "00", "UN", "SEM CODIGO", true}}),
         "cEAN"},
        {"bad-number", QByteArray(good).replace("<qCom>2.0000</qCom>", "<qCom>dois</qCom>"), "Valor inválido"},
        {"key-45-digits", nfeXml(chave(7) + "1", "77", {{"7891000000011", 2, 3}}), "Chave de acesso inválida"},
        {"key-43-digits", nfeXml(chave(7).left(43), "77", {{"7891000000011", 2, 3}}), "Chave de acesso inválida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList memo = imp->importaArquivos({file(QString::fromLatin1(c.name) + ".xml", c.data)});
        ASSERT_EQ(memo.size(), 1);
        EXPECT_TRUE(memo[0].startsWith(QStringLiteral("Erro de importação:") + c.name + ".xml"))
            << memo[0].toStdString();
        EXPECT_TRUE(memo[0].contains(QString::fromUtf8(c.reason))) << memo[0].toStdString();
        EXPECT_EQ(staged(), 0);
    }
    // The good document itself is accepted, so each case fails for its own fault.
    EXPECT_TRUE(imp->importaArquivos({file("good.xml", good)}).isEmpty());
    EXPECT_EQ(staged(), 4);
}

TEST_F(ImportTest, ConferenceOrderPutsSemGtinFirstAndEmptyBarcodesLast)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1, 1}, {"SEM GTIN", 1, 1}, {"", 1, 1}, {"7891000000028", 1, 1}}));
    QSqlQuery q(db->db());
    q.prepare(imp->sqlListaItens());
    q.bindValue(":COD_EMPRESA", 1);
    ASSERT_TRUE(q.exec());
    QStringList eans;
    while (q.next())
        eans << q.value("ean").toString();
    EXPECT_EQ(eans, QStringList({"SEM GTIN", "7891000000028", "7891000000011", ""}));
}

TEST_F(ImportTest, MarkupAndSalePriceRoundHalfAwayFromZero)
{
    EXPECT_DOUBLE_EQ(purchases::precoVenda(3.00, 33.33), 4.00);
    double p = 0;
    ASSERT_TRUE(purchases::porcentagemDe(3.00, 4.50, p));
    EXPECT_DOUBLE_EQ(p, 50.00);
    EXPECT_FALSE(purchases::porcentagemDe(0, 4.50, p));
    EXPECT_DOUBLE_EQ(money::ArredondaValor(1.005, 2), 1.01);
    EXPECT_DOUBLE_EQ(money::ArredondaValor(-1.005, 2), -1.01);
    EXPECT_DOUBLE_EQ(purchases::precoVenda(5.00, 40), 7.00);
}

TEST_F(ImportTest, PackSplitUnits)
{
    QString letras;
    int k = 0;
    ASSERT_TRUE(purchases::divideUnidade("CX12", letras, k));
    EXPECT_EQ(letras, "CX");
    EXPECT_EQ(k, 12);
    EXPECT_FALSE(purchases::divideUnidade("UN", letras, k));
}

TEST_F(ImportTest, MarkupForAllItemsTouchesOnlyThisCompany)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1, 10.00}, {"7891000000028", 1, 2.50}}));
    session.COD_EMPRESA = 2;
    stage(nfeXml(chave(2), "2", {{"7891000000035", 1, 8.00}}));
    session.COD_EMPRESA = 1;
    imp->PorcentagemGeral(30);
    EXPECT_EQ(imp->MENSSAGEM, "Porcentagem aplicada com sucesso.");
    EXPECT_EQ(
        db->scalar("SELECT GROUP_CONCAT(valor_venda ORDER BY id) FROM entradaXmlItens WHERE cod_empresa=1").toString(),
        "13.00,3.25");
    EXPECT_EQ(db->scalar("SELECT GROUP_CONCAT(porcentagem) FROM entradaXmlItens WHERE cod_empresa=1").toString(),
              "30.00,30.00");
    EXPECT_EQ(
        db->scalar("SELECT CONCAT(valor_venda, '/', porcentagem) FROM entradaXmlItens WHERE cod_empresa=2").toString(),
        "0.00/0.00");
}

TEST_F(ImportTest, ClearingEmptiesOnlyThisCompany)
{
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1, 10.00}}, {{"1", "2024-04-01", 10}}));
    session.COD_EMPRESA = 2;
    stage(nfeXml(chave(2), "2", {{"7891000000035", 1, 8.00}}, {{"1", "2024-04-01", 8}}));
    imp->LimpaTabelas();
    EXPECT_TRUE(imp->MENSSAGEM.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXml WHERE cod_empresa=2")
                  + count("SELECT COUNT(*) FROM entradaXmlItens WHERE cod_empresa=2")
                  + count("SELECT COUNT(*) FROM entradaXmlPag WHERE cod_empresa=2"),
              0);
    EXPECT_EQ(staged(), 3);
}

TEST_F(ImportTest, ImportWritesTheSharedFiscalDataOfItemsWithBarcodes)
{
    db->exec(
        "INSERT INTO dados_fiscais (fisc_codbarras, fisc_descricao, fisc_ncm) VALUES ('7891000000011', 'VELHO', '1')");
    stage(nfeXml(chave(1), "1", {{"7891000000011", 1, 1, "60", "CX12", "REFRIGERANTE LATA"}, {"SEM GTIN", 1, 1}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM dados_fiscais"), 1);
    QSqlQuery q =
        db->exec("SELECT fisc_descricao, fisc_uni_medida, fisc_csosn, fisc_cfop, fisc_ncm FROM dados_fiscais");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "REFRIGERANTE LATA 1");
    EXPECT_EQ(q.value(1).toString(), "CX12");
    EXPECT_EQ(q.value(2).toString(), "500");
    EXPECT_EQ(q.value(3).toString(), "5405");
    EXPECT_EQ(q.value(4).toString(), "22021000");
}

} // namespace
} // namespace mercalo::test

namespace mercalo::test {
namespace {

// Layout 3.10 with its date-only dEmi, a CPF issuer, Simples Nacional groups and IPI.
TEST_F(ImportTest, OlderLayoutSimplesNacionalAndIpi)
{
    const QString key = chave(310);
    const QByteArray xml =
        QStringLiteral(
            "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe%1\" versao=\"3.10\">"
            "<ide><natOp>VENDA</natOp><nNF>77</nNF><dEmi>2016-05-02</dEmi></ide>"
            "<emit><CPF>12345678901</CPF><xNome>JOSE DA SILVA</xNome><enderEmit><xLgr>R</xLgr><nro>S/N</nro>"
            "<xBairro>B</xBairro><xMun>M</xMun><UF>MG</UF></enderEmit></emit>"
            "<det nItem=\"1\"><prod><cProd>A</cProd><cEAN></cEAN><xProd>SEM CODIGO</xProd><NCM>1</NCM><CFOP>5102</CFOP>"
            "<uCom>UN</uCom><qCom>1</qCom><vUnCom>1.23456</vUnCom><vProd>1.23</vProd></prod><imposto>"
            "<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN></ICMSSN500></ICMS>"
            "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>1.23</vBC><pIPI>10</pIPI><vIPI>0.12</vIPI></IPITrib></IPI>"
            "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>"
            "<det "
            "nItem=\"2\"><prod><cProd>B</cProd><cEAN>7891000000011</cEAN><xProd>OUTRO</xProd><NCM>1</NCM><CFOP>5102</"
            "CFOP>"
            "<uCom>UN</uCom><qCom>2.5</qCom><vUnCom>2</vUnCom><vProd>5</vProd></prod><imposto>"
            "<ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS></imposto></det>"
            "<total><ICMSTot><vNF>6.35</vNF><vIPI>0.12</vIPI></ICMSTot></total></infNFe></NFe>")
            .arg(key)
            .toUtf8();
    stage(xml);
    EXPECT_EQ(
        db->scalar("SELECT CONCAT_WS('|', emissao, numero, for_cpf_cnpj, for_nro, total, valor_ipi) FROM entradaXml")
            .toString(),
        "2016-05-02|77|12345678901|S/N|6.35|0.12");
    EXPECT_EQ(db->scalar("SELECT CONCAT_WS('|', ean, cst, cst_ipi, vBC_IPI, pIPI, vIPI, cst_pis, cst_cofins, valor_un) "
                         "FROM entradaXmlItens WHERE codigo='A'")
                  .toString(),
              "|500|50.00|1.23|10.00|0.12|007|007|1.23");
    EXPECT_EQ(
        db->scalar("SELECT CONCAT_WS('|', cst, IFNULL(cst_ipi, 'null'), qtd) FROM entradaXmlItens WHERE codigo='B'")
            .toString(),
        "102|null|2.500");
    EXPECT_EQ(purchases::csosnDe("500"), 500);
    EXPECT_EQ(purchases::csosnDe("102"), 102);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlPag"), 0);
}

// An older database: the invoice text column was TEXT, too short for a real 41-item invoice.
TEST_F(ImportTest, OlderStagingColumnsAreWidenedOnConnection)
{
    db->forgetSchemaVersion();
    db->exec("ALTER TABLE entradaXml MODIFY arquivo_xml TEXT");
    db->exec("ALTER TABLE entradaXmlItens MODIFY codigo VARCHAR(14)");
    Dm fresh(dialogs, clock, db->settingsDir(), QStringLiteral("older"));
    Session freshSession;
    freshSession.COD_EMPRESA = 1;
    TdmIPBT i2(fresh, freshSession);
    Tdm_ImportaXML imp2(fresh, freshSession, i2);
    const QStringList memo = imp2.importaArquivos({sample("35180834128745000152550010000476861118934859-nfe.xml")});
    EXPECT_TRUE(memo.isEmpty()) << memo.join('\n').toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 41);
}

} // namespace
} // namespace mercalo::test

namespace mercalo::test {
namespace {

// IBS and CBS columns of the staged items, in order, NULL shown as "-".
const char* const kIbsCbsItem =
    "SELECT GROUP_CONCAT(CONCAT_WS('|', IFNULL(cst_ibscbs, '-'), IFNULL(cClassTrib, '-'), IFNULL(vBC_ibscbs, '-'), "
    "IFNULL(pIBSUF, '-'), IFNULL(vIBSUF, '-'), IFNULL(pIBSMun, '-'), IFNULL(vIBSMun, '-'), IFNULL(vIBS, '-'), "
    "IFNULL(pCBS, '-'), IFNULL(vCBS, '-')) ORDER BY id SEPARATOR ';') FROM entradaXmlItens WHERE chave_nfe=:k";
const char* const kIbsCbsTotal = "SELECT CONCAT_WS('|', IFNULL(vBCIBSCBS, '-'), IFNULL(vIBS, '-'), IFNULL(vCBS, '-')) "
                                 "FROM entradaXml WHERE chave_nfe=:k";

const QString kReformaChave = QStringLiteral("15231207933914000154550010006643501427015088");

TEST_F(ImportTest, TaxReformInvoiceStagesEachItemsIbsAndCbsAndTheTotals)
{
    ASSERT_TRUE(imp->importaArquivos(samples()).isEmpty());
    // Its one item: the direct figures of gIBSCBS, none of gDif, gDevTrib, gRed or gTribRegular.
    const QStringList itens{"000|000001|800.00|2.0000|16.00|2.0000|25.00|0.00|0.0900|101.00"};
    EXPECT_EQ(db->scalar(kIbsCbsItem, {{"k", kReformaChave}}).toString(), itens.join(';'));
    EXPECT_EQ(db->scalar(kIbsCbsTotal, {{"k", kReformaChave}}).toString(), "2000.50|50.00|87.29");
    // vNFTot and the IS group leave the invoice's total as vNF says.
    EXPECT_EQ(db->scalar("SELECT total FROM entradaXml WHERE chave_nfe=:k", {{"k", kReformaChave}}).toString(),
              "164746.81");

    // Invoices of the older layout have no such groups: nothing is made up for them.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM entradaXml WHERE vBCIBSCBS IS NOT NULL OR vIBS IS NOT NULL OR vCBS IS NOT NULL"),
        1);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM entradaXmlItens WHERE CONCAT_WS('', cst_ibscbs, cClassTrib, vBC_ibscbs, pIBSUF, "
              "vIBSUF, pIBSMun, vIBSMun, vIBS, pCBS, vCBS) <> ''"),
        1);

    // Imported twice: refused as any invoice is.
    const int before = staged();
    EXPECT_EQ(imp->importaArquivos({sample("nfe_reforma_tributaria.xml")}),
              QStringList{"Essa Chave: " + kReformaChave + " já foi importada, por isso foi ignorada!"});
    EXPECT_EQ(staged(), before);
}

// The sample's item repeated under the other layouts of imposto/IBSCBS, whose
// subgroups carry values of the same names as the item's own figures.
QByteArray reformaVariantes(const QString& key)
{
    QString xml = QString::fromUtf8(readAll(QStringLiteral(NFE_SAMPLES "/nfe_reforma_tributaria.xml")));
    xml.replace(kReformaChave, key);
    const int a = xml.indexOf(QStringLiteral("<det nItem=\"1\">"));
    const int b = xml.indexOf(QStringLiteral("</det>")) + 6;
    const QString det = xml.mid(a, b - a);
    const QString ibsCbs = det.section(QStringLiteral("<IBSCBS>"), 1).section(QStringLiteral("</IBSCBS>"), 0, 0);
    const QString extras = QStringLiteral(
        "<gTribCompraGov><pAliqIBSUF>9</pAliqIBSUF><vTribIBSUF>91</vTribIBSUF><pAliqIBSMun>9</pAliqIBSMun>"
        "<vTribIBSMun>92</vTribIBSMun><pAliqCBS>9</pAliqCBS><vTribCBS>93</vTribCBS></gTribCompraGov></gIBSCBS>"
        "<gEstornoCred><vIBSEstCred>55</vIBSEstCred><vCBSEstCred>66</vCBSEstCred></gEstornoCred>"
        "<gCredPresOper><vBCCredPres>500</vBCCredPres><cCredPres>01</cCredPres>"
        "<gIBSCredPres><pCredPres>3</pCredPres><vCredPres>15</vCredPres></gIBSCredPres>"
        "<gCBSCredPres><pCredPres>4</pCredPres><vCredPres>20</vCredPres></gCBSCredPres></gCredPresOper>");
    const QString grupos[] = {
        // The sample's group with everything else an item may add, and a foreign element.
        QString(ibsCbs)
            .replace(QStringLiteral("</gIBSCBS>"), extras)
            .replace(QStringLiteral("<vCBS>101</vCBS>"),
                     QStringLiteral("<vCBS>101</vCBS><x:vCBS xmlns:x=\"urn:outro\">999</x:vCBS>")),
        QStringLiteral("<CST>800</CST><cClassTrib>800001</cClassTrib>"
                       "<gTransfCred><vIBS>77.00</vIBS><vCBS>88.00</vCBS></gTransfCred>"),
        QStringLiteral(
            "<CST>620</CST><cClassTrib>620001</cClassTrib><gIBSCBSMono><gMonoPadrao><qBCMono>10.0000</qBCMono>"
            "<adRemIBS>1.2000</adRemIBS><adRemCBS>0.9000</adRemCBS><vIBSMono>12.00</vIBSMono>"
            "<vCBSMono>9.00</vCBSMono></gMonoPadrao><vTotIBSMonoItem>12.00</vTotIBSMonoItem>"
            "<vTotCBSMonoItem>9.00</vTotCBSMonoItem></gIBSCBSMono>"),
        QStringLiteral(
            "<CST>811</CST><cClassTrib>811001</cClassTrib>"
            "<gAjusteCompet><competApur>2026-01</competApur><vIBS>5.00</vIBS><vCBS>6.00</vCBS></gAjusteCompet>"),
        QString(), // no IBSCBS at all
    };
    QString dets;
    int n = 0;
    for (const QString& g : grupos) {
        QString d = det;
        d.replace(QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"%1\"").arg(++n));
        if (g.isEmpty())
            d.remove(QStringLiteral("<IBSCBS>") + ibsCbs + QStringLiteral("</IBSCBS>"));
        else
            d.replace(ibsCbs, g);
        dets += d;
    }
    xml.replace(det, dets);
    // The totals' other groups repeat the names too.
    xml.replace(QStringLiteral("</gMono>"), QStringLiteral("</gMono><gEstornoCred><vIBSEstCred>7</vIBSEstCred>"
                                                           "<vCBSEstCred>8</vCBSEstCred></gEstornoCred>"));
    return xml.toUtf8();
}

TEST_F(ImportTest, IbsCbsSubgroupsDoNotLeakIntoTheItemsFigures)
{
    const QString key = chave(2026);
    stage(reformaVariantes(key));
    const QStringList itens{
        "000|000001|800.00|2.0000|16.00|2.0000|25.00|0.00|0.0900|101.00",
        "800|800001|0.00|0.0000|0.00|0.0000|0.00|0.00|0.0000|0.00",
        "620|620001|0.00|0.0000|0.00|0.0000|0.00|0.00|0.0000|0.00",
        "811|811001|0.00|0.0000|0.00|0.0000|0.00|0.00|0.0000|0.00",
        "-|-|-|-|-|-|-|-|-|-",
    };
    EXPECT_EQ(db->scalar(kIbsCbsItem, {{"k", key}}).toString(), itens.join(';'));
    EXPECT_EQ(db->scalar(kIbsCbsTotal, {{"k", key}}).toString(), "2000.50|50.00|87.29");
    // Everything else of the items reads as before.
    EXPECT_EQ(
        db->scalar(
              "SELECT COUNT(DISTINCT CONCAT_WS('|', ean, qtd, valor_un, cst, vICMSST, vCOFINS)) FROM entradaXmlItens")
            .toInt(),
        1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entradaXmlItens"), 5);
}

TEST_F(ImportTest, BadIbsCbsFigureIsRefusedLikeAnyOther)
{
    const QString key = chave(2027);
    const QByteArray xml = reformaVariantes(key).replace("<vIBSUF>16</vIBSUF>", "<vIBSUF>dezesseis</vIBSUF>");
    const QStringList memo = imp->importaArquivos({file("ruim.xml", xml)});
    ASSERT_EQ(memo.size(), 1);
    EXPECT_TRUE(memo[0].contains("Valor inválido em item 1, imposto/IBSCBS/gIBSCBS/gIBSUF/vIBSUF"))
        << memo[0].toStdString();
    EXPECT_EQ(staged(), 0);
}

} // namespace
} // namespace mercalo::test
