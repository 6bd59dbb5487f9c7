// The NFC-e 4.00 <NFe> of a closed sale.
#include "fiscal/cfe_venda.h"
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_ibscbs.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include "data/dm.h"
#include "data/money.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamWriter>

namespace mercalo::nfce {

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
// Fixed texts the authority requires in homologation (first item, consumer name).
const QString kHomologacao = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
const QString kHomologacaoDest = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

QString dec(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Texts as the layout accepts them (accents stay), cut to `max`.
QString text(const QString& s, int max)
{
    return fiscalText(s, max);
}

QString withOffset(const QDateTime& dt)
{
    const int off = dt.offsetFromUtc();
    const int a = std::abs(off) / 60;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(a / 60, 2, 10, QLatin1Char('0'))
                 .arg(a % 60, 2, 10, QLatin1Char('0'));
}

bool validGtin(const QString& code)
{
    const qsizetype n = code.size();
    if ((n != 8 && n != 12 && n != 13 && n != 14) || onlyDigits(code) != code)
        return false;
    // Internal codes (prefix 2) are not GTINs.
    if (n == 13 && code.startsWith(QLatin1Char('2')))
        return false;
    int sum = 0;
    for (qsizetype i = 0; i < n - 1; ++i)
        sum += code.at(n - 2 - i).digitValue() * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10 == code.at(n - 1).digitValue();
}

struct Item {
    int proId = 0;
    QString name, barcode, ncm, unit;
    int cfop = 0;
    int csosn = 0;
    double aliquota = 0;
    double qtd = 0, preco = 0, descontoUnit = 0;
    double impFederal = 0, impEstadual = 0;
    QString cstIbsCbs, cClassTrib; // empty: the company's default
};

// The IBS/CBS codes whose gIBSCBS group this builder writes: full taxation, and
// exemption / immunity, which carry the codes alone.
bool writesIbsCbsGroup(const QString& cst)
{
    return cst == QLatin1String("000");
}
bool ibsCbsCstSupported(const QString& cst)
{
    return writesIbsCbsGroup(cst) || cst == QLatin1String("400") || cst == QLatin1String("410");
}

struct Payment {
    QString tPag;
    QString xPag;
    double value = 0;
    QString cAut; // a PIX confirmed by the provider: its end-to-end id
};

QString tPagOf(int forma)
{
    switch (forma) {
    case 1:
        return QStringLiteral("01");
    case 2:
        return QStringLiteral("05");
    case 3:
        return QStringLiteral("03");
    case 4:
        return QStringLiteral("04");
    case 5:
        return QStringLiteral("02");
    case 7:
        return QStringLiteral("17");
    default:
        return QStringLiteral("99");
    }
}

} // namespace

BuiltDocument buildNfce(Dm& dm, const NfceSettings& s, const BuildInput& in)
{
    const QSqlRecord emp =
        dm.first(QStringLiteral("SELECT emp_nome, emp_endereco, emp_fone, emp_bairro, emp_cidade, "
                                "emp_cep, emp_uf, emp_cnpj, fonteIPBT FROM empresa WHERE emp_id = :id"),
                 {{QStringLiteral("id"), in.company}});
    if (emp.isEmpty())
        throw NfceError(QStringLiteral("Empresa %1 não encontrada.").arg(in.company));
    const QString cnpj = normalizaDocumento(emp.value(QStringLiteral("emp_cnpj")).toString());
    if (!ValidaCGC(cnpj) || cnpj.size() != 14)
        throw NfceError(QStringLiteral("CNPJ da empresa inválido para a NFC-e."));
    const QString ie = onlyDigits(s.ie);
    if (ie.size() < 2 || ie.size() > 14)
        throw NfceError(QStringLiteral("Informe a inscrição estadual nas configurações da NFC-e."));
    const QString cMun = onlyDigits(s.cMunFG);
    if (cMun.size() != 7)
        throw NfceError(QStringLiteral("Informe o código do município (IBGE, 7 dígitos) nas configurações da NFC-e."));
    const int cUF = ufCode(s.uf);
    if (cUF == 0)
        throw NfceError(QStringLiteral("UF da NFC-e inválida: %1.").arg(s.uf));
    // The company's regime; a company without one keeps the workstation's older setting.
    const int crt = companyCrt(dm, in.company, s.crt);
    if (crt < 1 || crt > 4)
        throw NfceError(QStringLiteral("Regime tributário (CRT) inválido para a NFC-e."));
    const QDate day = in.issued.date();
    const bool ibsCbs = carriesIbsCbs(crt, day);
    const bool pisCofins = carriesPisCofins(day);
    IbsCbsRates rates;
    CompanyTaxCodes defaults;
    if (ibsCbs) {
        const std::optional<IbsCbsRates> r = ibsCbsRatesOn(dm, day);
        if (!r)
            throw NfceError(
                QStringLiteral("Nenhuma alíquota de IBS/CBS vigente em %1: informe-a nas configurações da NFC-e.")
                    .arg(day.toString(QStringLiteral("dd/MM/yyyy"))));
        rates = *r;
        // Normal regime pays CBS at the reference rate; the Simples Nacional regimes
        // pay it inside their monthly DAS, so an unset rate does not stop their sales.
        if (!rates.cbs && crt == 3)
            throw NfceError(QStringLiteral("Alíquota da CBS vigente em %1 não informada: informe-a nas alíquotas de "
                                           "IBS/CBS das configurações da NFC-e.")
                                .arg(day.toString(QStringLiteral("dd/MM/yyyy"))));
        defaults = companyTaxCodes(dm, in.company);
    }

    const QSqlRecord ped =
        dm.first(QStringLiteral("SELECT ped_fechado, ped_forma_pag, ped_dinheiro_entregue, ped_debito, "
                                "ped_credito, ped_crediario, ped_pix, ped_troco, ped_pix_e2eid, forma_nome "
                                "FROM pedidos LEFT JOIN forma ON forma_id = ped_forma_pag "
                                "WHERE ped_codigo = :codigo"),
                 {{QStringLiteral("codigo"), in.saleCode}});
    if (ped.isEmpty())
        throw NfceError(QStringLiteral("Venda %1 não encontrada.").arg(in.saleCode));
    if (ped.value(QStringLiteral("ped_fechado")).toString() != QStringLiteral("SIM"))
        throw NfceError(QStringLiteral("A venda %1 não está fechada.").arg(in.saleCode));

    QList<Item> items;
    {
        QSqlQuery q = dm.exec(
            QStringLiteral("SELECT pro_id, pro_nome, pro_barra, pro_ncm, pro_ref, pro_cfop, pro_csosn, "
                           "pro_aliquota, iten_qtd_float, iten_preco, iten_desconto, imp_federal, imp_estadual, "
                           "pro_cst_ibscbs, pro_cclasstrib "
                           "FROM itens JOIN produtos ON pro_id = iten_produto "
                           "WHERE iten_pedido = :codigo ORDER BY iten_id"),
            {{QStringLiteral("codigo"), in.saleCode}});
        while (q.next()) {
            Item it;
            it.proId = q.value(0).toInt();
            it.name = q.value(1).toString();
            it.barcode = q.value(2).toString().trimmed();
            it.ncm = onlyDigits(q.value(3).toString());
            it.unit = q.value(4).toString();
            it.cfop = q.value(5).toInt();
            it.csosn = q.value(6).toInt();
            it.aliquota = q.value(7).toDouble();
            it.qtd = q.value(8).toDouble();
            it.preco = q.value(9).toDouble();
            it.descontoUnit = q.value(10).toDouble();
            it.impFederal = q.value(11).toDouble();
            it.impEstadual = q.value(12).toDouble();
            it.cstIbsCbs = q.value(13).toString().trimmed();
            it.cClassTrib = q.value(14).toString().trimmed();
            items << it;
        }
    }
    if (items.isEmpty())
        throw NfceError(QStringLiteral("A venda %1 não tem itens para a NFC-e.").arg(in.saleCode));
    if (items.size() > 990)
        throw NfceError(QStringLiteral("A NFC-e aceita no máximo 990 itens."));
    for (const Item& it : items) {
        if (it.ncm.size() != 8)
            throw NfceError(
                QStringLiteral("Produto %1 (%2) sem NCM válido (8 dígitos) para a NFC-e.").arg(it.proId).arg(it.name));
        if (it.cfop < 5000 || it.cfop > 5999)
            throw NfceError(QStringLiteral("Produto %1 (%2) sem CFOP de saída interna (5xxx) para a NFC-e.")
                                .arg(it.proId)
                                .arg(it.name));
        if (!(it.qtd > 0) || it.preco < 0 || it.descontoUnit < 0)
            throw NfceError(QStringLiteral("Produto %1 (%2) com quantidade ou valor inválido para a NFC-e.")
                                .arg(it.proId)
                                .arg(it.name));
    }
    if (ibsCbs) {
        for (Item& it : items) {
            // The product's own codes win; the company's default covers the rest.
            if (it.cstIbsCbs.isEmpty())
                it.cstIbsCbs = defaults.cst;
            if (it.cClassTrib.isEmpty())
                it.cClassTrib = defaults.cClassTrib;
            if (it.cstIbsCbs.isEmpty() || it.cClassTrib.isEmpty())
                throw NfceError(
                    QStringLiteral("Produto %1 (%2) sem CST e classificação tributária do IBS/CBS: informe-os "
                                   "no produto ou o padrão da empresa.")
                        .arg(it.proId)
                        .arg(it.name));
            if (!checkIbsCbsCst(it.cstIbsCbs).isEmpty() || !checkClassTrib(it.cClassTrib).isEmpty())
                throw NfceError(
                    QStringLiteral("Produto %1 (%2) com CST (%3) ou classificação tributária (%4) do IBS/CBS "
                                   "inválidos.")
                        .arg(it.proId)
                        .arg(it.name, it.cstIbsCbs, it.cClassTrib));
            if (!ibsCbsCstSupported(it.cstIbsCbs))
                throw NfceError(QStringLiteral("CST %1 do IBS/CBS do produto %2 (%3) não suportado na NFC-e.")
                                    .arg(it.cstIbsCbs)
                                    .arg(it.proId)
                                    .arg(it.name));
        }
    }

    const QString consumer = normalizaDocumento(in.consumerDocument);
    // A CNPJ may carry letters; a CPF never does.
    if (!consumer.isEmpty() && consumer.size() != 14 && (consumer.size() != 11 || documentoComLetras(consumer)))
        throw NfceError(QStringLiteral("CPF/CNPJ do consumidor inválido para a NFC-e: %1").arg(in.consumerDocument));

    const bool homolog = s.environment == Environment::Homologation;
    KeyParts kp;
    kp.cUF = cUF;
    kp.issued = in.issued.date();
    kp.cnpj = cnpj;
    kp.series = in.series;
    kp.number = in.number;
    kp.emission = in.emission;
    kp.cNF = in.cNF;
    BuiltDocument out;
    out.accessKey = accessKey(kp);

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(false);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("NFe"));
    w.writeDefaultNamespace(kNs);
    w.writeStartElement(QStringLiteral("infNFe"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("4.00"));
    w.writeAttribute(QStringLiteral("Id"), QStringLiteral("NFe") + out.accessKey);

    auto el = [&](const char* name, const QString& value) { w.writeTextElement(QString::fromLatin1(name), value); };

    w.writeStartElement(QStringLiteral("ide"));
    el("cUF", QString::number(cUF));
    el("cNF", QStringLiteral("%1").arg(in.cNF, 8, 10, QLatin1Char('0')));
    el("natOp", QStringLiteral("VENDA"));
    el("mod", QStringLiteral("65"));
    el("serie", QString::number(in.series));
    el("nNF", QString::number(in.number));
    el("dhEmi", withOffset(in.issued));
    el("tpNF", QStringLiteral("1"));
    el("idDest", QStringLiteral("1"));
    el("cMunFG", cMun);
    el("tpImp", QStringLiteral("4"));
    el("tpEmis", QString::number(static_cast<int>(in.emission)));
    el("cDV", out.accessKey.right(1));
    el("tpAmb", QString::number(static_cast<int>(s.environment)));
    el("finNFe", QStringLiteral("1"));
    el("indFinal", QStringLiteral("1"));
    el("indPres", QStringLiteral("1"));
    el("procEmi", QStringLiteral("0"));
    el("verProc", QStringLiteral("Mercalo 1.0"));
    if (in.emission == Emission::OfflineContingency) {
        el("dhCont", withOffset(in.contingencySince));
        el("xJust", text(in.contingencyReason, 256));
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("emit"));
    el("CNPJ", cnpj);
    el("xNome", text(emp.value(QStringLiteral("emp_nome")).toString(), 60));
    w.writeStartElement(QStringLiteral("enderEmit"));
    auto orDash = [](const QString& v) { return v.size() < 2 ? QStringLiteral("NAO INFORMADO") : v; };
    el("xLgr", orDash(text(emp.value(QStringLiteral("emp_endereco")).toString(), 60)));
    el("nro", s.nro.trimmed().isEmpty() ? QStringLiteral("S/N") : text(s.nro, 60));
    el("xBairro", orDash(text(emp.value(QStringLiteral("emp_bairro")).toString(), 60)));
    el("cMun", cMun);
    el("xMun", orDash(text(emp.value(QStringLiteral("emp_cidade")).toString(), 60)));
    el("UF", s.uf.trimmed().toUpper());
    const QString cep = onlyDigits(emp.value(QStringLiteral("emp_cep")).toString());
    if (cep.size() == 8)
        el("CEP", cep);
    el("cPais", QStringLiteral("1058"));
    el("xPais", QStringLiteral("BRASIL"));
    const QString fone = onlyDigits(emp.value(QStringLiteral("emp_fone")).toString());
    if (fone.size() >= 6 && fone.size() <= 14)
        el("fone", fone);
    w.writeEndElement();
    el("IE", ie);
    el("CRT", QString::number(crt));
    w.writeEndElement();

    if (!consumer.isEmpty()) {
        w.writeStartElement(QStringLiteral("dest"));
        el(consumer.size() == 14 ? "CNPJ" : "CPF", consumer);
        if (homolog)
            el("xNome", kHomologacaoDest);
        el("indIEDest", QStringLiteral("9"));
        w.writeEndElement();
    }

    // Every total is the sum of the item values as written.
    qint64 vProdCents = 0, vDescCents = 0, vBCCents = 0, vICMSCents = 0, totTribCents = 0;
    qint64 ibsBCCents = 0, ibsUfCents = 0, ibsMunCents = 0, cbsCents = 0;
    double federal = 0, estadual = 0;
    auto cents = [](double v) { return static_cast<qint64>(std::llround(v * 100)); };
    auto fromCents = [](qint64 c) {
        return QStringLiteral("%1%2.%3")
            .arg(c < 0 ? "-" : "")
            .arg(std::abs(c) / 100)
            .arg(std::abs(c) % 100, 2, 10, QLatin1Char('0'));
    };
    int nItem = 0;
    for (const Item& it : items) {
        ++nItem;
        // The sale's own line figures, rounded once: the document adds up to what the customer pays.
        const money::LineMoney linha = money::lineMoney(it.qtd, it.preco, it.descontoUnit);
        const double vProd = linha.bruto;
        const double vDesc = linha.desconto;
        const double net = linha.liquido;
        if (net < 0 || vDesc < 0)
            throw NfceError(
                QStringLiteral("Desconto maior que o valor do produto %1 (%2).").arg(it.proId).arg(it.name));
        const fiscal::TributoAproximado trib = fiscal::tributoAproximado(linha.bruto, it.impFederal, it.impEstadual);
        const double itemTrib = trib.total();
        federal += trib.federal;
        estadual += trib.estadual;
        totTribCents += cents(itemTrib);
        vProdCents += cents(vProd);
        vDescCents += cents(vDesc);

        w.writeStartElement(QStringLiteral("det"));
        w.writeAttribute(QStringLiteral("nItem"), QString::number(nItem));
        w.writeStartElement(QStringLiteral("prod"));
        el("cProd", QString::number(it.proId));
        const QString gtin = validGtin(it.barcode) ? it.barcode : QStringLiteral("SEM GTIN");
        el("cEAN", gtin);
        el("xProd", homolog && nItem == 1 ? kHomologacao : text(it.name, 120));
        el("NCM", it.ncm);
        el("CFOP", QString::number(it.cfop));
        const QString unit = text(it.unit, 6).isEmpty() ? QStringLiteral("UN") : text(it.unit, 6);
        el("uCom", unit);
        el("qCom", dec(it.qtd, 4));
        el("vUnCom", dec(it.preco, 10));
        el("vProd", dec(vProd, 2));
        el("cEANTrib", gtin);
        el("uTrib", unit);
        el("qTrib", dec(it.qtd, 4));
        el("vUnTrib", dec(it.preco, 10));
        if (vDesc > 0)
            el("vDesc", dec(vDesc, 2));
        el("indTot", QStringLiteral("1"));
        w.writeEndElement(); // prod

        w.writeStartElement(QStringLiteral("imposto"));
        el("vTotTrib", dec(itemTrib, 2));
        w.writeStartElement(QStringLiteral("ICMS"));
        double itemIcms = 0;
        if (crt == 3) {
            // The product keeps its ICMS CST in the same column (0 = taxed in full).
            const int cst = it.csosn;
            if (cst == 0) {
                const double vBC = money::roundAbnt(net, 2);
                const double vICMS = money::roundAbnt(vBC * it.aliquota / 100, 2);
                vBCCents += cents(vBC);
                vICMSCents += cents(vICMS);
                itemIcms = vICMS;
                w.writeStartElement(QStringLiteral("ICMS00"));
                el("orig", QStringLiteral("0"));
                el("CST", QStringLiteral("00"));
                el("modBC", QStringLiteral("3"));
                el("vBC", dec(vBC, 2));
                el("pICMS", dec(it.aliquota, 4));
                el("vICMS", dec(vICMS, 2));
                w.writeEndElement();
            } else if (cst == 40 || cst == 41 || cst == 50) {
                w.writeStartElement(QStringLiteral("ICMS40"));
                el("orig", QStringLiteral("0"));
                el("CST", QString::number(cst));
                w.writeEndElement();
            } else if (cst == 60) {
                w.writeStartElement(QStringLiteral("ICMS60"));
                el("orig", QStringLiteral("0"));
                el("CST", QStringLiteral("60"));
                w.writeEndElement();
            } else {
                throw NfceError(QStringLiteral("CST de ICMS %1 do produto %2 (%3) não suportado na NFC-e.")
                                    .arg(cst)
                                    .arg(it.proId)
                                    .arg(it.name));
            }
        } else {
            // Simples Nacional: an unmapped CSOSN stays at 102, as in the CF-e.
            int csosn = 102;
            if (it.csosn == 102 || it.csosn == 103 || it.csosn == 300 || it.csosn == 400 || it.csosn == 500
                || it.csosn == 900)
                csosn = it.csosn;
            const char* group = csosn == 500 ? "ICMSSN500" : csosn == 900 ? "ICMSSN900" : "ICMSSN102";
            w.writeStartElement(QString::fromLatin1(group));
            el("orig", QStringLiteral("0"));
            el("CSOSN", QString::number(csosn));
            w.writeEndElement();
        }
        w.writeEndElement(); // ICMS
        if (pisCofins) {
            // CST 49 at zero, as before the reform, for PIS and then COFINS.
            for (const QString& tax : {QStringLiteral("PIS"), QStringLiteral("COFINS")}) {
                w.writeStartElement(tax);
                w.writeStartElement(tax + QStringLiteral("Outr"));
                el("CST", QStringLiteral("49"));
                el("vBC", QStringLiteral("0.00"));
                w.writeTextElement(QStringLiteral("p") + tax, QStringLiteral("0.0000"));
                w.writeTextElement(QStringLiteral("v") + tax, QStringLiteral("0.00"));
                w.writeEndElement();
                w.writeEndElement();
            }
        }
        if (ibsCbs) {
            w.writeStartElement(QStringLiteral("IBSCBS"));
            el("CST", it.cstIbsCbs);
            el("cClassTrib", it.cClassTrib);
            if (writesIbsCbsGroup(it.cstIbsCbs)) {
                // Base: the item's value less its discount and the ICMS it carries (PIS/COFINS go at zero).
                const double vBC = money::roundAbnt(net - itemIcms, 2);
                const double pCbs = rates.cbs.value_or(0);
                const double vIbsUf = money::roundAbnt(vBC * rates.ibsUf / 100, 2);
                const double vIbsMun = money::roundAbnt(vBC * rates.ibsMun / 100, 2);
                const double vCbs = money::roundAbnt(vBC * pCbs / 100, 2);
                ibsBCCents += cents(vBC);
                ibsUfCents += cents(vIbsUf);
                ibsMunCents += cents(vIbsMun);
                cbsCents += cents(vCbs);
                w.writeStartElement(QStringLiteral("gIBSCBS"));
                el("vBC", dec(vBC, 2));
                w.writeStartElement(QStringLiteral("gIBSUF"));
                el("pIBSUF", dec(rates.ibsUf, 4));
                el("vIBSUF", dec(vIbsUf, 2));
                w.writeEndElement();
                w.writeStartElement(QStringLiteral("gIBSMun"));
                el("pIBSMun", dec(rates.ibsMun, 4));
                el("vIBSMun", dec(vIbsMun, 2));
                w.writeEndElement();
                el("vIBS", fromCents(cents(vIbsUf) + cents(vIbsMun)));
                w.writeStartElement(QStringLiteral("gCBS"));
                el("pCBS", dec(pCbs, 4));
                el("vCBS", dec(vCbs, 2));
                w.writeEndElement();
                w.writeEndElement(); // gIBSCBS
            }
            w.writeEndElement(); // IBSCBS
        }
        w.writeEndElement(); // imposto
        w.writeEndElement(); // det
    }

    const qint64 vNFCents = vProdCents - vDescCents;
    out.total = vNFCents / 100.0;
    w.writeStartElement(QStringLiteral("total"));
    w.writeStartElement(QStringLiteral("ICMSTot"));
    const QString zero = QStringLiteral("0.00");
    el("vBC", fromCents(vBCCents));
    el("vICMS", fromCents(vICMSCents));
    el("vICMSDeson", zero);
    el("vFCP", zero);
    el("vBCST", zero);
    el("vST", zero);
    el("vFCPST", zero);
    el("vFCPSTRet", zero);
    el("vProd", fromCents(vProdCents));
    el("vFrete", zero);
    el("vSeg", zero);
    el("vDesc", fromCents(vDescCents));
    el("vII", zero);
    el("vIPI", zero);
    el("vIPIDevol", zero);
    el("vPIS", zero);
    el("vCOFINS", zero);
    el("vOutro", zero);
    el("vNF", fromCents(vNFCents));
    el("vTotTrib", fromCents(totTribCents));
    w.writeEndElement(); // ICMSTot
    if (ibsCbs) {
        // Each total is the sum of the items as written, to the cent.
        w.writeStartElement(QStringLiteral("IBSCBSTot"));
        el("vBCIBSCBS", fromCents(ibsBCCents));
        w.writeStartElement(QStringLiteral("gIBS"));
        w.writeStartElement(QStringLiteral("gIBSUF"));
        el("vDif", zero);
        el("vDevTrib", zero);
        el("vIBSUF", fromCents(ibsUfCents));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("gIBSMun"));
        el("vDif", zero);
        el("vDevTrib", zero);
        el("vIBSMun", fromCents(ibsMunCents));
        w.writeEndElement();
        el("vIBS", fromCents(ibsUfCents + ibsMunCents));
        el("vCredPres", zero);
        el("vCredPresCondSus", zero);
        w.writeEndElement(); // gIBS
        w.writeStartElement(QStringLiteral("gCBS"));
        el("vDif", zero);
        el("vDevTrib", zero);
        el("vCBS", fromCents(cbsCents));
        el("vCredPres", zero);
        el("vCredPresCondSus", zero);
        w.writeEndElement(); // gCBS
        w.writeEndElement(); // IBSCBSTot
        // Required with IBSCBSTot; the taxes add to it after the 2026 test year.
        el("vNFTot", fromCents(vNFCents + (ibsCbsAddToTotal(day) ? ibsUfCents + ibsMunCents + cbsCents : 0)));
        out.ibsUf = ibsUfCents / 100.0;
        out.ibsMun = ibsMunCents / 100.0;
        out.cbs = cbsCents / 100.0;
        out.carriesIbsCbs = true;
    }
    w.writeEndElement(); // total

