/*
 * Turns a stored NFC-e into the data for its printed DANFE. A single forward pass over the XML
 * copies the needed elements into a flat Danfe, with amounts, quantities and timestamps already
 * formatted as display text; gaps are then filled from the stored record or with defaults. A
 * second step lays that structure out as two report data sets, one holding a single row for the
 * note and one holding a row per item. The entry point at the end runs load, parse, template and
 * bind in that order, and a document that can't be used stops the chain with an NfceError.
 */
#include "fiscal/nfce/nfce_danfe.h"

#include "fiscal/cfe_extrato.h"
#include "platform/cpf_cnpj.h"
#include "platform/paths.h"

#include <QDir>
#include <QXmlStreamReader>

namespace mercalo::nfce {

namespace {

// Maps a payment code to its printed label. Code "17" gives "PIX", while an empty code or one
// absent from the table, such as "20", gives "Outros".
QString paymentName(const QString& tPag, const QString& xPag)
{
    static const QMap<QString, QString> m = {{"01", "Dinheiro"},
                                             {"02", "Cheque"},
                                             {"03", "Cartão de Crédito"},
                                             {"04", "Cartão de Débito"},
                                             {"05", "Crédito Loja"},
                                             {"10", "Vale Alimentação"},
                                             {"11", "Vale Refeição"},
                                             {"12", "Vale Presente"},
                                             {"13", "Vale Combustível"},
                                             {"15", "Boleto Bancário"},
                                             {"16", "Depósito Bancário"},
                                             {"17", "PIX"},
                                             {"18", "Transferência bancária, Carteira Digital"},
                                             {"19", "Programa de fidelidade"},
                                             {"90", "Sem pagamento"}};
    // Code 99 is resolved before the table because its label comes from the document's own xPag
    // text, with "Outros" standing in when that text is empty.
    if (tPag == QLatin1String("99"))
        return xPag.isEmpty() ? QStringLiteral("Outros") : xPag;
    return m.value(tPag, QStringLiteral("Outros"));
}

QString money(const QString& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? print::formatValue(d, QStringLiteral(",0.00")) : v;
}

// Works like money() but with a pattern of up to four optional decimals, so whole quantities need
// no padding zeros.
QString quantity(const QString& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? print::formatValue(d, QStringLiteral("0.####")) : v;
}

QString isoToBr(const QString& iso)
{
    // The first 19 characters cover the date and the time down to seconds. Cutting there drops a
    // trailing UTC offset, so the printed time is the one written in the document and is not
    // converted to the local zone. Text that doesn't parse is returned as it came.
    const QDateTime dt = QDateTime::fromString(iso.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : iso;
}

} // namespace

// Streams the XML while keeping the names of the open elements in path, so that each value is
// matched by its name together with its parent. Throws NfceError on a DTD, an unresolved entity,
// malformed XML, a missing NFe element or an access key of the wrong length.
Danfe danfeFromDocument(const StoredDocument& doc)
{
    Danfe d;
    QXmlStreamReader r(doc.xml);
    QStringList path;
    DanfeItem item;
    QString tPag, xPag;
    // Set by an NFe element at any depth, so both a bare NFe and one wrapped in an outer element
    // are accepted.
    bool sawNFe = false;
    while (!r.atEnd()) {
        r.readNext();
        // Built-in entities such as &amp; are delivered as ordinary characters and don't trigger
        // this; a DTD or an entity the reader can't resolve ends the parse at once.
        if (r.isDTD() || r.isEntityReference())
            throw NfceError(QStringLiteral("XML da NFC-e com DTD ou entidades não é aceito."));
        if (r.isStartElement()) {
            const QString n = r.name().toString();
            path << n;
            if (n == QLatin1String("NFe"))
                sawNFe = true;
            // The Id attribute carries a three-character prefix before the key, so an Id of 47
            // characters leaves the 44 that are checked after the loop.
            if (n == QLatin1String("infNFe"))
                d.accessKey = r.attributes().value(QStringLiteral("Id")).toString().mid(3);
            // Starting from a blank item keeps an element missing from this det from inheriting
            // the previous item's value.
            if (n == QLatin1String("det"))
                item = DanfeItem();
            // These containers must stay open so that their children are visited by later
            // iterations; their path entries are popped at the end tag. Anything inside Signature
            // is passed over in the same way.
            if (path.contains(QStringLiteral("Signature")) || n == QLatin1String("det") || n == QLatin1String("prod")
                || n == QLatin1String("detPag"))
                continue;
            // The name alone is ambiguous: vProd is a line total under prod but the sum of the
            // items under ICMSTot, and CNPJ occurs under both emit and dest. The root element has
            // no parent and gets an empty string.
            const QString parent = path.size() >= 2 ? path.at(path.size() - 2) : QString();
            // Reading the text moves the reader past the element's end tag, so this may run only
            // in the branch that matched, and once per element.
            auto text = [&] { return r.readElementText(QXmlStreamReader::SkipChildElements).trimmed(); };
            // Assumes a match; the final else resets it for elements that no branch handles.
            bool consumed = true;
            // Some branches rely on document order. The street assigns emitAddress and the later
            // parts append to it, giving for example "Rua A, 10 - Centro - Recife/PE". Likewise
            // vPag builds the payment entry from the tPag and xPag read before it.
            if (parent == QLatin1String("ide") && n == QLatin1String("nNF"))
                d.number = text();
            else if (parent == QLatin1String("ide") && n == QLatin1String("serie"))
                d.series = text();
            else if (parent == QLatin1String("ide") && n == QLatin1String("dhEmi"))
                d.issued = isoToBr(text());
            else if (parent == QLatin1String("ide") && n == QLatin1String("tpEmis"))
                d.contingency = text() == QLatin1String("9");
            else if (parent == QLatin1String("ide") && n == QLatin1String("tpAmb"))
                d.homologation = text() == QLatin1String("2");
            else if (parent == QLatin1String("emit") && n == QLatin1String("CNPJ"))
                d.emitCnpj = formataDocumento(text());
            else if (parent == QLatin1String("emit") && n == QLatin1String("xNome"))
                d.emitName = text();
            else if (parent == QLatin1String("emit") && n == QLatin1String("IE"))
                d.emitIe = text();
            else if (parent == QLatin1String("enderEmit") && n == QLatin1String("xLgr"))
                d.emitAddress = text();
            else if (parent == QLatin1String("enderEmit") && n == QLatin1String("nro"))
                d.emitAddress += QStringLiteral(", ") + text();
            else if (parent == QLatin1String("enderEmit") && n == QLatin1String("xBairro"))
                d.emitAddress += QStringLiteral(" - ") + text();
            else if (parent == QLatin1String("enderEmit") && n == QLatin1String("xMun"))
                d.emitAddress += QStringLiteral(" - ") + text();
            else if (parent == QLatin1String("enderEmit") && n == QLatin1String("UF"))
                d.emitAddress += QStringLiteral("/") + text();
            else if (parent == QLatin1String("dest") && (n == QLatin1String("CPF") || n == QLatin1String("CNPJ")))
                d.consumerDoc = QStringLiteral("%1: %2").arg(n, formataDocumento(text()));
            else if (parent == QLatin1String("prod") && n == QLatin1String("cProd"))
                item.code = text();
            else if (parent == QLatin1String("prod") && n == QLatin1String("xProd"))
                item.description = text();
            else if (parent == QLatin1String("prod") && n == QLatin1String("qCom"))
                item.quantity = quantity(text());
            else if (parent == QLatin1String("prod") && n == QLatin1String("uCom"))
                item.unit = text();
            else if (parent == QLatin1String("prod") && n == QLatin1String("vUnCom"))
                item.unitPrice = money(text());
            else if (parent == QLatin1String("prod") && n == QLatin1String("vProd"))
                item.total = money(text());
            else if (parent == QLatin1String("ICMSTot") && n == QLatin1String("vProd"))
                d.totalItems = money(text());
            else if (parent == QLatin1String("ICMSTot") && n == QLatin1String("vDesc"))
                d.discount = money(text());
            else if (parent == QLatin1String("ICMSTot") && n == QLatin1String("vNF"))
                d.total = money(text());
            else if (parent == QLatin1String("detPag") && n == QLatin1String("tPag"))
                tPag = text();
            else if (parent == QLatin1String("detPag") && n == QLatin1String("xPag"))
                xPag = text();
            else if (parent == QLatin1String("detPag") && n == QLatin1String("vPag"))
                d.payments << paymentName(tPag, xPag) + QLatin1Char('|') + money(text());
            else if (parent == QLatin1String("pag") && n == QLatin1String("vTroco"))
                d.change = money(text());
            else if (path.size() >= 3 && path.at(path.size() - 3) == QLatin1String("IBSCBSTot")
                     && parent == QLatin1String("gIBS") && n == QLatin1String("vIBS"))
                d.ibs = money(text());
            else if (path.size() >= 3 && path.at(path.size() - 3) == QLatin1String("IBSCBSTot")
                     && parent == QLatin1String("gCBS") && n == QLatin1String("vCBS"))
                d.cbs = money(text());
            else if (parent == QLatin1String("infAdic") && n == QLatin1String("infCpl"))
                d.taxText = text();
            else if (parent == QLatin1String("infNFeSupl") && n == QLatin1String("qrCode"))
                d.qrCodeUrl = text();
            else if (parent == QLatin1String("infNFeSupl") && n == QLatin1String("urlChave"))
                d.consumerUrl = text();
            else if (parent == QLatin1String("infProt") && n == QLatin1String("nProt"))
                d.protocol = text();
            else if (parent == QLatin1String("infProt") && n == QLatin1String("dhRecbto"))
                d.authorizedAt = isoToBr(text());
            else
                consumed = false;
            // The end tag was already swallowed by text(), so the end-element branch will not see
            // it and the entry must be popped here. Without this, every later parent lookup would
            // be off by one level.
            if (consumed)
                path.removeLast();
        } else if (r.isEndElement()) {
            const QString n = r.name().toString();
            // An item is stored only once its det closes, when all its fields are in. Clearing the
            // payment fields keeps one payment's description from labelling the next.
            if (n == QLatin1String("det"))
                d.items << item;
            else if (n == QLatin1String("detPag"))
                tPag.clear(), xPag.clear();
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    // Reader errors end the loop without throwing, so they are tested here, before the collected
    // values are used.
    if (r.hasError() || !sawNFe || d.accessKey.size() != 44)
        throw NfceError(QStringLiteral("XML da NFC-e %1 inválido: %2")
                            .arg(doc.number)
                            .arg(r.hasError() ? r.errorString() : QStringLiteral("não é uma NFC-e")));
    if (d.consumerDoc.isEmpty())
        d.consumerDoc = QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    // An absent discount or change prints as a formatted zero, in the same style as the other
    // amounts.
    if (d.discount.isEmpty())
        d.discount = money(QStringLiteral("0"));
    if (d.change.isEmpty())
        d.change = money(QStringLiteral("0"));
    d.itemCount = QString::number(d.items.size());
    // The number and its date are replaced as a pair, so they come from the same source. A
    // protocol found in the XML takes precedence over the stored one.
    if (d.protocol.isEmpty() && !doc.protocol.isEmpty()) {
        d.protocol = doc.protocol;
        d.authorizedAt = doc.authorizedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    if (d.qrCodeUrl.isEmpty())
        d.qrCodeUrl = doc.qrCodeUrl;
    return d;
}

// Fills the data sets "NFCe" and "NFCeItens" from an already formatted Danfe; no amounts are
// calculated here.
void bindDanfe(print::Report& report, const Danfe& d)
{
    QStringList pag, val;
    // Each entry is label and amount joined by "|". Splitting "PIX|25,00" puts "PIX" in one list
    // and "25,00" in the other, at the same position, so the two columns line up when joined by
    // newlines.
    for (const QString& p : d.payments) {
        pag << p.section(QLatin1Char('|'), 0, 0);
        val << p.section(QLatin1Char('|'), 1);
    }
    QString situacao;
    // A contingency note that has since received a protocol falls to the second branch and prints
    // its authorization. With neither contingency nor protocol the text stays empty.
    if (d.contingency && d.protocol.isEmpty())
        situacao = QStringLiteral("EMITIDA EM CONTINGÊNCIA\nPendente de autorização");
    else if (!d.protocol.isEmpty())
        situacao =
            QStringLiteral("Protocolo de autorização: %1\nData de autorização: %2").arg(d.protocol, d.authorizedAt);
    // These names must match the keys set on row below.
    const QStringList cols = {
        "emit_nome",       "emit_cnpj",  "emit_ie",   "emit_endereco", "numero",   "serie",   "emissao", "chave",
        "chave_formatada", "consumidor", "qtd_itens", "total_itens",   "desconto", "total",   "troco",   "pagamentos",
        "valores",         "tributos",   "qrcode",    "url_consulta",  "situacao", "ambiente"};
    QVariantMap row;
    row["emit_nome"] = d.emitName;
    row["emit_cnpj"] = d.emitCnpj;
    row["emit_ie"] = d.emitIe;
    row["emit_endereco"] = d.emitAddress;
    row["numero"] = d.number;
    row["serie"] = d.series;
    row["emissao"] = d.issued;
    row["chave"] = d.accessKey;
    row["chave_formatada"] = fiscal::chaveFormatada(d.accessKey);
    row["consumidor"] = d.consumerDoc;
    row["qtd_itens"] = d.itemCount;
    row["total_itens"] = d.totalItems;
    row["desconto"] = d.discount;
    row["total"] = d.total;
    row["troco"] = d.change;
    row["pagamentos"] = pag.join(QLatin1Char('\n'));
    row["valores"] = val.join(QLatin1Char('\n'));
    // The IBPT estimate stays; the IBS and CBS of the document follow it.
    row["tributos"] =
        d.ibs.isEmpty() ? d.taxText : d.taxText + QStringLiteral("\nIBS R$ %1  CBS R$ %2").arg(d.ibs, d.cbs);
    row["qrcode"] = d.qrCodeUrl;
    row["url_consulta"] = d.consumerUrl;
    row["situacao"] = situacao;
    // Empty unless tpAmb was 2, so the notice appears only on homologation notes.
    row["ambiente"] =
        d.homologation ? QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL") : QString();
    report.setDataSet(QStringLiteral("NFCe"), print::ReportData::fromRows(cols, {row}));

    QList<QVariantMap> items;
    int n = 0;
    for (const DanfeItem& i : d.items) {
        QVariantMap m;
        // Numbers follow the order in the document, padded to three digits: the first item prints
        // as "001".
        m["nItem"] = QStringLiteral("%1").arg(++n, 3, 10, QLatin1Char('0'));
        m["codigo"] = i.code;
        m["descricao"] = i.description;
        m["qtd"] = i.quantity;
        m["un"] = i.unit;
        m["valor_unit"] = i.unitPrice;
        m["valor_total"] = i.total;
        items << m;
    }
    report.setDataSet(
        QStringLiteral("NFCeItens"),
        print::ReportData::fromRows({"nItem", "codigo", "descricao", "qtd", "un", "valor_unit", "valor_total"}, items));
}

// The document is parsed before the report is touched, so an NfceError leaves the caller's report
// as it was.
void prepareDanfe(Dm& dm, print::Report& report, int documentId, const QString& dir)
{
    const StoredDocument doc = loadDocument(dm, documentId);
    const Danfe d = danfeFromDocument(doc);
    report.loadFromFile(reportTemplate(kDanfeNfceTemplate, dir));
    bindDanfe(report, d);
}

} // namespace mercalo::nfce
