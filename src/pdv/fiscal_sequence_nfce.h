#pragma once
// The fiscal sale sequence when the company issues NFC-e: issue and sign the
// document, send it, and print its DANFE. Without an answer from the service
// the sale is issued offline at once and the queue sends it later; a
// rejection leaves the sale without a document ("NÃO") and says why.
#include "fiscal/nfce/nfce_sender.h"
#include "pdv/fiscal_sequence.h"
#include "pdv/receipt.h"

#include <QString>

#include <functional>
#include <memory>

namespace mercalo {
class Dm;
struct Session;
} // namespace mercalo

namespace mercalo::pdv {

/// True when the company issues NFC-e instead of the CF-e (false on a database error).
bool empresaEmiteNfce(Dm& dm, int company);

class NfceFiscalSequence : public FiscalSequence {
public:
    /// Makes the transport for the settings (libcurl in production, tests may wrap it).
    using TransportFactory = std::function<std::unique_ptr<nfce::Transport>(const nfce::TlsSettings&)>;

    /// `settingsDir` empty: the data module's settings folder; `reportsDir` empty:
    /// "Relatorios" of the working directory.
    NfceFiscalSequence(Dm& dm, const Session& session, ReportOutput& output, QString settingsDir = {},
                       QString reportsDir = {}, TransportFactory transport = {});
    /// The same, keeping `output` for as long as the sequence lives.
    NfceFiscalSequence(Dm& dm, const Session& session, std::unique_ptr<ReportOutput> output, QString settingsDir = {});

    bool run(const FiscalSaleRequest& request) override;

    /// The outcome of the last run (for the caller and tests).
    const nfce::SendResult& last() const { return last_; }

    inline static const QString kMotivoContingencia =
        QStringLiteral("Sem resposta do servico de autorizacao da SEFAZ no prazo");

private:
    bool fail(const QString& codigoVenda, const QString& message);
    void printDanfe(int documentId, bool preview);

    Dm& dm_;
    const Session& session_;
    std::unique_ptr<ReportOutput> owned_;
    ReportOutput& output_;
    QString settingsDir_;
    QString reportsDir_;
    TransportFactory transport_;
    nfce::SendResult last_;
};

} // namespace mercalo::pdv
