#pragma once
// Transmission of NFC-e documents and their life afterwards: authorisation at
// the counter with offline contingency when the service does not answer, the
// queue that sends pending documents later (exactly once, across restarts and
// counters), cancellation inside the legal window and voids of unused numbers.
//
// State lives in nfce_documento (status PENDENTE, AUTORIZADA, REJEITADA,
// SUBSTITUIDA, CANCELADA, INUTILIZADA) plus the claim and retry columns; every
// change of a document's state is one transaction. A SUBSTITUIDA document is a
// normal emission that got no answer and was re-issued offline: the queue asks
// the service what became of it and cancels it (it was authorised after all)
// or voids its number (it never arrived).
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/transport.h"
#include "fiscal/nfce/transport_soap.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace mercalo {
class Dm;
}

namespace mercalo::nfce {

/// Section [Transmissao] of ConfNFCe.ini.
struct TransmissionSettings {
    QString uf = QStringLiteral("SP");
    int tpAmb = 2;               // 1 production, 2 homologation
    QMap<Service, QString> urls; // addresses typed in the settings (else the official ones)
    TlsSettings tls;
    int prazoCancelamentoMinutos = 30; // legal window of a cancellation
    int intervaloFilaSegundos = 30;    // first retry of the queue; doubles up to 10 minutes
    QString url(Service s) const;
};

/// Reads [Transmissao] of ConfNFCe.ini in `settingsDir`; the state, environment and
/// certificate come from the document settings. The certificate file is read into
/// memory; `error` gets a readable problem (missing certificate …).
TransmissionSettings readTransmissionSettings(const QString& settingsDir, QString* error = nullptr);

/// Signs the element carrying the Id attribute (`infEvento`, `infInut`) with the company's certificate.
using XmlSigner = std::function<QByteArray(const QByteArray& xml, const QString& idElement)>;

/// Enveloped XMLDSig (inclusive C14N, RSA-SHA1) of the one element `idElement`
/// with an Id attribute, with a PKCS#12 certificate; the Signature goes last
/// inside the root element. Throws NfceError.
QByteArray signElement(const QByteArray& xml, const QString& idElement, const QByteArray& pkcs12,
                       const QString& password);

enum class Outcome {
    Authorised,  // protocol stored (or event/void registered)
    Rejected,    // the service refused it (cStat/xMotivo)
    Contingency, // no answer: issued offline, queued
    Failed,      // refused before sending, or a problem that is not an outage
};

struct SendResult {
    Outcome outcome = Outcome::Failed;
    int cStat = 0;
    QString xMotivo;
    int documentId = 0; // the document that stands for the sale now
    QString chave;
    QString nProt;
    QByteArray xml;  // nfeProc / procEventoNFe / procInutNFe when registered
    QString message; // for the operator; empty after a clean success
};

struct QueuePass {
    int authorised = 0; // documents authorised in this pass
    int settled = 0;    // replaced emissions cancelled or voided
    int rejected = 0;   // now waiting for the operator
    bool offline = false;
};

struct QueueState {
    int pendentes = 0;  // waiting to be sent or settled
    int rejeitadas = 0; // need the operator
};

/// "Contingência: n NFC-e pendente(s)" …; empty when nothing waits.
QString queueCaption(const QueueState& s);

class NfceSender {
public:
    /// `worker` names this program instance in the claims (host + pid in production).
    /// `xmlDir` empty: the folder "NFCe" of the user's data.
    NfceSender(Dm& dm, Transport& transport, TransmissionSettings settings, XmlSigner signer, QString worker,
               QString xmlDir = {});

    /// The counter's transmission of an issued document (status PENDENTE). When the
    /// service does not answer, `contingencia` re-issues the sale offline; that
    /// document waits in the queue and the sale counts as issued.
    SendResult autorizar(int documentId, const std::function<IssuedDocument()>& contingencia);

    /// One pass over the due documents; stops at the first outage. Throws DbError.
    QueuePass enviarPendentes(int max = 50);

    /// Cancellation event (110111) of an authorised document within the legal window.
    SendResult cancelar(int documentId, const QString& justificativa);

    /// Void of numbers that carry no document (gaps of the numbering).
    SendResult inutilizar(int company, const QString& cnpj, int serie, int numeroInicial, int numeroFinal,
                          const QString& justificativa);

    /// NFeStatusServico4: Authorised with cStat 107 when the service is up.
    SendResult statusServico();

    /// Throws DbError.
    QueueState estado();

    /// Seconds a claim stands before another worker may take the document over.
    static constexpr int kClaimSeconds = 120;

private:
    struct Row;
    enum class Settle { Done, Rejected, Unreachable, Failed };
    Settle transmit(const Row& row, SendResult& out);
    Settle consultAndStore(const Row& row, SendResult& out);
    Settle settleReplaced(const Row& row, QueuePass& pass);
    void storeAuthorised(const Row& row, const ServiceAnswer& a, SendResult& out, const QString& keepStatus = {});
    void storeRejected(int id, int cStat, const QString& motivo);
    void release(int id, int tentativas);
    bool loadRow(int id, Row& row);
    TransportResult post(Service s, const QByteArray& msg);
    SendResult sendEvent(const Row& row, const QString& justificativa);
    SendResult sendVoid(int company, const QString& cnpj, int serie, int ini, int fim, const QString& just);
    QString saveFile(const QString& tipo, const QString& name, const QByteArray& xml);
    QString dhAgora() const;

    Dm& dm_;
    Transport& transport_;
    TransmissionSettings s_;
    XmlSigner signer_;
    QString worker_;
    QString xmlDir_;
};

} // namespace mercalo::nfce
