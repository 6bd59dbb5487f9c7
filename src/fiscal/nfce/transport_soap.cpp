#include "fiscal/nfce/transport_soap.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace mercalo::nfce {
namespace {

const char* const kNfeNs = "http://www.portalfiscal.inf.br/nfe";

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

QByteArray withoutDeclaration(const QByteArray& xml)
{
    QByteArray x = xml.trimmed();
    if (x.startsWith("\xEF\xBB\xBF"))
        x.remove(0, 3);
    if (x.startsWith("<?xml")) {
        const qsizetype end = x.indexOf("?>");
        if (end >= 0)
            x = x.mid(end + 2).trimmed();
    }
    return x;
}

// States whose NFC-e is served by the virtual authoriser of RS.
const char* const kSvrs[] = {"AC", "AL", "AP", "DF", "ES", "PA", "PB", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO"};

} // namespace

QString serviceName(Service s)
{
    switch (s) {
    case Service::Autorizacao:
        return QStringLiteral("NFeAutorizacao4");
    case Service::RetAutorizacao:
        return QStringLiteral("NFeRetAutorizacao4");
    case Service::StatusServico:
        return QStringLiteral("NFeStatusServico4");
    case Service::ConsultaProtocolo:
        return QStringLiteral("NFeConsultaProtocolo4");
    case Service::RecepcaoEvento:
        return QStringLiteral("NFeRecepcaoEvento4");
    case Service::Inutilizacao:
        return QStringLiteral("NFeInutilizacao4");
    }
    return {};
}

QString defaultServiceUrl(const QString& uf, int tpAmb, Service s)
{
    const bool producao = tpAmb == 1;
    if (uf.compare(QLatin1String("SP"), Qt::CaseInsensitive) == 0) {
        const QString host = producao ? QStringLiteral("https://nfce.fazenda.sp.gov.br/ws/")
                                      : QStringLiteral("https://homologacao.nfce.fazenda.sp.gov.br/ws/");
        return host + serviceName(s) + QStringLiteral(".asmx");
    }
    for (const char* svrs : kSvrs) {
        if (uf.compare(QLatin1String(svrs), Qt::CaseInsensitive) != 0)
            continue;
        const QString host = producao ? QStringLiteral("https://nfce.svrs.rs.gov.br/ws/")
                                      : QStringLiteral("https://nfce-homologacao.svrs.rs.gov.br/ws/");
        switch (s) {
        case Service::Autorizacao:
            return host + QStringLiteral("NfeAutorizacao/NFeAutorizacao4.asmx");
        case Service::RetAutorizacao:
            return host + QStringLiteral("NfeRetAutorizacao/NFeRetAutorizacao4.asmx");
        case Service::StatusServico:
            return host + QStringLiteral("NfeStatusServico/NfeStatusServico4.asmx");
        case Service::ConsultaProtocolo:
            return host + QStringLiteral("NfeConsulta/NfeConsulta4.asmx");
        case Service::RecepcaoEvento:
            return host + QStringLiteral("recepcaoevento/recepcaoevento4.asmx");
        case Service::Inutilizacao:
            return host + QStringLiteral("nfeinutilizacao/nfeinutilizacao4.asmx");
        }
    }
    return {};
}

QByteArray soapEnvelope(Service s, const QByteArray& dadosMsg)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                      "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/")
           + serviceName(s).toLatin1() + "\">" + withoutDeclaration(dadosMsg)
           + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

QByteArray enviNFe(qint64 idLote, const QByteArray& signedNfe)
{
    return QByteArray("<enviNFe xmlns=\"") + kNfeNs + "\" versao=\"4.00\"><idLote>" + QByteArray::number(idLote)
           + "</idLote><indSinc>1</indSinc>" + withoutDeclaration(signedNfe) + "</enviNFe>";
}

