#include "fiscal/nfce/nfce_document.h"

namespace mercalo::nfce {

namespace {
[[noreturn]] void notYet() { throw NfceError(QStringLiteral("NFC-e indisponível.")); }
}

QString nfceSettingsPath(const QString& settingsDir) { return settingsDir + QStringLiteral("/ConfNFCe.ini"); }
NfceSettings loadNfceSettings(const QString&) { return {}; }
bool saveNfceSettings(const QString&, const NfceSettings&) { return false; }
FiscalDocument fiscalDocumentOf(Dm&, int) { return FiscalDocument::Sat; }
void setFiscalDocument(Dm&, int, FiscalDocument) { notYet(); }
Certificate loadPkcs12(const QString&, const QString&) { notYet(); }
int daysToExpiry(const Certificate&, const QDateTime&) { return 0; }
QString certificateWarning(const NfceSettings&, const QDateTime&) { return {}; }
int accessKeyCheckDigit(const QString&) { return 0; }
QString accessKey(const KeyParts&) { return {}; }
int ufCode(const QString&) { return 0; }
QString qrCodeUrl(const QString&, Environment, const QString&, const QString&, const QString&, Emission,
                  const QDateTime&, double, const QByteArray&) { return {}; }
QString consumerUrl(const QString&, Environment) { return {}; }
BuiltDocument buildNfce(Dm&, const NfceSettings&, const BuildInput&) { notYet(); }
bool validateAgainstSchema(const QByteArray&, QString*) { return false; }
QString nfeSchemaDir() { return {}; }
QByteArray signEnveloped(const QByteArray&, const Certificate&) { notYet(); }
QByteArray digestValueOf(const QByteArray&) { return {}; }
IssuedDocument issueForSale(Dm&, const NfceSettings&, int, const QString&, Emission, const QDateTime&,
                            const QString&) { notYet(); }
IssuedDocument reissueInContingency(Dm&, const NfceSettings&, int, const QDateTime&, const QString&) { notYet(); }
StoredDocument loadDocument(Dm&, int) { notYet(); }
void markAuthorized(Dm&, int, const QString&, const QDateTime&, const QByteArray&) { notYet(); }
void markStatus(Dm&, int, const QString&) { notYet(); }

} // namespace mercalo::nfce
