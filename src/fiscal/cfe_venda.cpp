/*
 * Turns a closed sale into the XML that a SAT device takes, builds the matching cancellation
 * request, and reads and marks the sale in the database. The list from itensDaVenda fits
 * CfeVendaInput::itens; gerarVenda then checks the input, writes the document from top to bottom
 * and returns it with its totals. No state is shared between calls: settings arrive in CfeEmitente
 * and results leave by value. Line amounts are rounded first and summed afterwards, so the totals
 * agree with the lines as written. marcarNotaDaVenda stands apart and records the outcome once it
 * is known.
 */
#include "fiscal/cfe_venda.h"

#include "data/dm.h"
#include "data/money.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamWriter>

#include <cmath>

namespace mercalo::fiscal {

namespace {

// QString::number ignores the user's locale, so the separator is a point, as the XML needs, even
// on a Brazilian desktop.
QString dec(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// vUnCom takes 2 or 3 decimals; keep the third only when the price has one.
QString unitario(double v)
{
    // Working in whole thousandths keeps binary noise from passing for a third decimal: 4.99 *
    // 1000 rounds to 4990, which ends in 0 and gives "4.99", while 5.599 gives 5599 and "5.599".
    const qint64 mils = std::llround(v * 1000);
    return mils % 10 == 0 ? dec(v, 2) : dec(v, 3);
}

// General number format with a decimal comma and no trailing zeros.
QString geral(double v)
{
    // Fifteen significant digits hide the binary tail of a double, and the 'g' format drops
    // trailing zeros, so 1.80 becomes "1,8". This is for the readable text; numeric XML fields go
    // through dec instead.
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

} // namespace

QString semAcentos(const QString& s)
{
    // Canonical decomposition splits an accented letter into its base letter and a combining mark,
    // and the loop drops the marks: "AÇÃO" becomes "ACAO". A character that has no such
    // decomposition passes through unchanged.
    QString out;
    for (QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out;
}

TributoAproximado tributoAproximado(double bruto, double impFederal, double impEstadual)
{
    TributoAproximado t;
    // Each share is rounded to cents on its own, so total() is the sum of two rounded amounts. For
    // a gross of 10.05 at 7.85 and 18 percent, 0.788925 gives 0.79, 1.809 gives 1.81, and the
    // total is 2.60.
    t.federal = money::ArredondaValor(impFederal * bruto / 100, 2);
    t.estadual = money::ArredondaValor(impEstadual * bruto / 100, 2);
    return t;
}

QString textoTributosAproximados(double federal, double estadual, const QString& fonte)
{
    // The arguments may be running sums of doubles, so they are brought back to cents here;
    // otherwise a tail left by the additions could show up in geral's output.
    const double f = money::ArredondaValor(federal, 2);
    const double e = money::ArredondaValor(estadual, 2);
    return QStringLiteral("Trib aprox R$ ") + geral(f) + QStringLiteral(" Federal e ") + QStringLiteral("R$ ")
           + geral(e) + QStringLiteral(" Estadual ") + QStringLiteral(" - Fonte: IBPT ") + fonte;
}

void recusaCnpjComLetras(const CfeEmitente& emt, const QString& documento)
{
    // The entries hold references to the caller's strings, which outlive this call. Their order
    // decides which party is named when several have letters, because the first match throws.
    const struct {
        const QString& cnpj;
        const char* quem;
    } cnpjs[] = {{emt.cnpj, "do emitente"}, {emt.swhCnpj, "da software house"}, {documento, "do consumidor"}};
    for (const auto& c : cnpjs)
        if (documentoComLetras(c.cnpj))
            throw CfeError(QStringLiteral("O CF-e não aceita CNPJ com letras (CNPJ %1: %2): use a NFC-e.")
                               .arg(QString::fromLatin1(c.quem), formataDocumento(c.cnpj)));
}

// All checks come before the first XML element, so a refused sale throws without leaving a partial
// document. The item loop then writes each line and gathers the sums that the total, payment and
// additional text sections use after it.
CfeVenda gerarVenda(const CfeEmitente& emt, const CfeVendaInput& venda)
{
    // This must look at the document as it was given, before it is reduced to digits below;
    // afterwards the letters would be gone and the refusal could not name the real cause.
    recusaCnpjComLetras(emt, venda.documento);
    // The register number is padded to three places further down. Padding never shortens, so 1000
    // would come out with four digits, and a negative number would carry its sign into the field.
    if (venda.operador < 0 || venda.operador > 999)
        throw CfeError(
            QStringLiteral("Número do caixa %1 inválido para o CF-e: o número do operador deve estar entre 0 e 999.")
                .arg(venda.operador));
    if (venda.itens.isEmpty())
        throw CfeError(QStringLiteral("A venda não tem itens para o CF-e."));
    // Punctuation does not count, so a formatted CPF still gives 11 digits. An empty result is
    // accepted and means a sale without an identified consumer; otherwise the length alone tells
    // CPF from CNPJ.
    const QString doc = onlyDigits(venda.documento);
    if (!doc.isEmpty() && doc.size() != 11 && doc.size() != 14)
        throw CfeError(QStringLiteral("CPF/CNPJ do consumidor inválido para o CF-e: %1").arg(venda.documento));
    // Free text passes through here for the length limit and, when the setting asks for it, the
    // removal of accents. It captures the settings by reference and is used only within this call.
    auto texto = [&](const QString& s, int max) {
        const QString limpo = fiscalText(s, max);
        return emt.removerAcentos ? semAcentos(limpo) : limpo;
    };

    CfeVenda out;
    QString xml;
    // The writer appends to xml as the calls below run, so the order of the calls is the order of
    // the elements, and each start needs its own end at the right depth.
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(emt.formatarXml);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFe"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("versaoDadosEnt"), emt.versaoDadosEnt);

    w.writeStartElement(QStringLiteral("ide"));
    w.writeTextElement(QStringLiteral("CNPJ"), onlyDigits(emt.swhCnpj));
    w.writeTextElement(QStringLiteral("signAC"), emt.signAC);
    // The number is filled with zeros on the left: operator 7 is written as "007".
    w.writeTextElement(QStringLiteral("numeroCaixa"),
                       QStringLiteral("%1").arg(venda.operador, 3, 10, QLatin1Char('0')));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("emit"));
    w.writeTextElement(QStringLiteral("CNPJ"), onlyDigits(emt.cnpj));
    w.writeTextElement(QStringLiteral("IE"), onlyDigits(emt.ie));
    if (!emt.im.trimmed().isEmpty())
        w.writeTextElement(QStringLiteral("IM"), emt.im.trimmed());
    // The setting counts from zero and the written code from one, so 2 is written as 3. A value
    // outside the range omits the element altogether.
    if (emt.regTribISSQN >= 0 && emt.regTribISSQN <= 5)
        w.writeTextElement(QStringLiteral("cRegTribISSQN"), QString::number(emt.regTribISSQN + 1));
    w.writeTextElement(QStringLiteral("indRatISSQN"), emt.indRatISSQN == 0 ? QStringLiteral("S") : QStringLiteral("N"));
    w.writeEndElement();

    // The element is written even when there is no consumer, and is then empty.
    w.writeStartElement(QStringLiteral("dest"));
    if (doc.size() == 14)
        w.writeTextElement(QStringLiteral("CNPJ"), doc);
    else if (doc.size() == 11)
        w.writeTextElement(QStringLiteral("CPF"), doc);
    w.writeEndElement();

    // Amounts are summed as integers in ten-thousandths, so adding many lines cannot drift: three
    // items of 0.10 add up to 3000, which is 0.30, whereas adding the doubles leaves a small
    // excess.
    qint64 itensFixed = 0, tributosFixed = 0;
    double federal = 0, estadual = 0;
    int nItem = 0;
    for (const CfeItem& it : venda.itens) {
        ++nItem;
        // The line's own figures: the device rounds qCom x vUnCom by ABNT ("A") to the same
        // gross value, so its item value is the net line the customer pays.
        const money::LineMoney linha = money::lineMoney(it.qtd, it.preco, it.desconto);
        // The net value feeds the item total and the PIS and COFINS fields, while the approximate
        // tax on the next line uses the gross. A discount therefore does not lower it: a gross of
        // 20.00 at 7.85 and 18 percent gives 1.57 + 3.60 = 5.17 with or without one.
        const double valor = linha.liquido;
        const TributoAproximado trib = tributoAproximado(linha.bruto, it.impFederal, it.impEstadual);
        w.writeStartElement(QStringLiteral("det"));
        w.writeAttribute(QStringLiteral("nItem"), QString::number(nItem));
        w.writeStartElement(QStringLiteral("prod"));
        w.writeTextElement(QStringLiteral("cProd"), QString::number(it.proId));
        w.writeTextElement(QStringLiteral("xProd"), texto(it.nome, 120));
        if (!it.ncm.trimmed().isEmpty())
            w.writeTextElement(QStringLiteral("NCM"), it.ncm.trimmed());
        w.writeTextElement(QStringLiteral("CFOP"), QString::number(it.cfop));
        w.writeTextElement(QStringLiteral("uCom"), texto(it.ref, 6));
        w.writeTextElement(QStringLiteral("qCom"), dec(it.qtd, 4));
        w.writeTextElement(QStringLiteral("vUnCom"), unitario(it.preco));
        w.writeTextElement(QStringLiteral("indRegra"), QStringLiteral("A"));
        // A negative discount is a surcharge and goes out as a positive vOutro, so -0.50 is
        // written as 0.50. With zero, neither element appears.
        if (linha.desconto > 0)
            w.writeTextElement(QStringLiteral("vDesc"), dec(linha.desconto, 2));
        else if (linha.desconto < 0)
            w.writeTextElement(QStringLiteral("vOutro"), dec(-linha.desconto, 2));
        w.writeEndElement();

        w.writeStartElement(QStringLiteral("imposto"));
        w.writeTextElement(QStringLiteral("vItem12741"), dec(trib.total(), 2));
        w.writeStartElement(QStringLiteral("ICMS"));
        // The company's regime picks the tax group here and again for PIS and COFINS below, so
        // both tests must stay in step. The item's own csosn is read only in the else branch.
        if (emt.regTributario == 1) {
            w.writeStartElement(QStringLiteral("ICMS00"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CST"), QStringLiteral("00"));
            w.writeTextElement(QStringLiteral("pICMS"), QStringLiteral("18.00"));
            w.writeEndElement();
        } else {
            // 102 is what an unmapped CSOSN stays at.
            QString csosn = QStringLiteral("102");
            // Only codes that the two groups below can carry are copied from the product. Any
            // other value, such as 101 or the 0 of an empty column, is written as 102.
            if (it.csosn == 102 || it.csosn == 300 || it.csosn == 400 || it.csosn == 500 || it.csosn == 900)
                csosn = QString::number(it.csosn);
            // 900 has its own group, which also needs a rate; the other accepted codes share the
            // ICMSSN102 group, so 500 is written inside it with its own number.
            const bool sn900 = csosn == QLatin1String("900");
            w.writeStartElement(sn900 ? QStringLiteral("ICMSSN900") : QStringLiteral("ICMSSN102"));
            w.writeTextElement(QStringLiteral("Orig"), QStringLiteral("0"));
            w.writeTextElement(QStringLiteral("CSOSN"), csosn);
            if (sn900)
                w.writeTextElement(QStringLiteral("pICMS"), QStringLiteral("0.00"));
            w.writeEndElement();
        }
        w.writeEndElement(); // ICMS
        if (emt.regTributario == 1) {
            w.writeStartElement(QStringLiteral("PIS"));
            w.writeStartElement(QStringLiteral("PISOutr"));
            w.writeTextElement(QStringLiteral("CST"), QStringLiteral("49"));
            w.writeTextElement(QStringLiteral("qBCProd"), dec(valor, 4));
            w.writeTextElement(QStringLiteral("vAliqProd"), QStringLiteral("0.0065"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("PISST"));
            w.writeTextElement(QStringLiteral("qBCProd"), dec(valor, 4));
            w.writeTextElement(QStringLiteral("vAliqProd"), QStringLiteral("0.0065"));
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("COFINS"));
            w.writeStartElement(QStringLiteral("COFINSOutr"));
            w.writeTextElement(QStringLiteral("CST"), QStringLiteral("49"));
            w.writeTextElement(QStringLiteral("vBC"), dec(valor, 2));
            w.writeTextElement(QStringLiteral("pCOFINS"), QStringLiteral("0.0065"));
            w.writeEndElement();
            w.writeEndElement();
        } else {
            w.writeStartElement(QStringLiteral("PIS"));
            w.writeStartElement(QStringLiteral("PISSN"));
            w.writeTextElement(QStringLiteral("CST"), QStringLiteral("49"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("COFINS"));
            w.writeStartElement(QStringLiteral("COFINSSN"));
            w.writeTextElement(QStringLiteral("CST"), QStringLiteral("49"));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement(); // imposto
        if (emt.regTributario == 1)
            w.writeTextElement(QStringLiteral("infAdProd"), QStringLiteral("Informacoes adicionais"));
        w.writeEndElement(); // det

        // These are the line amounts already rounded to cents, the same ones behind vItem12741,
        // and not a fresh calculation on the sale's total.
        federal += trib.federal;
        estadual += trib.estadual;
        tributosFixed += money::toFixed4(trib.total());
        itensFixed += money::toFixed4(valor);
    }
    const double totalItens = money::fromFixed4(itensFixed);

    // Every total is the sum of the item values as written.
    out.federal = federal;
    out.estadual = estadual;
    out.lei12741Fixed4 = tributosFixed;
    out.totalItens = totalItens;
    out.infCpl = textoTributosAproximados(federal, estadual, venda.fonteIbpt);

    w.writeStartElement(QStringLiteral("total"));
    w.writeTextElement(QStringLiteral("vCFeLei12741"), dec(money::fromFixed4(tributosFixed), 2));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("pgto"));
    // Writes one payment entry. The amount is given in reais and comes out with two decimals,
    // whichever form of payment calls it.
    auto mp = [&](const char* codigo, double valor) {
        w.writeStartElement(QStringLiteral("MP"));
        w.writeTextElement(QStringLiteral("cMP"), QString::fromLatin1(codigo));
        w.writeTextElement(QStringLiteral("vMP"), dec(money::fixed4(valor), 2));
        w.writeEndElement();
    };
    const QString& f = venda.forma;
    if (f == QLatin1String("DINHEIRO")) {
        // For cash, the entry is the amount handed over, not the amount due: a total of 47.50 with
        // 2.50 of change gives 475000 + 25000, written as 50.00.
        mp("01", money::fromFixed4(itensFixed + money::toFixed4(venda.troco)));
    } else if (f == QLatin1String("CARTAO CREDITO")) {
        mp("03", totalItens);
    } else if (f == QLatin1String("CARTAO DEBITO")) {
        mp("04", totalItens);
    } else if (f == QLatin1String("PIX")) {
        mp("99", totalItens);
    } else if (f == QLatin1String("DIVERSAS")) {
        // A split payment takes its parts from the recorded payments, not from the item total, and
        // does not read troco. All four entries are written, a part that was not used as 0.00.
        mp("04", venda.payments.debito);
        mp("03", venda.payments.credito);
        mp("01", venda.payments.dinheiro);
        mp("99", venda.payments.pix);
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("infAdic"));
    // Only the XML gets the limited and possibly unaccented text; out.infCpl keeps the text as it
    // was composed.
    w.writeTextElement(QStringLiteral("infCpl"), texto(out.infCpl, 5000));
    w.writeEndElement();

    w.writeEndElement(); // infCFe
    w.writeEndElement(); // CFe
    w.writeEndDocument();
    out.xml = xml;
    return out;
}

// The key is passed without its "CFe" prefix, which is added here. numeroCaixa is written exactly
// as given, so the caller supplies it already padded, in the form gerarVenda writes ("007").
QString gerarCancelamento(const CfeEmitente& emt, const QString& chave, const QString& numeroCaixa)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(emt.formatarXml);
    w.setAutoFormattingIndent(3);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFeCanc"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("chCanc"), QStringLiteral("CFe") + chave);
    w.writeStartElement(QStringLiteral("ide"));
    w.writeTextElement(QStringLiteral("CNPJ"), onlyDigits(emt.swhCnpj));
    w.writeTextElement(QStringLiteral("signAC"), emt.signAC);
    w.writeTextElement(QStringLiteral("numeroCaixa"), numeroCaixa);
    w.writeEndElement();
    // writeEmptyElement opens no level, so these three need no end call; the two ends below close
    // infCFe and CFeCanc.
    w.writeEmptyElement(QStringLiteral("emit"));
    w.writeEmptyElement(QStringLiteral("dest"));
    w.writeEmptyElement(QStringLiteral("total"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QList<CfeItem> itensDaVenda(Dm& dm, const QString& codigoVenda)
{
    // The values are read by position further down, so a change in the column list must be matched
    // in the value() indexes. A code without items gives an empty list rather than an error, and
    // gerarVenda refuses that list.
    QSqlQuery q = dm.exec(
        QStringLiteral("SELECT ped_id, pro_id, pro_nome, pro_ncm, pro_cfop, pro_csosn, pro_ref, iten_qtd_float, "
                       "iten_preco, iten_desconto, imp_federal, imp_estadual "
                       "FROM pedidos JOIN itens ON iten_pedido = ped_codigo "
                       "JOIN produtos ON pro_id = iten_produto "
                       "WHERE ped_codigo = :codigo ORDER BY iten_id"),
        {{QStringLiteral("codigo"), codigoVenda}});
    QList<CfeItem> out;
    while (q.next()) {
        CfeItem it;
        it.pedId = q.value(0).toInt();
        it.proId = q.value(1).toInt();
        it.nome = q.value(2).toString();
        it.ncm = q.value(3).toString();
        // A NULL column converts to 0 or to an empty string, so a product without a csosn arrives
        // as 0 and falls to the default code in gerarVenda.
        it.cfop = q.value(4).toInt();
        it.csosn = q.value(5).toInt();
        it.ref = q.value(6).toString();
        it.qtd = q.value(7).toDouble();
        it.preco = q.value(8).toDouble();
        it.desconto = q.value(9).toDouble();
        it.impFederal = q.value(10).toDouble();
        it.impEstadual = q.value(11).toDouble();
        out << it;
    }
    return out;
}

// Setting the mark is unconditional, while removing it is guarded inside the UPDATE itself, so no
// separate query has to run first and its answer cannot go stale before the write.
void marcarNotaDaVenda(Dm& dm, const QString& codigoVenda, bool emitida)
{
    if (emitida) {
        dm.exec(QStringLiteral("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :codigo"),
                {{QStringLiteral("codigo"), codigoVenda}});
        return;
    }
    // A sale whose CF-e the device issued keeps its mark, whatever failed afterwards.
    dm.exec(QStringLiteral("UPDATE pedidos SET ped_NF = 'NÃO' WHERE ped_codigo = :codigo AND NOT EXISTS "
                           "(SELECT 1 FROM sat_cfe WHERE sat_cfe.ped_codigo = :codigo2 AND status = 'EMITIDO')"),
            {{QStringLiteral("codigo"), codigoVenda}, {QStringLiteral("codigo2"), codigoVenda}});
}

} // namespace mercalo::fiscal
