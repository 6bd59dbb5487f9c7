#pragma once
// NFC-e (model 65, layout 4.00): numbering, building, schema validation,
// signing, QR code and the stored document of a closed sale.
#include "data/db_error.h"
#include "platform/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace mercalo {
class Dm;
}

namespace mercalo::nfce {

enum class Emission { Normal = 1, OfflineContingency = 9 };  // tpEmis
enum class Environment { Production = 1, Homologation = 2 }; // tpAmb

/// A sale or a setting that cannot become a valid NFC-e; the text is for the operator.
class NfceError : public Error {
public:
    using Error::Error;
};

/// The workstation's NFC-e settings ("ConfNFCe.ini" in the settings folder).
struct NfceSettings {
    Environment environment = Environment::Homologation;
    int series = 1;
    QString cscId;               // cIdToken, up to 6 digits
    QString csc;                 // kept protected in the file
    QString certificatePath;     // PKCS#12 file
    QString certificatePassword; // kept protected in the file
    QString uf = QStringLiteral("SP");
    QString ie;                                  // emitter's state registration
    int crt = 1;                                 // used only while the company row has no regime (empresa.emp_crt)
    QString cMunFG;                              // IBGE city code of the emitter (7 digits)
    QString xLgr, nro, xBairro, xMun, cep, fone; // emitter address; empty -> company row
    // infRespTec (written when the CNPJ is filled)
    QString respCnpj, respContato, respEmail, respFone;
    // Addresses of states outside the built-in table (QR code and consumer lookup)
    QString qrCodeBaseUrl, consumerBaseUrl;
};

/// Settings file path: settingsDir + "/ConfNFCe.ini".
QString nfceSettingsPath(const QString& settingsDir);
NfceSettings loadNfceSettings(const QString& settingsDir);
/// Writes the file (CSC and certificate password protected). Returns false on a write error.
bool saveNfceSettings(const QString& settingsDir, const NfceSettings& s);

/// The company's fiscal document choice (`empresa`.`emp_doc_fiscal`).
enum class FiscalDocument { Sat, Nfce };
/// Reads the choice; SAT when the company row or the column holds anything else. Throws DbError.
FiscalDocument fiscalDocumentOf(Dm& dm, int company);
void setFiscalDocument(Dm& dm, int company, FiscalDocument doc);

/// A PKCS#12 certificate loaded for signing.
struct Certificate {
    QByteArray pkcs12; // the file's bytes
    QString password;
    QString holder; // subject CN
    QString cnpj;   // CNPJ found in the holder (with valid check digits), may be empty
    QDateTime notBefore;
    QDateTime notAfter;
    QByteArray certificateDer;
    bool isNull() const { return pkcs12.isEmpty(); }
};
/// Loads and opens a PKCS#12 file; throws NfceError naming the file when it cannot.
Certificate loadPkcs12(const QString& path, const QString& password);
/// The same from the file's bytes; `path`, when given, names it in the messages.
Certificate openPkcs12(const QByteArray& pkcs12, const QString& password, const QString& path);
/// Days from `now` until the certificate's notAfter (negative when expired).
int daysToExpiry(const Certificate& c, const QDateTime& now);
/// The warning to show when the configured certificate expires within 30 days
/// (or cannot be read); empty when none is due or NFC-e is not configured.
QString certificateWarning(const NfceSettings& s, const QDateTime& now);
/// The same for the login / main window: empty unless `company` issues NFC-e.
/// Reads the settings from dm.settingsDir(). Database errors give no warning.
QString startupCertificateWarning(Dm& dm, int company, const QDateTime& now);

/// Parts of the 44-character access key.
struct KeyParts {
    int cUF = 35;
    QDate issued; // AAMM
    QString cnpj; // 14 characters: digits, or letters and digits (alphanumeric CNPJ)
    int model = 65;
    int series = 1;
    int number = 0;
    Emission emission = Emission::Normal;
    int cNF = 0; // 8 digits
};
/// Modulus-11 check digit of the key's first 43 characters (weights 2..9 from the
/// right; remainder 0 or 1 -> 0); a letter counts as its ASCII code minus 48.
int accessKeyCheckDigit(const QString& digits43);
/// The 44-character key (letters only where the emitter's CNPJ has them).
QString accessKey(const KeyParts& k);
/// IBGE code of a state (SP -> 35); 0 when unknown.
int ufCode(const QString& uf);

/// QR code address (without "?p=") of the state; from the settings when it is filled,
/// else from the built-in table. Empty when unknown.
QString qrCodeBaseUrl(const NfceSettings& s);
/// QR code URL (version 2): online form "chave|2|tpAmb|cIdToken|hash"; offline
/// form "chave|2|tpAmb|dia|vNF|digVal-hex|cIdToken|hash". `digestValue` is the
/// base64 DigestValue of the signature (offline only).
QString qrCodeUrl(const QString& baseUrl, Environment env, const QString& key, const QString& cscId, const QString& csc,
                  Emission emission, const QDateTime& issued = {}, double total = 0,
                  const QByteArray& digestValue = {});
/// Consumer lookup address (urlChave) of the state; empty when unknown.
QString consumerUrl(const QString& uf, Environment env);
/// The same, preferring the settings' address.
QString consumerUrl(const NfceSettings& s);

/// Everything needed to build one document besides the sale.
struct BuildInput {
    int company = 0;
    QString saleCode;
    QString consumerDocument; // CPF/CNPJ typed at the closing, digits; empty for none
    int series = 1;
    int number = 1;
    int cNF = 0;
    Emission emission = Emission::Normal;
    QDateTime issued;           // dhEmi, local time with offset
    QDateTime contingencySince; // dhCont
    QString contingencyReason;  // xJust
};

/// Built, unsigned <NFe> (infNFe with Id "NFe" + key); throws NfceError/DbError.
struct BuiltDocument {
    QString accessKey;
    QByteArray xml;
    double total = 0;
    bool carriesIbsCbs = false; // IBSCBSTot written
    double ibsUf = 0, ibsMun = 0, cbs = 0;
};
BuiltDocument buildNfce(Dm& dm, const NfceSettings& s, const BuildInput& in);

/// Validates a document against the shipped 4.00 schema. `error` gets the first problem.
bool validateAgainstSchema(const QByteArray& xml, QString* error);
/// Folder of the shipped NF-e schemas: $MERCALO_NFE_SCHEMA_DIR, the installed
/// share/mercalo/schema/nfe, or the source tree's resources/schema/nfe.
QString nfeSchemaDir();

/// Enveloped XMLDSig (RSA-SHA1, inclusive C14N) of the one element `idElement`
/// with an Id attribute (infNFe, infEvento, infInut); the Signature goes last in
/// the root element. Returns the signed document. Throws NfceError.
QByteArray signEnveloped(const QByteArray& xml, const Certificate& cert,
                         const QString& idElement = QStringLiteral("infNFe"));
/// DigestValue (base64) of a signed document; empty when not signed.
QByteArray digestValueOf(const QByteArray& signedXml);

struct IssuedDocument {
    int id = 0; // nfce_documento.id
    int company = 0;
    int series = 0;
    int number = 0;
    QString accessKey;
    Emission emission = Emission::Normal;
    QByteArray signedXml; // <NFe> signed
    QString qrCodeUrl;
    QString consumerUrl;
};

/// Issues the NFC-e of a closed sale: takes the next number of (company,
/// series) with the numbering row locked in the same transaction that stores
/// the document (status "PENDENTE"), builds, validates and signs it. Nothing is
/// written and no number consumed when any step fails (NfceError/DbError).
struct IssueRequest {
    int company = 0;
    QString saleCode;
    QString consumerDocument; // CPF/CNPJ typed at the closing; empty for none
    Emission emission = Emission::Normal;
    QDateTime contingencySince; // offline contingency only
    QString contingencyReason;  // 15..256 characters
};
IssuedDocument issueForSale(Dm& dm, const NfceSettings& s, const IssueRequest& request);

/// Re-issues the sale of document `documentId` as offline contingency with a new
/// number and key; the old document is marked "SUBSTITUIDA".
IssuedDocument reissueInContingency(Dm& dm, const NfceSettings& s, int documentId, const QDateTime& since,
                                    const QString& reason);

/// A stored document row.
struct StoredDocument {
    int id = 0;
    int company = 0;
    int series = 0;
    int number = 0;
    QString saleCode;
    QString accessKey;
    Emission emission = Emission::Normal;
    Environment environment = Environment::Homologation;
    QString status; // PENDENTE, AUTORIZADA, REJEITADA, SUBSTITUIDA, CANCELADA
    QByteArray xml;
    QString protocol;
    QDateTime authorizedAt;
    QString qrCodeUrl;
};
StoredDocument loadDocument(Dm& dm, int documentId);
/// Records the authority's answer (protocol and nfeProc when authorised).
void markAuthorized(Dm& dm, int documentId, const QString& protocol, const QDateTime& at,
                    const QByteArray& procXml = {});
void markStatus(Dm& dm, int documentId, const QString& status);

} // namespace mercalo::nfce
