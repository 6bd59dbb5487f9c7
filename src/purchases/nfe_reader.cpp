#include "purchases/nfe_reader.h"

#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace mercalo::nfe {
namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

double number(const QString& text, const QString& where)
{
    if (text.trimmed().isEmpty())
        return 0;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw NfeError(QStringLiteral("Valor inválido em %1: \"%2\".").arg(where, text));
    return v;
}

QDate date(const QString& text, const QString& where)
{
    const QDate d = QDate::fromString(text.trimmed().left(10), Qt::ISODate);
    if (!d.isValid())
        throw NfeError(QStringLiteral("Data inválida em %1: \"%2\".").arg(where, text));
    return d;
}

struct Parser {
    QXmlStreamReader r;
    std::vector<Invoice> out;
    QStringList path; // names below infNFe while inside one
    bool inInvoice = false;
    bool itemHasEan = false;
    bool hasNumber = false;

    Invoice& inv() { return out.back(); }
    Item& item() { return inv().itens.back(); }

    void leaf(const QString& p)
    {
        // Stores the element's text when `p` is one of the values we keep.
        const QString t = r.readElementText(QXmlStreamReader::SkipChildElements);
        if (r.hasError())
            return;
        Invoice& v = inv();
        auto num = [&](double& field) { field = number(t, p); };
        if (p == u"ide/nNF") {
            v.numero = t.trimmed();
            hasNumber = true;
        } else if (p == u"ide/natOp")
            v.naturezaOperacao = t;
        else if (p == u"ide/serie")
            v.serie = t.trimmed();
        else if (p == u"dest/xNome")
            v.destinatario = t;
        else if (p == u"dest/CNPJ" || p == u"dest/CPF")
            v.destCpfCnpj = normalizaDocumento(t);
        else if (p == u"ide/dhEmi" || p == u"ide/dEmi")
            v.emissao = date(t, p);
        else if (p == u"emit/xNome")
            v.fornecedor = t;
        else if (p == u"emit/CNPJ" || p == u"emit/CPF")
            v.cpfCnpj = normalizaDocumento(t);
        else if (p == u"emit/IE")
            v.ie = t.trimmed();
        else if (p == u"emit/IM")
            v.im = t.trimmed();
        else if (p == u"emit/enderEmit/xLgr")
            v.lgr = t;
        else if (p == u"emit/enderEmit/nro")
            v.nro = t;
        else if (p == u"emit/enderEmit/xBairro")
            v.bairro = t;
        else if (p == u"emit/enderEmit/xMun")
            v.mun = t;
        else if (p == u"emit/enderEmit/UF")
            v.uf = t.trimmed();
        else if (p == u"emit/enderEmit/CEP")
            v.cep = onlyDigits(t).left(9).toInt();
        else if (p == u"emit/enderEmit/fone")
            v.fone = t.trimmed();
        else if (p == u"total/ICMSTot/vNF")
            num(v.total);
        else if (p == u"total/ICMSTot/vFrete")
            num(v.frete);
        else if (p == u"total/ICMSTot/vPIS")
            num(v.pis);
        else if (p == u"total/ICMSTot/vCOFINS")
            num(v.cofins);
        else if (p == u"total/ICMSTot/vIPI")
            num(v.ipi);
        else if (p == u"total/ICMSTot/vBC")
            num(v.baseIcms);
        else if (p == u"total/ICMSTot/vICMS")
            num(v.icms);
        else if (p == u"total/ICMSTot/vBCST")
            num(v.baseIcmsSt);
        else if (p == u"total/ICMSTot/vST")
            num(v.icmsSt);
        else if (p == u"total/ICMSTot/vDesc")
            num(v.desconto);
        else if (p == u"total/ICMSTot/vSeg")
            num(v.seguro);
        else if (p == u"total/ICMSTot/vII")
            num(v.importacao);
        else if (p == u"total/ICMSTot/vOutro")
            num(v.outros);
        else if (p == u"cobr/fat/vLiq")
            num(v.valorLiquido);
        else if (p == u"cobr/dup/nDup")
            v.duplicatas.back().numero = t.trimmed();
        else if (p == u"cobr/dup/dVenc")
            v.duplicatas.back().vencimento = date(t, p);
        else if (p == u"cobr/dup/vDup")
            v.duplicatas.back().valor = number(t, p);
        else if (p.startsWith(u"det/"))
            itemLeaf(p.mid(4), t);
    }

