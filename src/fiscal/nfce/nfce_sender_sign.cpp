// Enveloped XMLDSig of the events and voids the sender transmits: inclusive
// C14N (libxml2), SHA-1 digest and RSA-SHA1 signature (OpenSSL) with the
// company's PKCS#12 certificate, as the NF-e layout asks.
#include "fiscal/nfce/nfce_sender.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace mercalo::nfce {
namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Returns null on malformed XML, with libxml2's messages silenced, so callers must test the
// pointer. Blank text nodes are kept because dropping them would change the canonical bytes and so
// the digest. XML_PARSE_NONET keeps the parser from fetching anything over the network.
DocPtr parse(const QByteArray& xml)
{
    return DocPtr(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "assinar.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
}

// Canonical form (C14N 1.0, no comments) of the subtree the XPath condition selects.
QByteArray canonical(xmlDoc* doc, const QByteArray& subtree)
{
    // Attributes and namespace nodes are listed beside the elements because C14N over a node set
    // writes only what the set contains. The namespace axis also yields declarations inherited
    // from ancestors, so an xmlns declared on the root appears on the top element of the subtree,
    // as inclusive C14N requires.
    const QByteArray expr = "(//. | //@* | //namespace::*)[ancestor-or-self::*[" + subtree + "]]";
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc), &xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> nodes(
        ctx ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.constData()), ctx.get()) : nullptr,
        &xmlXPathFreeObject);
    if (!nodes || !nodes->nodesetval || nodes->nodesetval->nodeNr == 0)
        return {};
    xmlChar* out = nullptr;
    // The return value is the byte count, negative on failure. The buffer belongs to libxml2, so
    // it is copied and then released with xmlFree.
    const int n = xmlC14NDocDumpMemory(doc, nodes->nodesetval, XML_C14N_1_0, nullptr, 0, &out);
    QByteArray c = n > 0 ? QByteArray(reinterpret_cast<const char*>(out), n) : QByteArray();
    xmlFree(out);
    return c;
}

struct Pkcs12Parts {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, &X509_free};
};

Pkcs12Parts openPkcs12(const QByteArray& pkcs12, const QString& password)
{
    // Provider loading affects the whole process, hence the once flag. Loading any provider
    // explicitly turns off OpenSSL's automatic fallback to the default one, so "default" has to be
    // loaded beside "legacy".
    static std::once_flag providers;
    // Certificates exported by older tools use algorithms kept in OpenSSL 3's legacy provider.
    std::call_once(providers, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
    Pkcs12Parts parts;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pkcs12.constData());
    // d2i_PKCS12 advances the pointer it is given, so it works on p and the caller's buffer stays
    // as it was.
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, pkcs12.size()), &PKCS12_free);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const QByteArray pass = password.toUtf8();
    // PKCS12_parse can succeed for a file that lacks a private key or a certificate, so both are
    // tested too. The free functions accept null, which lets one branch clean up after every kind
    // of failure.
    if (!p12 || PKCS12_parse(p12.get(), pass.constData(), &key, &cert, &ca) != 1 || !key || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        throw NfceError(QStringLiteral("Não foi possível abrir o certificado digital (senha ou arquivo inválido)."));
    }
    // The extra chain certificates are dropped; only the certificate matching the key goes into
    // the signature.
    sk_X509_pop_free(ca, X509_free);
    parts.key.reset(key);
    parts.cert.reset(cert);
    return parts;
}

QByteArray rsaSha1(EVP_PKEY* key, const QByteArray& data)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t len = 0;
    // With a null output buffer, EVP_DigestSign only reports the largest signature size, for
    // example 256 bytes for a 2048-bit RSA key. The second call signs and sets len to the size
    // really written.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size()))
               != 1)
        throw NfceError(QStringLiteral("Falha ao assinar com o certificado digital."));
    QByteArray sig(static_cast<qsizetype>(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()))
        != 1)
        throw NfceError(QStringLiteral("Falha ao assinar com o certificado digital."));
    sig.resize(static_cast<qsizetype>(len));
    return sig;
}

} // namespace