QByteArray consStatServ(int tpAmb, int cUF)
{
    return QStringLiteral("<consStatServ xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><cUF>%3</cUF>"
                          "<xServ>STATUS</xServ></consStatServ>")
        .arg(QLatin1String(kNfeNs))
        .arg(tpAmb)
        .arg(cUF)
        .toUtf8();
}

QByteArray consSitNFe(int tpAmb, const QString& chave)
{
    return QStringLiteral("<consSitNFe xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><xServ>CONSULTAR</xServ>"
                          "<chNFe>%3</chNFe></consSitNFe>")
        .arg(QLatin1String(kNfeNs))
        .arg(tpAmb)
        .arg(esc(chave))
        .toUtf8();
}

QByteArray eventoCancelamento(int tpAmb, int cOrgao, const QString& cnpj, const QString& chave, const QString& dhEvento,
                              const QString& nProt, const QString& xJust)
{
    // The Id is "ID" + event type + key + sequence; built apart so no digit joins a placeholder.
    const QString id = QStringLiteral("ID110111") + esc(chave) + QStringLiteral("01");
    return QStringLiteral("<evento xmlns=\"%1\" versao=\"1.00\"><infEvento Id=\"%9\"><cOrgao>%3</cOrgao>"
                          "<tpAmb>%4</tpAmb><CNPJ>%5</CNPJ><chNFe>%2</chNFe><dhEvento>%6</dhEvento>"
                          "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                          "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>%7</nProt>"
                          "<xJust>%8</xJust></detEvento></infEvento></evento>")
        .arg(QLatin1String(kNfeNs), esc(chave))
        .arg(cOrgao)
        .arg(tpAmb)
        .arg(esc(cnpj), esc(dhEvento), esc(nProt), esc(xJust), id)
        .toUtf8();
}

QByteArray envEvento(qint64 idLote, const QByteArray& signedEvento)
{
    return QByteArray("<envEvento xmlns=\"") + kNfeNs + "\" versao=\"1.00\"><idLote>" + QByteArray::number(idLote)
           + "</idLote>" + withoutDeclaration(signedEvento) + "</envEvento>";
}

QByteArray inutNFe(int tpAmb, int cUF, int ano, const QString& cnpj, int serie, int nIni, int nFim,
                   const QString& xJust)
{
    const QString ano2 = QStringLiteral("%1").arg(ano % 100, 2, 10, QLatin1Char('0'));
    const QString id = QStringLiteral("ID%1%2%3%4%5%6%7")
                           .arg(cUF, 2, 10, QLatin1Char('0'))
                           .arg(ano2, cnpj, QStringLiteral("65"))
                           .arg(serie, 3, 10, QLatin1Char('0'))
                           .arg(nIni, 9, 10, QLatin1Char('0'))
                           .arg(nFim, 9, 10, QLatin1Char('0'));
    return QStringLiteral(
               "<inutNFe xmlns=\"%1\" versao=\"4.00\"><infInut Id=\"%2\"><tpAmb>%3</tpAmb>"
               "<xServ>INUTILIZAR</xServ><cUF>%4</cUF><ano>%5</ano><CNPJ>%6</CNPJ><mod>65</mod>"
               "<serie>%7</serie><nNFIni>%8</nNFIni><nNFFin>%9</nNFFin><xJust>%10</xJust></infInut></inutNFe>")
        .arg(QLatin1String(kNfeNs), id)
        .arg(tpAmb)
        .arg(cUF)
        .arg(ano2, esc(cnpj))
        .arg(serie)
        .arg(nIni)
        .arg(nFim)
        .arg(esc(xJust))
        .toUtf8();
}

