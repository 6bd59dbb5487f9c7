/*
 * Reads a CF-e XML into an ExtratoCFe and turns that into the data sets a report template prints.
 * lerCFe walks the document once, tracking the path of open elements, and keeps the values as
 * trimmed text. bindExtrato takes the result and does the formatting: amounts, date, payment
 * names, grouped key and QR text. Validation sits in lerCFe, which throws CfeError; the binding
 * step puts defaults in place of several missing values.
 */
#include "fiscal/cfe_extrato.h"

#include "fiscal/cfe_venda.h"

#include <QDate>
#include <QTime>
#include <QXmlStreamReader>

namespace mercalo::fiscal {

namespace {

// Keys are the two-character text of cMP, so "1" would not match "01". bindExtrato prints "Outros"
// for a code that is not in the table.
const QMap<QString, QString>& meios()
{
    static const QMap<QString, QString> m = {
        {"01", "Dinheiro"},         {"02", "Cheque"},           {"03", "Cartão de Crédito"}, {"04", "Cartão de Débito"},
        {"05", "Crédito Loja"},     {"10", "Vale Alimentação"}, {"11", "Vale Refeição"},     {"12", "Vale Presente"},
        {"13", "Vale Combustível"}, {"15", "Boleto"},           {"16", "Depósito"},          {"17", "PIX"},
        {"18", "Carteira Digital"}, {"19", "Cashback"},         {"90", "Sem Pagamento"},     {"99", "Outros"}};
    return m;
}

QString money(const QString& v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v;
    return print::formatValue(d, QStringLiteral(",0.00"));
}

} // namespace

// A last group shorter than four is kept: "1234567890" gives "1234 5678 90". An empty key gives an
// empty string, as for the cancelled key of an ordinary sale.
QString chaveFormatada(const QString& chave)
{
    QStringList g;
    for (qsizetype i = 0; i < chave.size(); i += 4)
        g << chave.mid(i, 4);
    return g.join(QLatin1Char(' '));
}

// Uses the raw XML values, not the formatted ones, so the total keeps its decimal point. A buyer
// without a document leaves two bars side by side, which keeps the signature in the fifth field.
QString qrCodeTexto(const ExtratoCFe& c)
{
    return c.chave + QLatin1Char('|') + c.dEmi + c.hEmi + QLatin1Char('|') + c.vCFe + QLatin1Char('|') + c.destDoc
           + QLatin1Char('|') + c.assinaturaQRCODE;
}

ExtratoCFe lerCFe(const QString& xml)
{
    ExtratoCFe c;
    QXmlStreamReader r(xml);
    QStringList path;
    ExtratoItem item;
    QString cMP;
    bool root = false;
    while (!r.atEnd()) {
        r.readNext();
        // Tested before the token is used, so such a document is refused before later values are
        // read.
        if (r.isDTD() || r.isEntityReference())
            throw CfeError(QStringLiteral("XML do CF-e com DTD ou entidades não é aceito."));
        if (r.isStartElement()) {
            const QString n = r.name().toString();
            // An empty path means this is the root element, the only place where the kind of
            // document is decided.
            if (path.isEmpty()) {
                if (n != QLatin1String("CFe") && n != QLatin1String("CFeCanc"))
                    throw CfeError(QStringLiteral("O XML não é um CF-e: elemento raiz %1.").arg(n));
                c.cancelamento = n == QLatin1String("CFeCanc");
                root = true;
            }
            path << n;
            const QString p = path.join(QLatin1Char('/'));
            // Only an infCFe directly under the root counts. mid(3) drops a three-character
            // prefix, so an Id of 47 characters leaves a key of 44. A missing attribute gives an
            // empty string; only chave is checked for that at the end.
            if (n == QLatin1String("infCFe") && path.size() == 2) {
                c.chave = r.attributes().value(QStringLiteral("Id")).toString().mid(3);
                c.chaveCancelada = r.attributes().value(QStringLiteral("chCanc")).toString().mid(3);
            } else if (n == QLatin1String("det")) {
                // Starts from an empty item, so a field absent from this det does not keep the
                // previous one's value.
                item = ExtratoItem();
                item.nItem = r.attributes().value(QStringLiteral("nItem")).toString();
            } else if (path.size() >= 3 && !p.contains(QStringLiteral("Signature"))) {
                // Leaf values are read by their path.
                const QString parent = path.at(path.size() - 2);
                // readElementText moves the reader to the element's own end tag, so it may be
                // called only once per element. Text inside nested elements is dropped.
                auto text = [&] { return r.readElementText(QXmlStreamReader::SkipChildElements).trimmed(); };
                bool leaf = true;
                if (parent == QLatin1String("ide")) {
                    // Read before the name is compared, so children that are not listed are
                    // consumed too and leaf stays true for them.
                    const QString v = text();
                    if (n == QLatin1String("nCFe"))
                        c.nCFe = v;
                    else if (n == QLatin1String("nserieSAT"))
                        c.nserieSAT = v;
                    else if (n == QLatin1String("dEmi"))
                        c.dEmi = v;
                    else if (n == QLatin1String("hEmi"))
                        c.hEmi = v;
                    else if (n == QLatin1String("tpAmb"))
                        c.tpAmb = v;
                    else if (n == QLatin1String("numeroCaixa"))
                        c.numeroCaixa = v;
                    else if (n == QLatin1String("assinaturaQRCODE"))
                        c.assinaturaQRCODE = v;
                } else if (parent == QLatin1String("emit") && n != QLatin1String("enderEmit")) {
                    // enderEmit is left out of this branch and walked as a container; its children
                    // have another parent and match nothing here.
                    const QString v = text();
                    if (n == QLatin1String("CNPJ"))
                        c.emitCnpj = v;
                    else if (n == QLatin1String("IE"))
                        c.emitIE = v;
                    else if (n == QLatin1String("xNome"))
                        c.emitNome = v;
                } else if (parent == QLatin1String("dest")) {
                    const QString v = text();
                    if (n == QLatin1String("CPF") || n == QLatin1String("CNPJ"))
                        c.destDoc = v;
                } else if (parent == QLatin1String("prod")) {
                    const QString v = text();
                    if (n == QLatin1String("cProd"))
                        item.cProd = v;
                    else if (n == QLatin1String("xProd"))
                        item.xProd = v;
                    else if (n == QLatin1String("qCom"))
                        item.qCom = v;
                    else if (n == QLatin1String("uCom"))
                        item.uCom = v;
                    else if (n == QLatin1String("vUnCom"))
                        item.vUnCom = v;
                    else if (n == QLatin1String("vProd"))
                        item.vProd = v;
                    else if (n == QLatin1String("vDesc"))
                        item.vDesc = v;
                    else if (n == QLatin1String("vItem"))
                        item.vItem = v;
                } else if (parent == QLatin1String("total") && n != QLatin1String("ICMSTot")
                           && n != QLatin1String("DescAcrEntr")) {
                    // ICMSTot must not be read as text here: that would skip its children, and the
                    // vDesc inside it would be lost.
                    const QString v = text();
                    if (n == QLatin1String("vCFe"))
                        c.vCFe = v;
                    else if (n == QLatin1String("vCFeLei12741"))
                        c.vCFeLei12741 = v;
                } else if (parent == QLatin1String("ICMSTot") && n == QLatin1String("vDesc")) {
                    c.vDesc = text();
                } else if (parent == QLatin1String("MP")) {
                    // The pair is built when vMP arrives, so cMP has to come before it within MP.
                    // "01" followed by "10.00" is stored as "01|10.00".
                    const QString v = text();
                    if (n == QLatin1String("cMP"))
                        cMP = v;
                    else if (n == QLatin1String("vMP"))
                        c.pagamentos << cMP + QLatin1Char('|') + v;
                } else if (parent == QLatin1String("pgto") && n == QLatin1String("vTroco")) {
                    c.vTroco = text();
                } else if (parent == QLatin1String("infAdic") && n == QLatin1String("infCpl")) {
                    c.infCpl = text();
                } else {
                    // A container, or an element of no interest: it stays on the path until its
                    // own end tag, so that its children see the right parent.
                    leaf = false;
                }
                // The end tag was already consumed by text(), so the loop will not pop this name.
                // Without the pop here, the path would stay one level too deep and the next
                // sibling would get a wrong parent.
                if (leaf)
                    path.removeLast();
            }
        } else if (r.isEndElement()) {
            // The item is complete only when its det closes, after the children of prod have been
            // read.
            if (r.name() == QLatin1String("det"))
                c.itens << item;
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    // atEnd() is also true after a parse error, so a truncated document leaves the loop with
    // half-filled fields and has to be refused here.
    if (r.hasError() || !root)
        throw CfeError(
            QStringLiteral("XML do CF-e inválido: %1").arg(r.hasError() ? r.errorString() : QStringLiteral("vazio")));
    // Also catches a document without infCFe or without its Id, where chave is still empty. Only
    // the length is checked.
    if (c.chave.size() != 44)
        throw CfeError(QStringLiteral("XML do CF-e sem chave de acesso."));
    return c;
}

// Fills "CFe", "CFeItens" and "frxEmpresa". When the company data has no emp_nome column or no
// row, a substitute row carries only the issuer's name from the XML and leaves the address columns
// unset.
void bindExtrato(print::Report& report, const ExtratoCFe& c, const print::ReportData& empresa)
{
    // Parallel lists: line n of the names belongs to line n of the amounts, so both must grow
    // together. "01|10.00" adds "Dinheiro" to one and the formatted 10.00 to the other.
    QStringList pag, val;
    for (const QString& p : c.pagamentos) {
        pag << meios().value(p.section(QLatin1Char('|'), 0, 0), QStringLiteral("Outros"));
        val << money(p.section(QLatin1Char('|'), 1));
    }
    // A date or time that does not parse becomes empty text in emissao, and the row is still
    // printed.
    const QDate d = QDate::fromString(c.dEmi, QStringLiteral("yyyyMMdd"));
    const QTime t = QTime::fromString(c.hEmi, QStringLiteral("HHmmss"));
    // These names match the keys set in row below; a new field needs both.
    const QStringList cols = {"nCFe",       "nserieSAT",       "emissao",         "emit_cnpj",
                              "emit_ie",    "emit_nome",       "dest_doc",        "vCFe",
                              "vDesc",      "vTroco",          "vCFeLei12741",    "infCpl",
                              "chave",      "chave_formatada", "chave_cancelada", "chave_cancelada_formatada",
                              "qrcode",     "pagamentos",      "valores",         "ambiente",
                              "numeroCaixa"};
    QVariantMap row;
    row["nCFe"] = c.nCFe;
    row["nserieSAT"] = c.nserieSAT;
    row["emissao"] =
        QStringLiteral("%1 - %2").arg(d.toString(QStringLiteral("dd/MM/yyyy")), t.toString(QStringLiteral("HH:mm:ss")));
    row["emit_cnpj"] = c.emitCnpj;
    row["emit_ie"] = c.emitIE;
    row["emit_nome"] = c.emitNome;
    row["dest_doc"] = c.destDoc.isEmpty() ? QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO") : c.destDoc;
    row["vCFe"] = money(c.vCFe);
    // money() returns empty text unchanged, so an absent value is replaced by "0" first and prints
    // as a zero amount.
    row["vDesc"] = money(c.vDesc.isEmpty() ? QStringLiteral("0") : c.vDesc);
    row["vTroco"] = money(c.vTroco.isEmpty() ? QStringLiteral("0") : c.vTroco);
    row["vCFeLei12741"] = money(c.vCFeLei12741.isEmpty() ? QStringLiteral("0") : c.vCFeLei12741);
    row["infCpl"] = c.infCpl;
    row["chave"] = c.chave;
    row["chave_formatada"] = chaveFormatada(c.chave);
    row["chave_cancelada"] = c.chaveCancelada;
    row["chave_cancelada_formatada"] = chaveFormatada(c.chaveCancelada);
    row["qrcode"] = qrCodeTexto(c);
    row["pagamentos"] = pag.join(QLatin1Char('\n'));
    row["valores"] = val.join(QLatin1Char('\n'));
    row["ambiente"] = c.tpAmb == QLatin1String("2") ? QStringLiteral("= T E S T E =") : QString();
    row["numeroCaixa"] = c.numeroCaixa;
    report.setDataSet(QStringLiteral("CFe"), print::ReportData::fromRows(cols, {row}));

    QList<QVariantMap> itens;
    for (const ExtratoItem& i : c.itens) {
        QVariantMap m;
        // Pads to three characters: "7" becomes "007".
        m["nItem"] = i.nItem.rightJustified(3, QLatin1Char('0'));
        m["cProd"] = i.cProd;
        m["xProd"] = i.xProd;
        // Quantities and amounts go in as numbers here, not as formatted text. Empty text converts
        // to 0, so an item without a discount has vDesc 0.
        m["qCom"] = i.qCom.toDouble();
        m["uCom"] = i.uCom;
        m["vUnCom"] = i.vUnCom.toDouble();
        m["vProd"] = i.vProd.toDouble();
        m["vDesc"] = i.vDesc.toDouble();
        itens << m;
    }
    report.setDataSet(
        QStringLiteral("CFeItens"),
        print::ReportData::fromRows({"nItem", "cProd", "xProd", "qCom", "uCom", "vUnCom", "vProd", "vDesc"}, itens));
    // The extract of an issued document prints even when the company row is missing.
    if (empresa.columnIndex(QStringLiteral("emp_nome")) < 0 || empresa.rowCount() == 0)
        report.setDataSet(QStringLiteral("frxEmpresa"),
                          print::ReportData::fromRows({"emp_nome", "emp_endereco", "emp_bairro", "emp_cidade"},
                                                      {QVariantMap{{"emp_nome", c.emitNome}}}));
    else
        report.setDataSet(QStringLiteral("frxEmpresa"), empresa);
}

} // namespace mercalo::fiscal