QByteArray signElement(const QByteArray& xml, const QString& idElement, const QByteArray& pkcs12, const QString& password)
{
    // The name is pasted between quotes into an XPath expression, so a value such as a'b is
    // refused before it can alter the query.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    if (!name.match(idElement).hasMatch())
        throw NfceError(QStringLiteral("Elemento a assinar inválido."));
    const Pkcs12Parts parts = openPkcs12(pkcs12, password);

    DocPtr doc = parse(xml);
    if (!doc)
        throw NfceError(QStringLiteral("XML a assinar mal formado."));
    // The same condition serves the lookup here and the digest below, so both address the same
    // element. local-name() makes it match whatever the namespace.
    const QByteArray target = "local-name()='" + idElement.toLatin1() + "' and @Id";
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                        &xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(("//*[" + target + "]").constData()), ctx.get()),
        &xmlXPathFreeObject);
    // Exactly one match is required: with two, canonical() would join both subtrees in one digest
    // while the Reference names a single Id.
    if (!found || !found->nodesetval || found->nodesetval->nodeNr != 1)
        throw NfceError(QStringLiteral("XML sem o elemento %1 com Id.").arg(idElement));
    xmlChar* idValue = xmlGetProp(found->nodesetval->nodeTab[0], BAD_CAST "Id");
    const QByteArray id(reinterpret_cast<const char*>(idValue));
    xmlFree(idValue);
    // The Id is inserted unescaped into the Reference URI, so only letters and digits pass.
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!idPattern.match(QString::fromLatin1(id)).hasMatch())
        throw NfceError(QStringLiteral("Id do elemento %1 inválido.").arg(idElement));

    // The digest is taken before the Signature is inserted, which agrees with the
    // enveloped-signature transform: a verifier removes the Signature before hashing.
    const QByteArray digest =
        QCryptographicHash::hash(canonical(doc.get(), target), QCryptographicHash::Sha1).toBase64();
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the DER buffer itself, and OPENSSL_free must
    // release it.
    const int derLen = i2d_X509(parts.cert.get(), &der);
    const QByteArray certificate = QByteArray(reinterpret_cast<const char*>(der), derLen).toBase64();
    OPENSSL_free(der);

    // The block has no whitespace between tags because blanks inside SignedInfo would be signed as
    // well. SignatureValue starts empty and lies outside SignedInfo, so filling it later leaves
    // the signed bytes unchanged.
    const QByteArray signature =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#"
        + id
        + "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
          "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
          "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>"
        + digest
        + "</DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue><KeyInfo><X509Data>"
          "<X509Certificate>"
        + certificate + "</X509Certificate></X509Data></KeyInfo></Signature>";

    // The Signature goes last inside the root element; SignedInfo is canonicalised where it stands.
    QByteArray text = xml.trimmed();
    // The last "</" opens the root's closing tag: in <a><b Id="x"/></a> it is at index 14, and the
    // Signature goes in there. A document that is only a self-closing root has none and is
    // refused.
    const qsizetype close = text.lastIndexOf("</");
    if (close < 0)
        throw NfceError(QStringLiteral("XML a assinar mal formado."));
    text.insert(close, signature);
    // Parsing again with the Signature in place gives SignedInfo the namespaces it inherits there,
    // which its canonical form must carry.
    DocPtr placed = parse(text);
    if (!placed)
        throw NfceError(QStringLiteral("XML a assinar mal formado."));
    const QByteArray signedInfo = canonical(placed.get(), "local-name()='SignedInfo'");
    const QByteArray value = rsaSha1(parts.key.get(), signedInfo).toBase64();
    // The value is written into the text, not into the parsed tree, so the rest of the document
    // keeps its bytes and is never serialised again.
    text.replace("<SignatureValue></SignatureValue>", "<SignatureValue>" + value + "</SignatureValue>");
    return text;
}

} // namespace mercalo::nfce