    void itemLeaf(const QString& p, const QString& t)
    {
        Item& it = item();
        const QString where = QStringLiteral("item %1, %2").arg(inv().itens.size()).arg(p);
        auto num = [&](double& field) { field = number(t, where); };
        if (p == u"prod/cProd")
            it.codigo = t;
        else if (p == u"prod/xProd")
            it.descricao = t;
        else if (p == u"prod/cEAN") {
            it.ean = t.trimmed();
            itemHasEan = true;
        } else if (p == u"prod/NCM")
            it.ncm = t.trimmed();
        else if (p == u"prod/CFOP")
            it.cfop = t.trimmed();
        else if (p == u"prod/uCom")
            it.uCom = t.trimmed();
        else if (p == u"prod/CEST")
            it.cest = t.trimmed();
        else if (p == u"prod/qCom")
            num(it.qtd);
        else if (p == u"prod/vUnCom")
            num(it.valorUn);
        else if (p == u"prod/vProd")
            num(it.valorTotal);
        else if (p == u"prod/vFrete")
            num(it.frete);
        else {
            const QStringList s = p.split(u'/');
            if (s.size() != 4 || s[0] != u"imposto")
                return;
            const QString& tax = s[1];
            const QString& f = s[3];
            if (tax == u"ICMS") {
                if (f == u"CST")
                    it.cst = cstText(t);
                else if (f == u"CSOSN")
                    it.cst = t.trimmed();
                else if (f == u"vBC")
                    num(it.bcIcms);
                else if (f == u"pICMS")
                    num(it.pICMS);
                else if (f == u"vICMS")
                    num(it.vICMS);
                else if (f == u"vBCST")
                    num(it.vBCST);
                else if (f == u"pICMSST")
                    num(it.pICMSST);
                else if (f == u"vICMSST")
                    num(it.vICMSST);
                else if (f == u"pMVAST")
                    num(it.pMVAST);
            } else if (tax == u"IPI") {
                if (f == u"CST")
                    it.cstIpi = cstText(t);
                else if (f == u"vBC")
                    num(it.vBcIpi);
                else if (f == u"pIPI")
                    num(it.pIPI);
                else if (f == u"vIPI")
                    num(it.vIPI);
            } else if (tax == u"PIS") {
                if (f == u"CST")
                    it.cstPis = cstText(t);
                else if (f == u"vBC")
                    num(it.vBcPis);
                else if (f == u"pPIS")
                    num(it.pPIS);
                else if (f == u"vPIS")
                    num(it.vPIS);
            } else if (tax == u"COFINS") {
                if (f == u"CST")
                    it.cstCofins = cstText(t);
                else if (f == u"vBC")
                    num(it.vBcCofins);
                else if (f == u"pCOFINS")
                    num(it.pCOFINS);
                else if (f == u"vCOFINS")
                    num(it.vCOFINS);
            }
        }
    }

    QXmlStreamReader::TokenType next()
    {
        const auto tok = r.readNext();
        if (tok == QXmlStreamReader::DTD)
            throw NfeError(QStringLiteral("O arquivo contém uma declaração DTD, que não é aceita."));
        if (tok == QXmlStreamReader::EntityReference)
            throw NfeError(QStringLiteral("O arquivo contém referência a entidade, que não é aceita."));
        return tok;
    }

