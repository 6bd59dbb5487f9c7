#include "fiscal/nfce/nfce_document.h"

#include "data/dm.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/ini_file.h"
#include "platform/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QXmlStreamReader>

namespace mercalo::nfce {

namespace {

const QString kSection = QStringLiteral("NFCe");

struct StateUrls {
    const char* uf;
    const char* qrProduction;
    const char* qrHomologation;
    const char* keyProduction;
    const char* keyHomologation;
};

// Consumer addresses published by the states; others come from the settings.
const StateUrls kStates[] = {
    {"SP", "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.nfce.fazenda.sp.gov.br/consulta", "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"},
};

const StateUrls* stateUrls(const QString& uf)
{
    for (const StateUrls& s : kStates)
        if (uf.compare(QLatin1String(s.uf), Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

} // namespace

// ---- settings -------------------------------------------------------------

QString nfceSettingsPath(const QString& settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("ConfNFCe.ini"));
}

NfceSettings loadNfceSettings(const QString& settingsDir)
{
    const IniFile ini(nfceSettingsPath(settingsDir));
    NfceSettings s;
    s.environment =
        ini.readInt(kSection, QStringLiteral("Ambiente"), 2) == 1 ? Environment::Production : Environment::Homologation;
    s.series = ini.readInt(kSection, QStringLiteral("Serie"), 1);
    s.cscId = ini.readString(kSection, QStringLiteral("IdCSC"));
    s.csc = ini.readSecret(kSection, QStringLiteral("CSC"));
    s.certificatePath = ini.readString(kSection, QStringLiteral("Certificado"));
    s.certificatePassword = ini.readSecret(kSection, QStringLiteral("SenhaCertificado"));
    s.uf = ini.readString(kSection, QStringLiteral("UF"), QStringLiteral("SP"));
    s.ie = ini.readString(kSection, QStringLiteral("IE"));
    s.crt = ini.readInt(kSection, QStringLiteral("CRT"), 1);
    s.cMunFG = ini.readString(kSection, QStringLiteral("CodigoMunicipio"));
    s.nro = ini.readString(kSection, QStringLiteral("Numero"));
    s.respCnpj = ini.readString(QStringLiteral("RespTecnico"), QStringLiteral("CNPJ"));
    s.respContato = ini.readString(QStringLiteral("RespTecnico"), QStringLiteral("Contato"));
    s.respEmail = ini.readString(QStringLiteral("RespTecnico"), QStringLiteral("Email"));
    s.respFone = ini.readString(QStringLiteral("RespTecnico"), QStringLiteral("Fone"));
    s.qrCodeBaseUrl = ini.readString(kSection, QStringLiteral("URLQRCode"));
    s.consumerBaseUrl = ini.readString(kSection, QStringLiteral("URLConsulta"));
    return s;
}

bool saveNfceSettings(const QString& settingsDir, const NfceSettings& s)
{
    IniFile ini(nfceSettingsPath(settingsDir));
    ini.writeInt(kSection, QStringLiteral("Ambiente"), static_cast<int>(s.environment));
    ini.writeInt(kSection, QStringLiteral("Serie"), s.series);
    ini.writeString(kSection, QStringLiteral("IdCSC"), s.cscId);
    ini.writeSecret(kSection, QStringLiteral("CSC"), s.csc);
    ini.writeString(kSection, QStringLiteral("Certificado"), s.certificatePath);
    ini.writeSecret(kSection, QStringLiteral("SenhaCertificado"), s.certificatePassword);
    ini.writeString(kSection, QStringLiteral("UF"), s.uf);
    ini.writeString(kSection, QStringLiteral("IE"), s.ie);
    ini.writeInt(kSection, QStringLiteral("CRT"), s.crt);
    ini.writeString(kSection, QStringLiteral("CodigoMunicipio"), s.cMunFG);
    ini.writeString(kSection, QStringLiteral("Numero"), s.nro);
    ini.writeString(QStringLiteral("RespTecnico"), QStringLiteral("CNPJ"), s.respCnpj);
    ini.writeString(QStringLiteral("RespTecnico"), QStringLiteral("Contato"), s.respContato);
    ini.writeString(QStringLiteral("RespTecnico"), QStringLiteral("Email"), s.respEmail);
    ini.writeString(QStringLiteral("RespTecnico"), QStringLiteral("Fone"), s.respFone);
    ini.writeString(kSection, QStringLiteral("URLQRCode"), s.qrCodeBaseUrl);
    ini.writeString(kSection, QStringLiteral("URLConsulta"), s.consumerBaseUrl);
    return ini.save();
}

// ---- company choice -------------------------------------------------------

FiscalDocument fiscalDocumentOf(Dm& dm, int company)
{
    const QSqlRecord r = dm.first(QStringLiteral("SELECT emp_doc_fiscal FROM empresa WHERE emp_id = :id"),
                                  {{QStringLiteral("id"), company}});
    return r.value(0).toString().compare(QLatin1String("NFCE"), Qt::CaseInsensitive) == 0 ? FiscalDocument::Nfce
                                                                                          : FiscalDocument::Sat;
}

void setFiscalDocument(Dm& dm, int company, FiscalDocument doc)
{
    dm.exec(QStringLiteral("UPDATE empresa SET emp_doc_fiscal = :doc WHERE emp_id = :id"),
            {{QStringLiteral("doc"), doc == FiscalDocument::Nfce ? QStringLiteral("NFCE") : QStringLiteral("SAT")},
             {QStringLiteral("id"), company}});
}

// ---- access key and QR code ---------------------------------------------

int ufCode(const QString& uf)
{
    static const QHash<QString, int> codes = {
        {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17}, {"MA", 21}, {"PI", 22},
        {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27}, {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32},
        {"RJ", 33}, {"SP", 35}, {"PR", 41}, {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53}};
    return codes.value(uf.trimmed().toUpper(), 0);
}

int accessKeyCheckDigit(const QString& digits43)
{
    // A letter of an alphanumeric CNPJ counts as its ASCII code minus 48, as in the CNPJ itself.
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits43.size() - 1; i >= 0; --i) {
        sum += valorDigitoVerificador(digits43.at(i)) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

QString accessKey(const KeyParts& k)
{
    const QString base = QStringLiteral("%1%2%3%4%5%6%7%8")
                             .arg(k.cUF, 2, 10, QLatin1Char('0'))
                             .arg(k.issued.toString(QStringLiteral("yyMM")))
                             .arg(normalizaDocumento(k.cnpj).rightJustified(14, QLatin1Char('0'), true))
                             .arg(k.model, 2, 10, QLatin1Char('0'))
                             .arg(k.series, 3, 10, QLatin1Char('0'))
                             .arg(k.number, 9, 10, QLatin1Char('0'))
                             .arg(static_cast<int>(k.emission))
                             .arg(k.cNF, 8, 10, QLatin1Char('0'));
    return base + QString::number(accessKeyCheckDigit(base));
}

QString qrCodeBaseUrl(const NfceSettings& s)
{
    if (!s.qrCodeBaseUrl.trimmed().isEmpty())
        return s.qrCodeBaseUrl.trimmed();
    const StateUrls* u = stateUrls(s.uf);
    if (!u)
        return {};
    return QString::fromLatin1(s.environment == Environment::Production ? u->qrProduction : u->qrHomologation);
}

QString consumerUrl(const QString& uf, Environment env)
{
    const StateUrls* u = stateUrls(uf);
    if (!u)
        return {};
    return QString::fromLatin1(env == Environment::Production ? u->keyProduction : u->keyHomologation);
}

QString consumerUrl(const NfceSettings& s)
{
    if (!s.consumerBaseUrl.trimmed().isEmpty())
        return s.consumerBaseUrl.trimmed();
    return consumerUrl(s.uf, s.environment);
}

QString qrCodeUrl(const QString& baseUrl, Environment env, const QString& key, const QString& cscId, const QString& csc,
                  Emission emission, const QDateTime& issued, double total, const QByteArray& digestValue)
{
    // The token id goes without its leading zeros.
    const QString idToken = QString::number(cscId.trimmed().toInt());
    QString params = key + QStringLiteral("|2|") + QString::number(static_cast<int>(env));
    if (emission == Emission::OfflineContingency) {
        params += QStringLiteral("|%1|%2|%3")
                      .arg(issued.date().day(), 2, 10, QLatin1Char('0'))
                      .arg(QString::number(total, 'f', 2))
                      .arg(QString::fromLatin1(digestValue.toHex()));
    }
    params += QLatin1Char('|') + idToken;
    const QByteArray hash =
        QCryptographicHash::hash((params + csc.trimmed()).toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
    return baseUrl + QStringLiteral("?p=") + params + QLatin1Char('|') + QString::fromLatin1(hash);
}

// ---- certificate expiry --------------------------------------------------

int daysToExpiry(const Certificate& c, const QDateTime& now)
{
    return static_cast<int>(now.secsTo(c.notAfter) / 86400);
}

QString certificateWarning(const NfceSettings& s, const QDateTime& now)
{
    if (s.certificatePath.trimmed().isEmpty())
        return {};
    Certificate c;
    try {
        c = loadPkcs12(s.certificatePath, s.certificatePassword);
    } catch (const NfceError& e) {
        return e.text();
    }
    const int days = daysToExpiry(c, now);
    if (now >= c.notAfter)
        return QStringLiteral("O certificado digital da NFC-e venceu em %1. Renove-o para continuar emitindo.")
            .arg(c.notAfter.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
    if (days < 30)
        return QStringLiteral("O certificado digital da NFC-e vence em %1 (%2 dias). Providencie a renovação.")
            .arg(c.notAfter.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")))
            .arg(days);
    return {};
}

QString startupCertificateWarning(Dm& dm, int company, const QDateTime& now)
{
    try {
        if (fiscalDocumentOf(dm, company) != FiscalDocument::Nfce)
            return {};
    } catch (const DbError&) {
        return {};
    }
    const NfceSettings s = loadNfceSettings(dm.settingsDir());
    if (s.certificatePath.trimmed().isEmpty())
        return QStringLiteral("A empresa emite NFC-e, mas o certificado digital não foi configurado.");
    return certificateWarning(s, now);
}

// ---- stored documents ----------------------------------------------------

StoredDocument loadDocument(Dm& dm, int documentId)
{
    QSqlQuery q = dm.exec(QStringLiteral("SELECT id, cod_empresa, serie, numero, ped_codigo, chave, tp_emis, tp_amb, "
                                         "status, COALESCE(xml_autorizado, xml), protocolo, autorizado_em, qrcode "
                                         "FROM nfce_documento WHERE id = :id"),
                          {{QStringLiteral("id"), documentId}});
    if (!q.next())
        throw NfceError(QStringLiteral("NFC-e %1 não encontrada.").arg(documentId));
    StoredDocument d;
    d.id = q.value(0).toInt();
    d.company = q.value(1).toInt();
    d.series = q.value(2).toInt();
    d.number = q.value(3).toInt();
    d.saleCode = q.value(4).toString();
    d.accessKey = q.value(5).toString();
    d.emission = q.value(6).toInt() == 9 ? Emission::OfflineContingency : Emission::Normal;
    d.environment = q.value(7).toInt() == 1 ? Environment::Production : Environment::Homologation;
    d.status = q.value(8).toString();
    d.xml = q.value(9).toString().toUtf8();
    d.protocol = q.value(10).toString();
    d.authorizedAt = q.value(11).toDateTime();
    d.qrCodeUrl = q.value(12).toString();
    return d;
}

void markAuthorized(Dm& dm, int documentId, const QString& protocol, const QDateTime& at, const QByteArray& procXml)
{
    dm.exec(QStringLiteral("UPDATE nfce_documento SET status = 'AUTORIZADA', protocolo = :prot, autorizado_em = :at, "
                           "xml_autorizado = :proc WHERE id = :id"),
            {{QStringLiteral("prot"), protocol},
             {QStringLiteral("at"), at},
             {QStringLiteral("proc"),
              procXml.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QString::fromUtf8(procXml)},
             {QStringLiteral("id"), documentId}});
}

void markStatus(Dm& dm, int documentId, const QString& status)
{
    dm.exec(QStringLiteral("UPDATE nfce_documento SET status = :st WHERE id = :id"),
            {{QStringLiteral("st"), status}, {QStringLiteral("id"), documentId}});
}

// ---- issuing -------------------------------------------------------------

namespace {

QString consumerDocumentOf(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    bool inDest = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("dest"))
                inDest = true;
            else if (inDest && (r.name() == QLatin1String("CPF") || r.name() == QLatin1String("CNPJ")))
                return r.readElementText();
        } else if (r.isEndElement() && r.name() == QLatin1String("dest")) {
            inDest = false;
        }
    }
    return {};
}

// Inserts infNFeSupl (QR code and lookup address) between infNFe and the signature.
QByteArray withSupplement(const QByteArray& signedXml, const QString& qr, const QString& urlChave)
{
    const QByteArray marker = "<Signature";
    const qsizetype at = signedXml.indexOf(marker);
    if (at < 0)
        throw NfceError(QStringLiteral("Documento assinado sem assinatura."));
    QString supl = QStringLiteral("<infNFeSupl><qrCode>%1</qrCode><urlChave>%2</urlChave></infNFeSupl>")
                       .arg(qr.toHtmlEscaped(), urlChave.toHtmlEscaped());
    QByteArray out = signedXml;
    out.insert(at, supl.toUtf8());
    return out;
}

} // namespace

IssuedDocument issueForSale(Dm& dm, const NfceSettings& s, const IssueRequest& request)
{
    if (s.series < 0 || s.series > 999)
        throw NfceError(QStringLiteral("Série da NFC-e inválida: %1.").arg(s.series));
    if (s.cscId.trimmed().isEmpty() || s.csc.trimmed().isEmpty())
        throw NfceError(QStringLiteral("Informe o CSC e o identificador do CSC nas configurações da NFC-e."));
    const QString base = qrCodeBaseUrl(s);
    if (base.isEmpty())
        throw NfceError(
            QStringLiteral("Endereço do QR Code da NFC-e não conhecido para a UF %1: informe-o nas configurações.")
                .arg(s.uf));
    const QString urlChave = consumerUrl(s);
    if (request.emission == Emission::OfflineContingency) {
        const QString reason = request.contingencyReason.trimmed();
        if (reason.size() < 15 || reason.size() > 256)
            throw NfceError(QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres."));
        if (!request.contingencySince.isValid())
            throw NfceError(QStringLiteral("Informe a data e hora de entrada em contingência."));
    }
    const Certificate cert = loadPkcs12(s.certificatePath, s.certificatePassword);

    const QVariantMap numbering{{QStringLiteral("emp"), request.company}, {QStringLiteral("serie"), s.series}};
    // The numbering row exists before anyone locks it, so concurrent first issues do not deadlock on the gap.
    dm.exec(QStringLiteral(
                "INSERT IGNORE INTO nfce_numeracao (cod_empresa, serie, ultimo_numero) VALUES (:emp, :serie, 0)"),
            numbering);

    IssuedDocument out;
    dm.retryingTransaction([&] {
        dm.exec(QStringLiteral("UPDATE nfce_numeracao SET ultimo_numero = ultimo_numero + 1 "
                               "WHERE cod_empresa = :emp AND serie = :serie"),
                numbering);
        QSqlQuery q = dm.exec(
            QStringLiteral("SELECT ultimo_numero FROM nfce_numeracao WHERE cod_empresa = :emp AND serie = :serie"),
            numbering);
        if (!q.next())
            throw DbError(QStringLiteral("numeração da NFC-e não encontrada"));
        const int number = q.value(0).toInt();
        if (number > 999999999)
            throw NfceError(QStringLiteral("A numeração da série %1 da NFC-e se esgotou.").arg(s.series));

        BuildInput in;
        in.company = request.company;
        in.saleCode = request.saleCode;
        in.consumerDocument = request.consumerDocument;
        in.series = s.series;
        in.number = number;
        do {
            in.cNF = static_cast<int>(QRandomGenerator::global()->bounded(1, 100000000));
        } while (in.cNF == number);
        in.emission = request.emission;
        in.issued = dm.clock().now();
        in.contingencySince = request.contingencySince;
        in.contingencyReason = request.contingencyReason.trimmed();
        const BuiltDocument built = buildNfce(dm, s, in);

        const QByteArray signedXml = signEnveloped(built.xml, cert);
        const QString qr = qrCodeUrl(base, s.environment, built.accessKey, s.cscId, s.csc, request.emission, in.issued,
                                     built.total, digestValueOf(signedXml));
        const QByteArray full = withSupplement(signedXml, qr, urlChave);
        QString problem;
        if (!validateAgainstSchema(full, &problem))
            throw NfceError(QStringLiteral("A NFC-e gerada não passou na validação do schema: ") + problem);

        dm.exec(QStringLiteral(
                    "INSERT INTO nfce_documento (cod_empresa, serie, numero, ped_codigo, chave, tp_emis, tp_amb, "
                    "status, xml, qrcode, emitido_em) VALUES (:emp, :serie, :numero, :pedido, :chave, :tpemis, "
                    ":tpamb, 'PENDENTE', :xml, :qr, :em)"),
                {{QStringLiteral("emp"), request.company},
                 {QStringLiteral("serie"), s.series},
                 {QStringLiteral("numero"), number},
                 {QStringLiteral("pedido"), request.saleCode},
                 {QStringLiteral("chave"), built.accessKey},
                 {QStringLiteral("tpemis"), static_cast<int>(request.emission)},
                 {QStringLiteral("tpamb"), static_cast<int>(s.environment)},
                 {QStringLiteral("xml"), QString::fromUtf8(full)},
                 {QStringLiteral("qr"), qr},
                 {QStringLiteral("em"), in.issued}});
        QSqlQuery id = dm.exec(QStringLiteral("SELECT LAST_INSERT_ID()"));
        id.next();
        out.id = id.value(0).toInt();
        out.company = request.company;
        out.series = s.series;
        out.number = number;
        out.accessKey = built.accessKey;
        out.emission = request.emission;
        out.signedXml = full;
        out.qrCodeUrl = qr;
        out.consumerUrl = urlChave;
    });
    return out;
}

IssuedDocument reissueInContingency(Dm& dm, const NfceSettings& s, int documentId, const QDateTime& since,
                                    const QString& reason)
{
    const StoredDocument old = loadDocument(dm, documentId);
    if (old.status == QLatin1String("AUTORIZADA"))
        throw NfceError(
            QStringLiteral("A NFC-e %1 já foi autorizada e não pode ser emitida em contingência.").arg(old.number));
    IssueRequest r;
    r.company = old.company;
    r.saleCode = old.saleCode;
    r.consumerDocument = consumerDocumentOf(old.xml);
    r.emission = Emission::OfflineContingency;
    r.contingencySince = since;
    r.contingencyReason = reason;
    IssuedDocument out;
    dm.retryingTransaction([&] {
        out = issueForSale(dm, s, r);
        markStatus(dm, documentId, QStringLiteral("SUBSTITUIDA"));
    });
    return out;
}

} // namespace mercalo::nfce