    w.writeStartElement(QStringLiteral("transp"));
    el("modFrete", QStringLiteral("9"));
    w.writeEndElement();

    // Payments as the closing stored them; cash is what was handed over, the change goes in vTroco.
    QList<Payment> pays;
    auto add = [&](const char* tPag, const QString& column) {
        const double v = money::roundCents(ped.value(column).toDouble());
        if (v > 0)
            pays << Payment{QString::fromLatin1(tPag), QString(), v, QString()};
    };
    add("01", QStringLiteral("ped_dinheiro_entregue"));
    add("03", QStringLiteral("ped_credito"));
    add("04", QStringLiteral("ped_debito"));
    add("05", QStringLiteral("ped_crediario"));
    add("17", QStringLiteral("ped_pix"));
    // A PIX the provider confirmed to the program: integrated, with its end-to-end id.
    const QString e2eid = ped.value(QStringLiteral("ped_pix_e2eid")).toString();
    if (!e2eid.isEmpty() && !pays.isEmpty() && pays.last().tPag == QLatin1String("17"))
        pays.last().cAut = e2eid;
    qint64 troco = cents(ped.value(QStringLiteral("ped_troco")).toDouble());
    if (pays.isEmpty()) {
        const int forma = ped.value(QStringLiteral("ped_forma_pag")).toInt();
        Payment p{tPagOf(forma), QString(), vNFCents / 100.0, QString()};
        if (p.tPag == QLatin1String("99"))
            p.xPag = text(ped.value(QStringLiteral("forma_nome")).toString(), 60);
        if (p.xPag.size() < 2 && p.tPag == QLatin1String("99"))
            p.xPag = QStringLiteral("OUTROS");
        pays << p;
        troco = 0;
    }
    qint64 paid = 0;
    for (const Payment& p : pays)
        paid += cents(p.value);
    if (paid - troco != vNFCents)
        throw NfceError(
            QStringLiteral("Os pagamentos da venda (R$ %1, troco R$ %2) não fecham com o total da NFC-e (R$ %3).")
                .arg(money::formatNumber(paid / 100.0), money::formatNumber(troco / 100.0),
                     money::formatNumber(vNFCents / 100.0)));
    w.writeStartElement(QStringLiteral("pag"));
    for (const Payment& p : pays) {
        w.writeStartElement(QStringLiteral("detPag"));
        el("tPag", p.tPag);
        if (!p.xPag.isEmpty())
            el("xPag", p.xPag);
        el("vPag", dec(p.value, 2));
        if (!p.cAut.isEmpty()) {
            w.writeStartElement(QStringLiteral("card"));
            el("tpIntegra", QStringLiteral("1"));
            el("cAut", p.cAut);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    if (troco > 0)
        el("vTroco", fromCents(troco));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("infAdic"));
    el("infCpl",
       text(fiscal::textoTributosAproximados(federal, estadual, emp.value(QStringLiteral("fonteIPBT")).toString()),
            5000));
    w.writeEndElement();

    if (!normalizaDocumento(s.respCnpj).isEmpty()) {
        w.writeStartElement(QStringLiteral("infRespTec"));
        el("CNPJ", normalizaDocumento(s.respCnpj));
        el("xContato", text(s.respContato, 60));
        el("email", s.respEmail.trimmed());
        el("fone", onlyDigits(s.respFone));
        w.writeEndElement();
    }

    w.writeEndElement(); // infNFe
    w.writeEndElement(); // NFe
    w.writeEndDocument();
    out.xml = xml;
    return out;
}

} // namespace mercalo::nfce