    // Reads the group just started up to its end, handing each leaf below it to
    // `leafFn` by its path inside the group ("gIBSCBS/gCBS/vCBS"). Exact paths
    // keep the values of nested subgroups apart from the group's own.
    template <class F> void group(F&& leafFn)
    {
        QStringList rel;
        QString text;
        bool open = false; // the innermost element has no child so far
        while (!r.atEnd()) {
            const auto tok = next();
            if (tok == QXmlStreamReader::StartElement) {
                if (r.namespaceUri() != kNs) {
                    r.skipCurrentElement();
                    open = false;
                    continue;
                }
                rel.append(r.name().toString());
                text.clear();
                open = true;
            } else if (tok == QXmlStreamReader::Characters) {
                if (open)
                    text += r.text();
            } else if (tok == QXmlStreamReader::EndElement) {
                if (rel.isEmpty())
                    return; // the group's own end
                if (open)
                    leafFn(rel.join(u'/'), text);
                open = false;
                rel.removeLast();
            }
        }
    }

    void ibsCbs()
    {
        Item& it = item();
        it.temIbsCbs = true;
        // gTransfCred and gAjusteCompet carry a vIBS/vCBS of their own that is
        // not the tax of this item; only the gIBSCBS group gives the figures.
        static const std::pair<QStringView, double Item::*> numeros[] = {
            {u"gIBSCBS/vBC", &Item::vBcIbsCbs},           {u"gIBSCBS/gIBSUF/pIBSUF", &Item::pIBSUF},
            {u"gIBSCBS/gIBSUF/vIBSUF", &Item::vIBSUF},    {u"gIBSCBS/gIBSMun/pIBSMun", &Item::pIBSMun},
            {u"gIBSCBS/gIBSMun/vIBSMun", &Item::vIBSMun}, {u"gIBSCBS/vIBS", &Item::vIBS},
            {u"gIBSCBS/gCBS/pCBS", &Item::pCBS},          {u"gIBSCBS/gCBS/vCBS", &Item::vCBS}};
        const int n = int(inv().itens.size());
        group([&](const QString& p, const QString& t) {
            if (p == u"CST")
                it.cstIbsCbs = t.trimmed();
            else if (p == u"cClassTrib")
                it.cClassTrib = t.trimmed();
            else
                for (const auto& [path, field] : numeros)
                    if (p == path)
                        it.*field = number(t, QStringLiteral("item %1, imposto/IBSCBS/%2").arg(n).arg(p));
        });
    }

    void ibsCbsTot()
    {
        Invoice& v = inv();
        v.temIbsCbsTot = true;
        static const std::pair<QStringView, double Invoice::*> numeros[] = {
            {u"vBCIBSCBS", &Invoice::vBCIBSCBS}, {u"gIBS/vIBS", &Invoice::vIBS}, {u"gCBS/vCBS", &Invoice::vCBS}};
        group([&](const QString& p, const QString& t) {
            for (const auto& [path, field] : numeros)
                if (p == path)
                    v.*field = number(t, QStringLiteral("total/IBSCBSTot/") + p);
        });
    }

    static bool isLeafName(const QString& name)
    {
        // Group elements start with a capital letter or are known containers;
        // everything we keep is a leaf whose text we read at once.
        static const QStringList groups = {
            QStringLiteral("ide"),     QStringLiteral("emit"), QStringLiteral("enderEmit"), QStringLiteral("total"),
            QStringLiteral("ICMSTot"), QStringLiteral("cobr"), QStringLiteral("fat"),       QStringLiteral("dup"),
            QStringLiteral("det"),     QStringLiteral("prod"), QStringLiteral("imposto")};
        return !groups.contains(name);
    }

    bool keeps(const QString& p) const
    {
        static const QStringList prefixes = {QStringLiteral("ide/"),        QStringLiteral("emit/"),
                                             QStringLiteral("dest/"),       QStringLiteral("total/ICMSTot/"),
                                             QStringLiteral("cobr/"),       QStringLiteral("det/prod/"),
                                             QStringLiteral("det/imposto/")};
        for (const QString& pre : prefixes)
            if (p.startsWith(pre))
                return true;
        return false;
    }

