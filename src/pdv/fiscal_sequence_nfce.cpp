#include "pdv/fiscal_sequence_nfce.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/nfce/nfce_danfe.h"
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_queue.h"
#include "platform/clock.h"
#include "platform/cpf_cnpj.h"
#include "platform/dialogs.h"
#include "print/report.h"

namespace mercalo::pdv {
namespace {

} // namespace

bool empresaEmiteNfce(Dm& dm, int company)
{
    try {
        return nfce::fiscalDocumentOf(dm, company) == nfce::FiscalDocument::Nfce;
    } catch (const DbError&) {
        return false;
    }
}

NfceFiscalSequence::NfceFiscalSequence(Dm& dm, const Session& session, ReportOutput& output, QString settingsDir,
                                       QString reportsDir, TransportFactory transport)
    : dm_(dm), session_(session), output_(output),
      settingsDir_(settingsDir.isEmpty() ? dm.settingsDir() : std::move(settingsDir)),
      reportsDir_(std::move(reportsDir)), transport_(std::move(transport))
{
    if (!transport_)
        transport_ = [](const nfce::TlsSettings& t) { return std::make_unique<nfce::CurlTransport>(t); };
}

NfceFiscalSequence::NfceFiscalSequence(Dm& dm, const Session& session, std::unique_ptr<ReportOutput> output,
                                       QString settingsDir)
    : NfceFiscalSequence(dm, session, *output, std::move(settingsDir))
{
    owned_ = std::move(output);
}

bool NfceFiscalSequence::fail(const QString& codigoVenda, const QString& message)
{
    QString text = message.trimmed();
    try {
        dm_.exec(QStringLiteral("UPDATE pedidos SET ped_NF = 'NÃO' WHERE ped_codigo = :c"),
                 {{QStringLiteral("c"), codigoVenda}});
    } catch (const DbError& e) {
        text += QStringLiteral("\n") + e.text();
    }
    dm_.dialogs().message(text, MessageKind::Error);
    return false;
}

void NfceFiscalSequence::printDanfe(int documentId, bool preview)
{
    print::Report report;
    nfce::prepareDanfe(dm_, report, documentId, reportsDir_);
    const print::PreparedReport prepared = report.prepare();
    if (preview)
        output_.preview(prepared);
    else
        output_.print(prepared, false);
}

bool NfceFiscalSequence::run(const FiscalSaleRequest& r)
{
    last_ = {};
    const nfce::NfceSettings settings = nfce::loadNfceSettings(settingsDir_);
    QString settingsError;
    const nfce::TransmissionSettings ts = nfce::readTransmissionSettings(settingsDir_, &settingsError);
    if (!settingsError.isEmpty())
        return fail(r.codigoVenda, settingsError);

    nfce::IssuedDocument issued;
    try {
        nfce::IssueRequest req;
        req.company = session_.COD_EMPRESA;
        req.saleCode = r.codigoVenda;
        req.consumerDocument = normalizaDocumento(r.cpf);
        issued = nfce::issueForSale(dm_, settings, req);
    } catch (const nfce::NfceError& e) {
        return fail(r.codigoVenda, e.text());
    } catch (const DbError& e) {
        return fail(r.codigoVenda, QStringLiteral("Erro ao emitir a NFC-e: ") + e.text());
    }

    const std::unique_ptr<nfce::Transport> transport = transport_(ts.tls);
    // Events and voids are the queue's business; the counter only authorises.
    nfce::NfceSender sender(dm_, *transport, ts, {}, nfce::workerName());
    const QDateTime desde = dm_.clock().now();
    last_ = sender.autorizar(
        issued.id, [&] { return nfce::reissueInContingency(dm_, settings, issued.id, desde, kMotivoContingencia); });

    switch (last_.outcome) {
    case nfce::Outcome::Rejected:
    case nfce::Outcome::Failed:
        return fail(r.codigoVenda, last_.message);
    case nfce::Outcome::Contingency:
        dm_.dialogs().message(QStringLiteral("A SEFAZ não respondeu: NFC-e emitida em contingência off-line.\n"
                                             "Ela será transmitida assim que o serviço voltar."),
                              MessageKind::Warning);
        break;
    case nfce::Outcome::Authorised:
        if (!last_.message.isEmpty())
            dm_.dialogs().message(last_.message, MessageKind::Warning);
        break;
    }

    // The document exists: a printing problem is shown, the sale keeps its fiscal mark.
    try {
        printDanfe(last_.documentId, r.preview);
    } catch (const nfce::NfceError& e) {
        dm_.dialogs().message(e.text(), MessageKind::Error);
    } catch (const print::ReportError& e) {
        dm_.dialogs().message(e.text(), MessageKind::Error);
    } catch (const DbError& e) {
        dm_.dialogs().message(e.text(), MessageKind::Error);
    }
    return true;
}

} // namespace mercalo::pdv
