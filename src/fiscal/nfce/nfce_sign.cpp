// Schema validation (libxml2), the PKCS#12 certificate (OpenSSL) and the
// enveloped signatures of the NFC-e, its events and voids (xmlsec on OpenSSL).
#include "fiscal/nfce/nfce_document.h"
#include "platform/cpf_cnpj.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <memory>
#include <mutex>
#include <vector>

namespace mercalo::nfce {

namespace {

std::mutex& libMutex()
{
    static std::mutex m;
    return m;
}

void collectError(void* ctx, xmlErrorPtr e)
{
    auto* out = static_cast<QStringList*>(ctx);
    if (e && e->message)
        *out << QStringLiteral("linha %1: %2").arg(e->line).arg(QString::fromUtf8(e->message).trimmed());
}

struct ErrorScope {
    explicit ErrorScope(QStringList* out) { xmlSetStructuredErrorFunc(out, collectError); }
    ~ErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

DocPtr parse(const QByteArray& xml)
{
    // No DTD, no entities, no network: the document is ours but may carry outside text.
    return DocPtr(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "nfce.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
}

QDateTime fromAsn1(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

// Drops the line breaks the signature templates put between elements; the
// authorities refuse formatting characters between tags.
void dropBlankText(xmlNode* node)
{
    for (xmlNode* n = node->children; n;) {
        xmlNode* next = n->next;
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            dropBlankText(n);
        }
        n = next;
    }
}

void initCrypto()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Certificates exported by older tools use algorithms OpenSSL 3 keeps in its legacy provider.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw NfceError(QStringLiteral("Não foi possível iniciar a biblioteca de assinatura digital."));
        // Base64 values on one line: the authorities compare the document as sent.
        xmlSecBase64SetDefaultLineSize(0);
    });
}

} // namespace

// ---- schema ----------------------------------------------------------------

QString nfeSchemaDir()
{
    const QString env = qEnvironmentVariable("MERCALO_NFE_SCHEMA_DIR");
    if (!env.isEmpty())
        return env;
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString bin = QCoreApplication::applicationDirPath();
        candidates << QDir::cleanPath(bin + QStringLiteral("/../share/mercalo/schema/nfe"))
                   << bin + QStringLiteral("/schema/nfe");
    }
    candidates << QDir::current().filePath(QStringLiteral("schema/nfe"));
    candidates << QStringLiteral(MERCALO_NFE_SCHEMA_DEFAULT);
    // The IBS/CBS layout's set: an older copy without its basic types is passed over.
    for (const QString& c : candidates)
        if (QFileInfo::exists(c + QStringLiteral("/nfe_v4.00.xsd"))
            && QFileInfo::exists(c + QStringLiteral("/DFeTiposBasicos_v1.00.xsd")))
            return c;
    return candidates.last();
}

bool validateAgainstSchema(const QByteArray& xml, QString* error)
{
    std::lock_guard lock(libMutex());
    QStringList errors;
    ErrorScope scope(&errors);
    static xmlSchema* schema = nullptr;
    if (!schema) {
        const QByteArray path = QFile::encodeName(nfeSchemaDir() + QStringLiteral("/nfe_v4.00.xsd"));
        xmlSchemaParserCtxt* pc = xmlSchemaNewParserCtxt(path.constData());
        schema = pc ? xmlSchemaParse(pc) : nullptr;
        if (pc)
            xmlSchemaFreeParserCtxt(pc);
        if (!schema) {
            if (error)
                *error = QStringLiteral("schema da NFC-e não encontrado ou inválido em %1").arg(nfeSchemaDir());
            return false;
        }
    }
    DocPtr doc = parse(xml);
    if (!doc) {
        if (error)
            *error = errors.isEmpty() ? QStringLiteral("XML mal formado") : errors.first();
        return false;
    }
    errors.clear();
    xmlSchemaValidCtxt* vc = xmlSchemaNewValidCtxt(schema);
    const int rc = xmlSchemaValidateDoc(vc, doc.get());
    xmlSchemaFreeValidCtxt(vc);
    if (rc != 0 && error)
        *error = errors.isEmpty() ? QStringLiteral("documento inválido") : errors.join(QLatin1Char('\n'));
    return rc == 0;
}

// ---- certificate -----------------------------------------------------------

Certificate loadPkcs12(const QString& path, const QString& password)
{
    QFile f(path);
    if (path.trimmed().isEmpty())
        throw NfceError(QStringLiteral("Informe o arquivo do certificado digital nas configurações da NFC-e."));
    if (!f.open(QIODevice::ReadOnly))
        throw NfceError(
            QStringLiteral("Não foi possível abrir o certificado digital %1: %2").arg(path, f.errorString()));
    return openPkcs12(f.readAll(), password, path);
}