    void finishItem()
    {
        const int n = int(inv().itens.size());
        if (!itemHasEan)
            throw NfeError(QStringLiteral("O item %1 da nota %2 não tem o campo cEAN.").arg(n).arg(inv().numero));
        const Item& it = item();
        if (it.descricao.trimmed().isEmpty())
            throw NfeError(QStringLiteral("O item %1 da nota %2 não tem descrição (xProd).").arg(n).arg(inv().numero));
    }

    void finishInvoice()
    {
        if (!hasNumber)
            throw NfeError(QStringLiteral("A NF-e %1 não tem o número (nNF).").arg(inv().chave));
        if (!inv().emissao.isValid())
            throw NfeError(QStringLiteral("A NF-e %1 não tem a data de emissão.").arg(inv().chave));
    }

    void run()
    {
        while (!r.atEnd()) {
            const auto tok = next();
            if (tok == QXmlStreamReader::StartElement) {
                if (r.namespaceUri() != kNs) {
                    r.skipCurrentElement(); // signature and anything foreign
                    continue;
                }
                const QString name = r.name().toString();
                if (!inInvoice) {
                    if (name == u"infNFe") {
                        // "NFe" and the key; the emitter's CNPJ in it may carry letters.
                        QString id = r.attributes().value(QStringLiteral("Id")).toString().trimmed();
                        if (id.startsWith(QLatin1String("NFe"), Qt::CaseInsensitive))
                            id = id.mid(3);
                        const QString key = normalizaDocumento(id);
                        if (key.size() != 44)
                            throw NfeError(QStringLiteral("Chave de acesso inválida no atributo Id de infNFe."));
                        out.emplace_back();
                        inv().chave = key;
                        inInvoice = true;
                        hasNumber = false;
                        path.clear();
                    }
                    continue;
                }
                const QString p = path.isEmpty() ? name : path.join(u'/') + u'/' + name;
                if (p == u"det") {
                    inv().itens.emplace_back();
                    itemHasEan = false;
                } else if (p == u"cobr") {
                    inv().temCobranca = true;
                } else if (p == u"cobr/dup") {
                    inv().duplicatas.emplace_back();
                } else if (p == u"det/imposto/IBSCBS") {
                    ibsCbs();
                    continue;
                } else if (p == u"total/IBSCBSTot") {
                    ibsCbsTot();
                    continue;
                }
                if (keeps(p) && isLeafName(name) && !p.startsWith(u"det/imposto")) {
                    leaf(p);
                    continue;
                }
                if (p.startsWith(u"det/imposto/") && p.count(u'/') == 4) {
                    leaf(p);
                    continue;
                }
                path.append(name);
            } else if (tok == QXmlStreamReader::EndElement && inInvoice) {
                if (path.isEmpty()) { // end of infNFe
                    finishInvoice();
                    inInvoice = false;
                    continue;
                }
                const QString p = path.join(u'/');
                path.removeLast();
                if (p == u"det")
                    finishItem();
            }
        }
        if (r.hasError())
            throw NfeError(QStringLiteral("XML inválido: %1 (linha %2, coluna %3).")
                               .arg(r.errorString())
                               .arg(r.lineNumber())
                               .arg(r.columnNumber()));
        if (out.empty())
            throw NfeError(QStringLiteral("O arquivo não contém uma NF-e."));
    }
};

} // namespace

QString cstText(const QString& code)
{
    const QString d = onlyDigits(code);
    return QStringLiteral("0") + d.right(2).rightJustified(2, u'0');
}

std::vector<Invoice> read(const QByteArray& xml)
{
    if (xml.size() > kMaxFileBytes)
        throw NfeError(
            QStringLiteral("O arquivo tem mais de %1 MB e não foi lido.").arg(kMaxFileBytes / (1024 * 1024)));
    Parser p;
    p.r.addData(xml);
    p.r.setNamespaceProcessing(true);
    p.run();
    return std::move(p.out);
}

} // namespace mercalo::nfe