ServiceAnswer parseAnswer(const QByteArray& soap)
{
    ServiceAnswer a;
    const QString text = QString::fromUtf8(soap);
    QXmlStreamReader r(text);
    int protDepth = 0; // > 0 while inside the protocol element
    qsizetype protStart = -1;
    QString protPrefix;
    bool sawBody = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::DTD) {
            a.error = QStringLiteral("Resposta com DTD recusada.");
            return a;
        }
        if (t == QXmlStreamReader::StartElement) {
            const QStringView name = r.name();
            if (name == u"Body")
                sawBody = true;
            if (protDepth > 0) {
                ++protDepth;
            } else if (name == u"protNFe" || name == u"retEvento" || name == u"retInutNFe") {
                protDepth = 1;
                a.hasProtocol = true;
                protStart = text.lastIndexOf(QLatin1Char('<'), r.characterOffset() - 1);
                protPrefix = r.prefix().toString();
                continue;
            }
            if (name == u"Signature") {
                r.skipCurrentElement();
                if (protDepth > 0)
                    --protDepth;
                continue;
            }
            const bool leaf =
                name == u"cStat" || name == u"xMotivo" || name == u"dhRecbto" || name == u"chNFe" || name == u"nProt";
            if (!leaf)
                continue;
            const QString value = r.readElementText().trimmed();
            if (protDepth > 0) {
                --protDepth; // readElementText consumed the end tag
                if (name == u"cStat")
                    a.protCStat = value.toInt();
                else if (name == u"xMotivo")
                    a.protMotivo = value;
                else if (name == u"dhRecbto")
                    a.protDhRecbto = value;
                else if (name == u"chNFe")
                    a.chNFe = value;
                else if (name == u"nProt")
                    a.nProt = value;
            } else {
                if (name == u"cStat")
                    a.cStat = value.toInt();
                else if (name == u"xMotivo")
                    a.xMotivo = value;
                else if (name == u"dhRecbto")
                    a.dhRecbto = value;
                else if (name == u"chNFe" && a.chNFe.isEmpty())
                    a.chNFe = value;
            }
        } else if (t == QXmlStreamReader::EndElement && protDepth > 0) {
            if (--protDepth == 0) {
                const qsizetype end = r.characterOffset();
                QString raw = text.mid(protStart, end - protStart);
                if (!protPrefix.isEmpty())
                    raw.replace(QLatin1Char('<') + protPrefix + QLatin1Char(':'), QStringLiteral("<"))
                        .replace(QStringLiteral("</") + protPrefix + QLatin1Char(':'), QStringLiteral("</"));
                a.protXml = raw.toUtf8();
            }
        }
    }
    if (r.hasError()) {
        a.error = QStringLiteral("Resposta ilegível do serviço: %1").arg(r.errorString());
        return a;
    }
    if (!sawBody || (a.cStat == 0 && a.protCStat == 0)) {
        a.error = QStringLiteral("Resposta do serviço sem situação (cStat).");
        return a;
    }
    // A void carries its status only inside infInut.
    if (a.cStat == 0) {
        a.cStat = a.protCStat;
        a.xMotivo = a.protMotivo;
    }
    a.valid = true;
    return a;
}

QByteArray nfeProc(const QByteArray& signedNfe, const QByteArray& protNFe)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"") + kNfeNs + "\" versao=\"4.00\">"
           + withoutDeclaration(signedNfe) + protNFe + "</nfeProc>";
}

QByteArray procEvento(const QByteArray& signedEvento, const QByteArray& retEvento)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe xmlns=\"") + kNfeNs
           + "\" versao=\"1.00\">" + withoutDeclaration(signedEvento) + retEvento + "</procEventoNFe>";
}

QByteArray procInut(const QByteArray& signedInut, const QByteArray& retInut)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procInutNFe xmlns=\"") + kNfeNs
           + "\" versao=\"4.00\">" + withoutDeclaration(signedInut) + retInut + "</procInutNFe>";
}

QString chaveDaDuplicidade(const QString& xMotivo)
{
    // The emitter's CNPJ inside the key may carry letters.
    static const QRegularExpression re(QStringLiteral("chNFe\\s*:?\\s*([0-9]{6}[0-9A-Z]{12}[0-9]{26})"));
    const auto m = re.match(xMotivo);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace mercalo::nfce