Certificate openPkcs12(const QByteArray& pkcs12, const QString& password, const QString& path)
{
    Certificate c;
    c.pkcs12 = pkcs12;
    c.password = password;
    initCrypto();

    const unsigned char* p = reinterpret_cast<const unsigned char*>(c.pkcs12.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(c.pkcs12.size()));
    if (!p12)
        throw NfceError(path.isEmpty()
                            ? QStringLiteral("O certificado digital não é um A1 (PKCS#12).")
                            : QStringLiteral("O arquivo %1 não é um certificado digital A1 (PKCS#12).").arg(path));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const QByteArray pass = password.toUtf8();
    const int ok = PKCS12_parse(p12, pass.constData(), &key, &cert, &ca);
    PKCS12_free(p12);
    if (ok != 1 || !cert || !key) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        throw NfceError(QStringLiteral("Senha incorreta ou certificado digital inválido%1")
                            .arg(path.isEmpty() ? QString() : QStringLiteral(": ") + path));
    }
    char cn[512] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn - 1);
    c.holder = QString::fromUtf8(cn);
    // "NAME:CNPJ"; the CNPJ may carry letters, so it is told from the name by its check digits.
    static const QRegularExpression cnpjRe(QStringLiteral("(?<![0-9A-Z])[0-9A-Z]{12}[0-9]{2}(?![0-9A-Z])"));
    for (auto it = cnpjRe.globalMatch(c.holder); it.hasNext();)
        if (const QString cand = it.next().captured(0); ValidaCGC(cand)) {
            c.cnpj = cand;
            break;
        }
    c.notBefore = fromAsn1(X509_get0_notBefore(cert));
    c.notAfter = fromAsn1(X509_get0_notAfter(cert));
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len > 0)
        c.certificateDer = QByteArray(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(ca, X509_free);
    return c;
}

// ---- signature -------------------------------------------------------------

namespace {

/// Every element named `name` that carries an Id attribute, in document order.
void elementsWithId(xmlNode* node, const QByteArray& name, std::vector<xmlNode*>& out)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name.constData())) && xmlHasProp(n, BAD_CAST "Id"))
            out.push_back(n);
        elementsWithId(n->children, name, out);
    }
}

} // namespace

QByteArray signEnveloped(const QByteArray& xml, const Certificate& cert, const QString& idElement)
{
    if (cert.isNull())
        throw NfceError(QStringLiteral("Certificado digital não carregado."));
    initCrypto();
    std::lock_guard lock(libMutex());
    DocPtr doc = parse(xml);
    if (!doc)
        throw NfceError(QStringLiteral("XML a assinar mal formado."));
    xmlNode* root = xmlDocGetRootElement(doc.get());
    std::vector<xmlNode*> found;
    elementsWithId(root, idElement.toUtf8(), found);
    // Exactly one: the reference must not be ambiguous.
    xmlAttr* idAttr = found.size() == 1 ? xmlHasProp(found.front(), BAD_CAST "Id") : nullptr;
    if (!idAttr)
        throw NfceError(QStringLiteral("XML sem o elemento %1 com Id.").arg(idElement));
    xmlChar* id = xmlNodeListGetString(doc.get(), idAttr->children, 1);
    const QByteArray uri = QByteArray("#") + reinterpret_cast<const char*>(id);
    xmlAddID(nullptr, doc.get(), id, idAttr);
    xmlFree(id);

    xmlNode* sign = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sign)
        throw NfceError(QStringLiteral("Falha ao preparar a assinatura digital."));
    xmlAddChild(root, sign);
    xmlNode* ref = xmlSecTmplSignatureAddReference(sign, xmlSecTransformSha1Id, nullptr,
                                                   reinterpret_cast<const xmlChar*>(uri.constData()), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId)
        || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw NfceError(QStringLiteral("Falha ao preparar a assinatura digital."));

    dropBlankText(sign);

    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(cert.pkcs12.constData()),
                                                static_cast<xmlSecSize>(cert.pkcs12.size()), xmlSecKeyDataFormatPkcs12,
                                                cert.password.toUtf8().constData(), nullptr, nullptr);
    const bool ok = ctx->signKey && xmlSecDSigCtxSign(ctx, sign) >= 0;
    xmlSecDSigCtxDestroy(ctx);
    if (!ok)
        throw NfceError(QStringLiteral("Falha ao assinar o XML com o certificado digital."));

    // KeyInfo carries the signer's certificate alone (the layout allows one), outside what is signed.
    xmlNs* ds = sign->ns;
    xmlNode* keyInfo = xmlNewChild(sign, ds, BAD_CAST "KeyInfo", nullptr);
    xmlNode* x509 = xmlNewChild(keyInfo, ds, BAD_CAST "X509Data", nullptr);
    xmlNewTextChild(x509, ds, BAD_CAST "X509Certificate", BAD_CAST cert.certificateDer.toBase64().constData());

    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &mem, &size, "UTF-8");
    QByteArray out(reinterpret_cast<const char*>(mem), size);
    xmlFree(mem);
    return out;
}

QByteArray digestValueOf(const QByteArray& signedXml)
{
    QXmlStreamReader r(signedXml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("DigestValue"))
            return r.readElementText().trimmed().toLatin1();
    }
    return {};
}

} // namespace mercalo::nfce
