/*
 * Exercises the CF-e sale generator end to end: small builders make an emitter, items and a sale,
 * gerarVenda turns them into XML plus totals, and the results are checked by element text and
 * against the schema validator. The rounding cases fix how gross, net, discount and approximate
 * taxes become cents, since payment lines and tax totals must agree with the item lines. Other
 * cases cover text cleaning, input that must be refused with CfeError, and the cancellation
 * request. The last test loads sale items from a real database through the shared fixture.
 */
#include "data/money.h"
#include "fiscal/cfe_venda.h"
#include "fiscal/emulator/cfe_schema.h"
#include "platform/text.h"

#include "support/db_fixture.h"

#include <QXmlStreamReader>

#include <cmath>

using namespace mercalo;
using namespace mercalo::fiscal;

namespace {

// Regime 0 makes gerarVenda write the CSOSN groups, while regime 1 gives a pICMS rate instead.
// removerAcentos keeps its default, so accents are stripped unless a test switches it off.
CfeEmitente emitente(int regime = 0)
{
    CfeEmitente e;
    e.swhCnpj = QStringLiteral("16716114000172");
    e.signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    e.cnpj = QStringLiteral("08723218000186");
    e.ie = QStringLiteral("149626224113");
    e.regTributario = regime;
    return e;
}

// desconto is per unit, not per line: item(3, 4.99, 0.35) takes 1.05 off the line. The tax
// percentages stay at their defaults, and tests about approximate taxes set them afterwards. The
// accented name is what the accent test relies on.
CfeItem item(double qtd, double preco, double desconto = 0, int csosn = 102)
{
    CfeItem i;
    i.proId = 17;
    i.nome = QStringLiteral("Café Pilão 500g");
    i.ncm = QStringLiteral("09012100");
    i.cfop = 5102;
    i.csosn = csosn;
    i.ref = QStringLiteral("UN");
    i.qtd = qtd;
    i.preco = preco;
    i.desconto = desconto;
    return i;
}

// A cash sale is the base for the other payment forms too, as tests overwrite forma and payments
// on the returned value. The documento is left empty, which stands for a sale with no identified
// consumer.
CfeVendaInput dinheiro(QList<CfeItem> itens, double troco = 0)
{
    CfeVendaInput v;
    v.operador = 7;
    v.itens = std::move(itens);
    v.forma = QStringLiteral("DINHEIRO");
    v.troco = troco;
    v.fonteIbpt = QStringLiteral("IBPT 24.1.A");
    return v;
}

// Texts of every element named `name`, in document order.
QStringList all(const QString& xml, const QString& name)
{
    QXmlStreamReader r(xml);
    QStringList out;
    while (r.readNextStartElement() || !r.atEnd()) {
        if (r.isStartElement() && r.name() == name)
            out << r.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            r.readNext();
    }
    return out;
}

// gerarVenda writes layout version 0.07, so checking against 0.08 first swaps that attribute in a
// copy. With 0.07 the replacement changes nothing. The validator returns its complaint as text,
// and an empty result means the document passed.
void expectValid(const QString& xml, const QString& versao)
{
    QString x = xml;
    x.replace(QStringLiteral("versaoDadosEnt=\"0.07\""), QStringLiteral("versaoDadosEnt=\"%1\"").arg(versao));
    EXPECT_EQ(validateCfeXml(x.toUtf8(), CfeSchemaKind::Venda, versao), QString()) << x.toStdString();
}

TEST(CfeVenda, RepresentativeSalesValidateAgainstBothLayouts)
{
    // One sale mixes CSOSN 102, 500 and 900, a fractional quantity (0.755), a price with three
    // decimals (2.005), a discount and change, so that every one of these passes through the
    // schema's number formats.
    CfeVendaInput simples = dinheiro({item(3, 4.99, 0.35), item(0.755, 12.9, 0, 500), item(1, 2.005, 0, 900)}, 1.5);
    simples.documento = QStringLiteral("123.456.789-09");
    CfeVendaInput normal = dinheiro({item(2, 10), item(1, 3.5, 0.5)});
    normal.forma = QStringLiteral("CARTAO CREDITO");
    normal.documento = QStringLiteral("08723218000186");
    CfeVendaInput diversas = dinheiro({item(1, 20)});
    diversas.forma = QStringLiteral("DIVERSAS");
    // The split adds up to the single item of 20: 5 by debit plus 15 by PIX.
    diversas.payments.debito = 5;
    diversas.payments.pix = 15;
    for (const char* v : {"0.07", "0.08"}) {
        const QString versao = QString::fromLatin1(v);
        SCOPED_TRACE(versao.toStdString());
        expectValid(gerarVenda(emitente(0), simples).xml, versao);
        expectValid(gerarVenda(emitente(1), normal).xml, versao);
        expectValid(gerarVenda(emitente(0), diversas).xml, versao);
    }
    // Without a consumer document the recipient stays empty and still valid.
    const QString anonimo = gerarVenda(emitente(), dinheiro({item(1, 1)})).xml;
    EXPECT_TRUE(anonimo.contains(QStringLiteral("<dest/>"))) << anonimo.toStdString();
    expectValid(anonimo, QStringLiteral("0.07"));
    expectValid(anonimo, QStringLiteral("0.08"));
}

TEST(CfeVenda, ItemDiscountIsQuantityTimesUnitDiscount)
{
    // First line: gross 14.97, net 3 x 4.64 = 13.92, discount 1.05. Second: gross 2.50, net 2.5 x
    // 0.875 = 2.1875, rounded to 2.19, so the discount is the difference 0.31. The cash line then
    // carries 13.92 + 2.19 = 16.11.
    CfeVenda v = gerarVenda(emitente(), dinheiro({item(3, 4.99, 0.35), item(2.5, 1, 0.125)}));
    EXPECT_EQ(all(v.xml, QStringLiteral("vDesc")), (QStringList{QStringLiteral("1.05"), QStringLiteral("0.31")}));
    // 3 x 4.99 - 1.05 = 13.92; 2.5 - 0.3125 -> 2.1875 -> 2.19 (ABNT)
    EXPECT_DOUBLE_EQ(v.totalItens, 13.92 + 2.19);
    EXPECT_EQ(all(v.xml, QStringLiteral("vMP")), QStringList{QStringLiteral("16.11")});
}

TEST(CfeVenda, PaymentLinesByForm)
{
    // One item of 10.00 is sold in each case, so the expected values depend only on the form. Cash
    // is written as the amount handed over: 10.00 plus 5.00 of change gives 15.00. PIX has no code
    // of its own here and goes out as 99. DIVERSAS writes four lines in a fixed order (debit,
    // credit, cash, PIX) and keeps those whose amount is zero.
    struct Case {
        const char* forma;
        Payments p;
        double troco;
        QStringList codigos;
        QStringList valores;
    } cases[] = {
        {"DINHEIRO", {}, 5, {"01"}, {"15.00"}},
        {"CARTAO CREDITO", {}, 0, {"03"}, {"10.00"}},
        {"CARTAO DEBITO", {}, 0, {"04"}, {"10.00"}},
        {"PIX", {}, 0, {"99"}, {"10.00"}},
        {"DIVERSAS", {.dinheiro = 7, .debito = 3}, 0, {"04", "03", "01", "99"}, {"3.00", "0.00", "7.00", "0.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forma);
        CfeVendaInput in = dinheiro({item(1, 10)}, c.troco);
        in.forma = QString::fromLatin1(c.forma);
        in.payments = c.p;
        const QString xml = gerarVenda(emitente(), in).xml;
        EXPECT_EQ(all(xml, QStringLiteral("cMP")), c.codigos);
        EXPECT_EQ(all(xml, QStringLiteral("vMP")), c.valores);
        expectValid(xml, QStringLiteral("0.07"));
    }
}

TEST(CfeVenda, SimplesNacionalCsosnMap)
{
    // 102, 300, 400 and 500 share the ICMSSN102 group and keep their own code, while 900 has its
    // own group. Values without a mapping, such as 101 or 0, fall back to 102 instead of failing.
    struct Case {
        int csosn;
        const char* grupo;
        const char* esperado;
    } cases[] = {{102, "ICMSSN102", "102"}, {300, "ICMSSN102", "300"}, {400, "ICMSSN102", "400"},
                 {500, "ICMSSN102", "500"}, {900, "ICMSSN900", "900"}, {101, "ICMSSN102", "102"},
                 {0, "ICMSSN102", "102"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csosn);
        const QString xml = gerarVenda(emitente(), dinheiro({item(1, 1, 0, c.csosn)})).xml;
        EXPECT_EQ(all(xml, QStringLiteral("CSOSN")), QStringList{QString::fromLatin1(c.esperado)});
        // The group holds child elements rather than plain text, so only its count matters:
        // exactly one per item.
        EXPECT_EQ(all(xml, QString::fromLatin1(c.grupo)).size(), 1);
    }
    // Under regime 1 the single item yields two qBCProd elements, each 10.0000. That is the line
    // value 2 x 5, not the quantity 2.
    const QString normal = gerarVenda(emitente(1), dinheiro({item(2, 5)})).xml;
    EXPECT_EQ(all(normal, QStringLiteral("pICMS")), QStringList{QStringLiteral("18.00")});
    EXPECT_EQ(all(normal, QStringLiteral("qBCProd")),
              (QStringList{QStringLiteral("10.0000"), QStringLiteral("10.0000")}));
    EXPECT_EQ(all(normal, QStringLiteral("infAdProd")), QStringList{QStringLiteral("Informacoes adicionais")});
}

TEST(CfeVenda, ApproximateTaxTextAndTotal)
{
    // Federal tax is 10 x 7.85 % = 0.785, shown as 0,79, and state tax is 10 x 18 % = 1.80, shown
    // as 1,8 because the text drops trailing zeros. Together they make 2.59, which is 25900 in the
    // fixed-point total with four decimals.
    CfeItem i = item(1, 10);
    i.impFederal = 7.85;
    i.impEstadual = 18;
    CfeVendaInput in = dinheiro({i});
    in.fonteIbpt = QStringLiteral("IBPT/empresometro.com.br 24.1.A");
    CfeVenda v = gerarVenda(emitente(), in);
    EXPECT_EQ(
        v.infCpl,
        QStringLiteral("Trib aprox R$ 0,79 Federal e R$ 1,8 Estadual  - Fonte: IBPT IBPT/empresometro.com.br 24.1.A"));
    // Each item's taxes in cents (0,785 -> 0,79 and 1,80); the total is their sum.
    EXPECT_EQ(v.lei12741Fixed4, 25900);
    EXPECT_EQ(all(v.xml, QStringLiteral("vItem12741")), QStringList{QStringLiteral("2.59")});
    EXPECT_EQ(all(v.xml, QStringLiteral("vCFeLei12741")), QStringList{QStringLiteral("2.59")});
    // Taxes on the undiscounted subtotal.
    i.desconto = 1;
    // With a discount of 1 the total is still 25900. Had the base been the net value of 9, it
    // would be 0.71 + 1.62 = 2.33.
    EXPECT_EQ(gerarVenda(emitente(), dinheiro({i})).lei12741Fixed4, 25900);
    // Taxes round an exact half upwards, so 1.005 becomes 1,01. Item lines follow the ABNT rule
    // instead, where a half goes to the even digit. A zero amount prints as plain 0, and an empty
    // source leaves the text ending in a space.
    EXPECT_EQ(textoTributosAproximados(1.005, 0, QString()),
              QStringLiteral("Trib aprox R$ 1,01 Federal e R$ 0 Estadual  - Fonte: IBPT "));
}

TEST(CfeVenda, ItemsCarryTheLineFiguresRoundedByAbnt)
{
    // vDesc is the line's discount (gross - net, each rounded once), so the device's
    // item value (qCom x vUnCom rounded by ABNT, minus vDesc) is the net line.
    struct Case {
        // Each case stresses one rounding step. For 0.5 x 1.03 the gross 0.515 goes to 0.52 and
        // the net 0.5 x 1.02 is 0.51, leaving a discount of 0.01. Three lines of 0.333 round to
        // 0.33 each and total 0.99, whereas rounding the raw sum 0.999 would give 1.00. An empty
        // vDesc list means the element is omitted when there is no discount.
        const char* what;
        QList<CfeItem> itens;
        QStringList vDesc;
        QString vMP;
    } cases[] = {
        {"0,333 x 10,99", {item(0.333, 10.99)}, {}, QStringLiteral("3.66")},
        {"half a cent of discount on 0,5 x 1,03",
         {item(0.5, 1.03, 0.01)},
         {QStringLiteral("0.01")},
         QStringLiteral("0.51")},
        {"three 0,333 x 1,00", {item(0.333, 1), item(0.333, 1), item(0.333, 1)}, {}, QStringLiteral("0.99")},
        // 4,485 -> 4,48 and 4,335 -> 4,34 (an exact half keeps the digit even): the discount is 0,14.
        {"1,5 x 2,99 less 0,10", {item(1.5, 2.99, 0.10)}, {QStringLiteral("0.14")}, QStringLiteral("4.34")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CfeVendaInput in = dinheiro(c.itens);
        // Paying by card keeps change out of the picture, so vMP equals the sum of the net lines.
        in.forma = QStringLiteral("CARTAO DEBITO");
        const CfeVenda v = gerarVenda(emitente(), in);
        // Every item must carry the rounding indicator A, so that the device rounds the line as
        // the expected figures do.
        EXPECT_EQ(all(v.xml, QStringLiteral("indRegra")), QStringList(c.itens.size(), QStringLiteral("A")));
        EXPECT_EQ(all(v.xml, QStringLiteral("vDesc")), c.vDesc);
        EXPECT_EQ(all(v.xml, QStringLiteral("vMP")), QStringList{c.vMP});
        double linhas = 0;
        for (const CfeItem& i : c.itens)
            linhas += money::lineMoney(i.qtd, i.preco, i.desconto).liquido;
        // Comparing as fixed-point integers keeps binary noise from the repeated additions out of
        // the check.
        EXPECT_EQ(money::toFixed4(v.totalItens), money::toFixed4(linhas));
    }
}

TEST(CfeVenda, TaxTotalIsTheSumOfTheItemsAsWritten)
{
    // Rounding per item is what tells the two methods apart here. Federal tax is 0.79 + 0.79 +
    // 1.34 = 2.92, while summing first would give 2.913655 and print 2,91. State tax is 1.80
    // twice, printed as 3,6, since the third item has none.
    CfeItem i = item(1, 10);
    i.impFederal = 7.85;
    i.impEstadual = 18;
    CfeItem j = item(3, 3.33);
    j.impFederal = 13.45;
    const CfeVenda v = gerarVenda(emitente(), dinheiro({i, i, j}));
    const QStringList itens = all(v.xml, QStringLiteral("vItem12741"));
    ASSERT_EQ(itens.size(), 3);
    // The expected total is rebuilt in whole cents from the item elements themselves, so the
    // document must add up exactly as a reader of the XML would add it.
    qint64 soma = 0;
    for (const QString& t : itens)
        soma += std::llround(t.toDouble() * 100);
    EXPECT_EQ(all(v.xml, QStringLiteral("vCFeLei12741")), QStringList{QString::number(soma / 100.0, 'f', 2)});
    EXPECT_EQ(soma, 259 + 259 + 134); // 9,99 x 13,45 % = 1,343655
    EXPECT_TRUE(v.infCpl.startsWith(QStringLiteral("Trib aprox R$ 2,92 Federal e R$ 3,6 Estadual ")))
        << v.infCpl.toStdString();
    expectValid(v.xml, QStringLiteral("0.08"));
}

TEST(FiscalText, KeepsWhatTheLayoutsAllow)
{
    // A max of 0 means no length limit. Pipes, tabs, line breaks and no-break spaces count as
    // spaces; runs of them collapse and the ends are trimmed, so a text of separators alone
    // becomes empty. Other control characters, emoji and soft hyphens vanish, a letter plus
    // combining accent is composed, and typographic quotes, dashes and ellipses turn into ASCII.
    // Markup characters stay as they are, since escaping is not done at this step. Cutting "ABCD
    // EFGH" at 5 leaves a trailing space, which is trimmed too.
    const struct {
        QString in;
        int max;
        QString out;
    } cases[] = {
        {QStringLiteral("ARROZ | TIPO 1"), 0, QStringLiteral("ARROZ TIPO 1")},
        {QStringLiteral("|FEIJAO|"), 0, QStringLiteral("FEIJAO")},
        {QStringLiteral("  PÃO   DE  AÇÚCAR  "), 0, QStringLiteral("PÃO DE AÇÚCAR")},
        {QStringLiteral("CAFÉ\tPILÃO\r\n500g\x01\x7f"), 0, QStringLiteral("CAFÉ PILÃO 500g")},
        {QStringLiteral("Cafe\u0301 com leite\u00a0integral"), 0, QStringLiteral("Café com leite integral")},
        {QStringLiteral("SUCO \u201cUVA\u201d \u2013 1L\u2026"), 0, QStringLiteral("SUCO \"UVA\" - 1L...")},
        {QStringLiteral("MA\u00c7\u00c3 \U0001F34E GALA\u00ad"), 0, QStringLiteral("MAÇÃ GALA")},
        {QStringLiteral("Ótica & Cia <Ltda>"), 0, QStringLiteral("Ótica & Cia <Ltda>")},
        {QStringLiteral("ABCD EFGH"), 5, QStringLiteral("ABCD")},
        {QStringLiteral(" | \n "), 0, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fiscalText(c.in, c.max), c.out) << c.in.toStdString();
}

TEST(CfeVenda, FreeTextsAreCleanedAndAccentsKeptWhenAsked)
{
    CfeEmitente e = emitente();
    // With accent removal off, the cleaning has to work by itself: separators go but the Ã must
    // survive into xProd.
    e.removerAcentos = false;
    CfeItem i = item(1, 1);
    i.nome = QStringLiteral("  FEIJÃO |  PRETO\t1KG ");
    i.ref = QStringLiteral("U|N");
    CfeVendaInput in = dinheiro({i});
    in.fonteIbpt = QStringLiteral("IBPT | 24.1.A\n");
    const CfeVenda v = gerarVenda(e, in);
    EXPECT_FALSE(v.xml.contains(QLatin1Char('|'))) << v.xml.toStdString();
    EXPECT_EQ(all(v.xml, QStringLiteral("xProd")), QStringList{QStringLiteral("FEIJÃO PRETO 1KG")});
    EXPECT_EQ(all(v.xml, QStringLiteral("uCom")), QStringList{QStringLiteral("U N")});
    EXPECT_TRUE(all(v.xml, QStringLiteral("infCpl")).value(0).endsWith(QStringLiteral("Fonte: IBPT IBPT 24.1.A")));
    expectValid(v.xml, QStringLiteral("0.08"));
}

TEST(CfeVenda, SalesThatCannotMakeAValidDocumentAreRefused)
{
    CfeVendaInput in = dinheiro({item(1, 1)});
    // 999 is the highest operator number accepted. 1000 is refused, and the message must state the
    // limit so that the user knows what to correct.
    in.operador = 999;
    EXPECT_NO_THROW(gerarVenda(emitente(), in));
    in.operador = 1000;
    try {
        gerarVenda(emitente(), in);
        FAIL();
    } catch (const CfeError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("999"))) << e.what();
    }
    // Back to a valid operator, so that the refusal that follows can only come from the document,
    // whose five digits fit neither a CPF nor a CNPJ. A sale without items is refused as well.
    in.operador = 1;
    in.documento = QStringLiteral("12345");
    EXPECT_THROW(gerarVenda(emitente(), in), CfeError);
    EXPECT_THROW(gerarVenda(emitente(), dinheiro({})), CfeError);
}

// The CF-e layout takes digits only in every CNPJ: a CNPJ with letters is refused
// with a message naming it, whoever it belongs to; numeric ones go through.
TEST(CfeVenda, CnpjWithLettersIsRefused)
{
    // Punctuation and letter case in the input do not matter: the message shows the number in
    // upper case with the usual mask, so a1b2c3d4e5f668 is reported as A1.B2C.3D4/E5F6-68. Each
    // refused case has letters in just one of the three numbers, which proves that the message
    // names the right owner.
    const struct {
        const char* what;
        QString emitter, softwareHouse, consumer;
        QString message; // empty: accepted
    } cases[] = {
        {"all numeric", "08.723.218/0001-86", "16716114000172", "11.222.333/0001-81", {}},
        {"consumer CPF", "08723218000186", "16716114000172", "123.456.789-09", {}},
        {"emitter", "12ABC34501DE35", "16716114000172", "",
         "O CF-e não aceita CNPJ com letras (CNPJ do emitente: 12.ABC.345/01DE-35): use a NFC-e."},
        {"software house", "08723218000186", "a1b2c3d4e5f668", "",
         "O CF-e não aceita CNPJ com letras (CNPJ da software house: A1.B2C.3D4/E5F6-68): use a NFC-e."},
        {"consumer", "08723218000186", "16716114000172", "12.abc.345/01de-35",
         "O CF-e não aceita CNPJ com letras (CNPJ do consumidor: 12.ABC.345/01DE-35): use a NFC-e."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfeEmitente e = emitente();
        e.cnpj = c.emitter;
        e.swhCnpj = c.softwareHouse;
        CfeVendaInput in = dinheiro({item(1, 1)});
        in.documento = c.consumer;
        if (c.message.isEmpty()) {
            // The standalone check and gerarVenda must agree, so that a caller can test the
            // numbers before building a sale.
            EXPECT_NO_THROW(recusaCnpjComLetras(e, in.documento));
            EXPECT_NO_THROW(gerarVenda(e, in));
            continue;
        }
        try {
            gerarVenda(e, in);
            ADD_FAILURE() << "accepted";
        } catch (const CfeError& err) {
            EXPECT_EQ(err.text(), c.message);
        }
        EXPECT_THROW(recusaCnpjComLetras(e, in.documento), CfeError);
    }
}

TEST(CfeVenda, AccentsAreRemovedOnlyWhenAsked)
{
    CfeEmitente e = emitente();
    EXPECT_TRUE(gerarVenda(e, dinheiro({item(1, 1)})).xml.contains(QStringLiteral("Cafe Pilao 500g")));
    e.removerAcentos = false;
    EXPECT_TRUE(gerarVenda(e, dinheiro({item(1, 1)})).xml.contains(QStringLiteral("Café Pilão 500g")));
}

TEST(CfeVenda, CancellationRequestValidates)
{
    // The 44-digit key is passed bare, and gerarCancelamento adds the CFe prefix in the chCanc
    // attribute.
    const QString chave = QStringLiteral("35150708723218000186599000040190000215133408");
    const QString xml = gerarCancelamento(emitente(), chave, QStringLiteral("007"));
    EXPECT_TRUE(xml.contains(QStringLiteral("chCanc=\"CFe%1\"").arg(chave)));
    for (const char* v : {"0.07", "0.08"})
        EXPECT_EQ(validateCfeXml(xml.toUtf8(), CfeSchemaKind::Cancelamento, QString::fromLatin1(v)), QString()) << v;
    // The register number is not padded: "007" validates but "7" yields a schema error, so callers
    // must pass all three digits.
    EXPECT_NE(validateCfeXml(gerarCancelamento(emitente(), chave, QStringLiteral("7")).toUtf8(),
                             CfeSchemaKind::Cancelamento, QStringLiteral("0.08")),
              QString());
}

class CfeItens : public test::DbFixture {};

// Product 42 is entered before 41 to show that the order comes from the sale and not from the
// product id. The second sale also contains product 41, so a missing filter on the sale code would
// return three items.
TEST_F(CfeItens, ItemsOfTheSaleInEntryOrder)
{
    dm->exec(
        "INSERT INTO produtos (pro_id, pro_nome, pro_ncm, pro_cfop, pro_csosn, pro_ref, imp_federal, imp_estadual, "
        "pro_cod_empresa) VALUES (41, 'ARROZ', '10063021', 5102, 500, 'KG', 7.85, 18, 1), "
        "(42, 'FEIJAO', '07133319', 5405, 101, 'UN', 0, 0, 1)");
    dm->exec("INSERT INTO pedidos (ped_id, ped_codigo) VALUES (88, '24050214300005'), (89, '24050214300105')");
    dm->exec(
        "INSERT INTO itens (iten_pedido, iten_produto, iten_qtd_float, iten_preco, iten_desconto) VALUES "
        "('24050214300005', 42, 2, 8.5, 0.5), ('24050214300005', 41, 1.25, 6, 0), ('24050214300105', 41, 9, 9, 0)");
    const QList<CfeItem> itens = itensDaVenda(*dm, QStringLiteral("24050214300005"));
    ASSERT_EQ(itens.size(), 2);
    EXPECT_EQ(itens[0].proId, 42);
    EXPECT_EQ(itens[0].csosn, 101);
    EXPECT_DOUBLE_EQ(itens[0].desconto, 0.5);
    EXPECT_EQ(itens[1].nome, QStringLiteral("ARROZ"));
    EXPECT_EQ(itens[1].ncm, QStringLiteral("10063021"));
    EXPECT_EQ(itens[1].cfop, 5102);
    EXPECT_EQ(itens[1].ref, QStringLiteral("KG"));
    EXPECT_DOUBLE_EQ(itens[1].qtd, 1.25);
    EXPECT_DOUBLE_EQ(itens[1].impFederal, 7.85);
    // The items refer to the sale by its code, while pedId holds the numeric ped_id found through
    // it.
    EXPECT_EQ(itens[1].pedId, 88);
    // The code is compared as a plain value, so a string with quotes and SQL in it matches no
    // sale.
    EXPECT_TRUE(itensDaVenda(*dm, QStringLiteral("' OR 1=1 -- ")).isEmpty());
}

} // namespace
