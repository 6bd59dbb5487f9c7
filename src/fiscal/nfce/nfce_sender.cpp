/*
 * Carries NFC-e documents through the SEFAZ services and records each verdict in nfce_documento. A
 * send from the counter or the queue first claims the row with one UPDATE, posts the XML and then
 * stores an authorisation, stores a rejection or gives the claim back with a growing wait. When
 * the counter gets no answer, a callback issues the sale offline and the queue later settles the
 * replaced document by cancelling it or voiding its number. A claim left behind expires after
 * kClaimSeconds, so a worker that dies does not block its document.
 */
#include "fiscal/nfce/nfce_sender.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

namespace mercalo::nfce {
namespace {

const QString kSecao = QStringLiteral("Transmissao");
const QString kSemResposta = QStringLiteral("O serviço da SEFAZ não respondeu: %1");
// Goes straight to sendEvent and sendVoid, which do not check its length. Keep it within the 15 to
// 255 characters that cancelar and inutilizar demand of typed text.
const QString kJustSubstituida = QStringLiteral("NFC-e substituida por emissao em contingencia off-line");

// Shared by the first send, the query after a duplicity and the settling of a replaced document,
// so that they agree on what counts as authorised.
bool autorizado(int c)
{
    return c == 100 || c == 150;
}

// No verdict on the document: batch still in processing (103, 105) or the
// service paralysed (108, 109). Sent again later it comes back as a duplicity.
bool semVeredito(int c)
{
    return c == 103 || c == 105 || c == 108 || c == 109;
}

QString sql(const char* s)
{
    return QString::fromUtf8(s);
}

// The remainder keeps the batch number within 15 digits; present-day milliseconds have 13 and pass
// unchanged.
qint64 lote(const QDateTime& t)
{
    return t.toMSecsSinceEpoch() % 1000000000000000LL;
}

} // namespace

// A snapshot taken by loadRow. It does not follow later updates, so code that needs what was just
// stored must load the row again.
struct NfceSender::Row {
    int id = 0;
    int company = 0;
    QString pedCodigo;
    QString chave;
    int serie = 0;
    int numero = 0;
    int tpEmis = 1;
    QString status;
    QByteArray xml;
    int tentativas = 0;
    QString nProt;
    QString dhRecbto;
};

// A typed address wins over the default for the state and environment. The result may be empty,
// which post reports.
QString TransmissionSettings::url(Service s) const
{
    const QString typed = urls.value(s).trimmed();
    return typed.isEmpty() ? defaultServiceUrl(uf, tpAmb, s) : typed;
}

// Returns whatever could be read even when `error` is set. Without a certificate the pkcs12 bytes
// stay empty, and post then refuses to send, while work that needs only the database goes on.
TransmissionSettings readTransmissionSettings(const QString& settingsDir, QString* error)
{
    const NfceSettings doc = loadNfceSettings(settingsDir);
    TransmissionSettings s;
    s.uf = doc.uf.trimmed().toUpper();
    s.tpAmb = doc.environment == Environment::Production ? 1 : 2;
    s.tls.pkcs12Password = doc.certificatePassword;
    const IniFile ini(nfceSettingsPath(settingsDir));
    // Kept within 1 to 120 seconds and turned into milliseconds: 0 gives 1000 and 500 gives
    // 120000.
    s.tls.timeoutMs = std::clamp(ini.readInt(kSecao, QStringLiteral("TimeoutSegundos"), 8), 1, 120) * 1000;
    s.tls.caFile = ini.readString(kSecao, QStringLiteral("CA")).trimmed();
    s.prazoCancelamentoMinutos = std::max(1, ini.readInt(kSecao, QStringLiteral("PrazoCancelamentoMinutos"), 30));
    s.intervaloFilaSegundos = std::max(5, ini.readInt(kSecao, QStringLiteral("IntervaloFilaSegundos"), 30));
    for (Service sv : {Service::Autorizacao, Service::RetAutorizacao, Service::StatusServico,
                       Service::ConsultaProtocolo, Service::RecepcaoEvento, Service::Inutilizacao}) {
        const QString u = ini.readString(kSecao, QStringLiteral("URL_") + serviceName(sv)).trimmed();
        if (!u.isEmpty())
            s.urls.insert(sv, u);
    }
    const QString cert = doc.certificatePath.trimmed();
    if (cert.isEmpty()) {
        if (error)
            *error = QStringLiteral("Certificado digital da empresa não configurado.");
        return s;
    }
    QFile f(cert);
    // A missing file has size 0 and fails at open; a file above 1 MiB is refused before it is
    // read.
    if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível ler o certificado digital %1").arg(cert);
        return s;
    }
    s.tls.pkcs12 = f.readAll();
    return s;
}

// With 2 pending and 1 rejected the text is "Contingência: 2 NFC-e pendente(s) | 1 NFC-e
// rejeitada(s)"; with neither it is empty, which queueStatusCaption tests.
QString queueCaption(const QueueState& s)
{
    QStringList parts;
    if (s.pendentes > 0)
        parts << QStringLiteral("Contingência: %1 NFC-e pendente(s)").arg(s.pendentes);
    if (s.rejeitadas > 0)
        parts << QStringLiteral("%1 NFC-e rejeitada(s)").arg(s.rejeitadas);
    return parts.join(QStringLiteral(" | "));
}

// `dm` and `transport` are kept by reference and must outlive the sender; the settings are its own
// copy.
NfceSender::NfceSender(Dm& dm, Transport& transport, TransmissionSettings settings, XmlSigner signer, QString worker,
                       QString xmlDir)
    : dm_(dm), transport_(transport), s_(std::move(settings)), signer_(std::move(signer)), worker_(std::move(worker)),
      xmlDir_(std::move(xmlDir))
{
    if (xmlDir_.isEmpty())
        xmlDir_ = dataPath(QStringLiteral("NFCe"));
}

QString NfceSender::dhAgora() const
{
    const QDateTime t = dm_.clock().now();
    const int off = t.offsetFromUtc();
    // The sign is written apart, so hours and minutes come from the absolute offset: -10800
    // seconds gives -03:00 and -12600 gives -03:30.
    const int a = off < 0 ? -off : off;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2")
                 .arg(a / 3600, 2, 10, QLatin1Char('0'))
                 .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// A missing certificate or address comes back as a result with just an error text, without
// touching the network.
TransportResult NfceSender::post(Service s, const QByteArray& msg)
{
    const QString url = s_.url(s);
    if (s_.tls.pkcs12.isEmpty()) {
        TransportResult r;
        r.error = QStringLiteral("Certificado digital da empresa não configurado.");
        return r;
    }
    if (url.isEmpty()) {
        TransportResult r;
        r.error = QStringLiteral("Endereço do serviço %1 não configurado para a UF %2.").arg(serviceName(s), s_.uf);
        return r;
    }
    return transport_.post(url, soapEnvelope(s, msg));
}

// Returns a warning or an empty text. Callers put it in the message of a result that is already
// Authorised, so a full disk does not undo what the service accepted. The month folder follows
// today's date, not the document's.
QString NfceSender::saveFile(const QString& tipo, const QString& name, const QByteArray& xml)
{
    const QDate d = dm_.clock().today();
    const QString dir = QDir(xmlDir_).filePath(tipo + d.toString(QStringLiteral("/yyyy/MM")));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    // QSaveFile puts the file in place at commit, so a failed write leaves no half-written XML
    // under the final name.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        return QStringLiteral("Não foi possível gravar o arquivo %1").arg(path);
    return {};
}

// Looks up by id alone, with no test of company or status; callers that need one must make it.
// `row` is unchanged when the result is false.
bool NfceSender::loadRow(int id, Row& row)
{
    QSqlQuery q = dm_.exec(sql("SELECT id, cod_empresa, ped_codigo, chave, serie, numero, tp_emis, status, xml, "
                               "tentativas, protocolo, dh_recbto FROM nfce_documento WHERE id = :id"),
                           {{QStringLiteral("id"), id}});
    if (!q.next())
        return false;
    row.id = q.value(0).toInt();
    row.company = q.value(1).toInt();
    row.pedCodigo = q.value(2).toString();
    row.chave = q.value(3).toString();
    row.serie = q.value(4).toInt();
    row.numero = q.value(5).toInt();
    row.tpEmis = q.value(6).toInt();
    row.status = q.value(7).toString();
    row.xml = q.value(8).toString().toUtf8();
    row.tentativas = q.value(9).toInt();
    row.nProt = q.value(10).toString();
    row.dhRecbto = q.value(11).toString();
    return true;
}

// Records an authorisation and fills `out`. settleReplaced passes `keepStatus` to hold the row at
// SUBSTITUIDA until its cancellation is registered; the other callers leave it empty. A message
// beside the Authorised outcome means that the folder copy failed.
void NfceSender::storeAuthorised(const Row& row, const ServiceAnswer& a, SendResult& out, const QString& keepStatus)
{
    const QByteArray proc = nfeProc(row.xml, a.protXml);
    // The clock stands in for a receipt time that cannot be parsed. The service's own text goes to
    // dh_recbto unchanged, and sendEvent later measures the cancellation deadline from it.
    QDateTime at = QDateTime::fromString(a.protDhRecbto, Qt::ISODate);
    at = at.isValid() ? at.toLocalTime() : dm_.clock().now();
    dm_.transaction([&] {
        markAuthorized(dm_, row.id, a.nProt, at, proc);
        dm_.exec(sql("UPDATE nfce_documento SET c_stat = :c, x_motivo = :m, dh_recbto = :dh, atencao = 0, "
                     "reservado_por = NULL, reservado_em = NULL WHERE id = :id"),
                 {{QStringLiteral("c"), a.protCStat},
                  {QStringLiteral("m"), a.protMotivo.left(255)},
                  {QStringLiteral("dh"), a.protDhRecbto},
                  {QStringLiteral("id"), row.id}});
        // Must follow markAuthorized, so that the requested status is the one that remains.
        if (!keepStatus.isEmpty())
            markStatus(dm_, row.id, keepStatus);
        // `row` still holds the status from before the send. A replaced document is SUBSTITUIDA
        // there and does not touch the sale.
        if (!row.pedCodigo.isEmpty() && row.status == QLatin1String("PENDENTE"))
            dm_.exec(sql("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :p"),
                     {{QStringLiteral("p"), row.pedCodigo}});
    });
    // Filled after the transaction, so a DbError cannot leave `out` claiming an authorisation that
    // was not stored.
    out.outcome = Outcome::Authorised;
    out.cStat = a.protCStat;
    out.xMotivo = a.protMotivo;
    out.documentId = row.id;
    out.chave = row.chave;
    out.nProt = a.nProt;
    out.xml = proc;
    // The database holds the authorised XML; the folder copy is for the accountant.
    out.message = saveFile(QStringLiteral("Autorizadas"), row.chave + QStringLiteral("-procNFe.xml"), proc);
}

// atencao = 1 takes the row out of the queue's selection and into the rejected count of estado.
// autorizar passes code 0 for a failure that brought no verdict.
void NfceSender::storeRejected(int id, int cStat, const QString& motivo)
{
    dm_.exec(sql("UPDATE nfce_documento SET status = 'REJEITADA', c_stat = :c, x_motivo = :m, atencao = 1, "
                 "reservado_por = NULL, reservado_em = NULL WHERE id = :id"),
             {{QStringLiteral("c"), cStat}, {QStringLiteral("m"), motivo.left(255)}, {QStringLiteral("id"), id}});
}

// Gives the claim back and doubles the wait at each attempt, up to 600 seconds. With an interval
// of 30 the waits are 30, 60, 120, 240, 480 and then 600. The shift stops at 10 to keep the value
// in bounds.
void NfceSender::release(int id, int tentativas)
{
    const qint64 wait = std::min<qint64>(600, qint64(s_.intervaloFilaSegundos) << std::min(tentativas, 10));
    // The test on the worker leaves the row alone when the claim expired and another worker has
    // taken it.
    dm_.exec(sql("UPDATE nfce_documento SET tentativas = tentativas + 1, proxima_tentativa = :t, "
                 "reservado_por = NULL, reservado_em = NULL WHERE id = :id AND reservado_por = :w"),
             {{QStringLiteral("t"), dm_.clock().now().addSecs(wait)},
              {QStringLiteral("id"), id},
              {QStringLiteral("w"), worker_}});
}

// Posts the document and sorts the answer. Done and Rejected are already stored and their claim
// cleared; Unreachable and Failed store nothing, and the caller decides what becomes of the claim.
NfceSender::Settle NfceSender::transmit(const Row& row, SendResult& out)
{
    out.documentId = row.id;
    out.chave = row.chave;
    const TransportResult t = post(Service::Autorizacao, enviNFe(lote(dm_.clock().now()), row.xml));
    if (t.unreachable()) {
        out.message = kSemResposta.arg(t.error);
        return Settle::Unreachable;
    }
    if (t.status != TransportStatus::Ok || t.httpCode >= 400) {
        out.message = t.error;
        return Settle::Failed;
    }
    const ServiceAnswer a = parseAnswer(t.body);
    if (!a.valid) {
        // A half-read or foreign page: as if nothing came back.
        out.message = kSemResposta.arg(a.error);
        return Settle::Unreachable;
    }
    // The batch and the document each have a code. When a protocol came, its code is the verdict:
    // batch code 104 with protocol code 100 counts as authorised.
    const int code = a.hasProtocol ? a.protCStat : a.cStat;
    const QString motivo = a.hasProtocol ? a.protMotivo : a.xMotivo;
    if (autorizado(code)) {
        storeAuthorised(row, a, out);
        return Settle::Done;
    }
    if (code == 204)
        return consultAndStore(row, out); // sent before, the answer was lost: fetch the protocol
    // Reported like silence, so the counter goes to contingency and the queue tries again later
    // instead of storing a rejection.
    if (semVeredito(code)) {
        out.message = kSemResposta.arg(QStringLiteral("%1 - %2").arg(code).arg(motivo));
        return Settle::Unreachable;
    }
    storeRejected(row.id, code, motivo);
    out.outcome = Outcome::Rejected;
    out.cStat = code;
    out.xMotivo = motivo;
    out.message = QStringLiteral("NFC-e rejeitada pela SEFAZ.\n%1 - %2").arg(code).arg(motivo);
    return Settle::Rejected;
}

// Runs after a duplicity: the service knows the key, so the missing protocol is fetched by query
// instead of sending again. Without a usable answer nothing is stored and the document stays
// pending.
NfceSender::Settle NfceSender::consultAndStore(const Row& row, SendResult& out)
{
    const TransportResult t = post(Service::ConsultaProtocolo, consSitNFe(s_.tpAmb, row.chave));
    const ServiceAnswer a = t.status == TransportStatus::Ok && t.httpCode < 400 ? parseAnswer(t.body) : ServiceAnswer{};
    if (!a.valid) {
        out.message = kSemResposta.arg(t.error.isEmpty() ? a.error : t.error);
        return Settle::Unreachable;
    }
    // The key is compared too, so a protocol of another document is not attached to this one.
    if (autorizado(a.protCStat) && a.chNFe == row.chave) {
        storeAuthorised(row, a, out);
        return Settle::Done;
    }
    const QString texto = QStringLiteral("Duplicidade sem protocolo: %1 - %2").arg(a.cStat).arg(a.xMotivo);
    storeRejected(row.id, a.cStat, texto);
    out.outcome = Outcome::Rejected;
    out.cStat = a.cStat;
    out.xMotivo = a.xMotivo;
    out.message = QStringLiteral("NFC-e rejeitada pela SEFAZ.\n") + texto;
    return Settle::Rejected;
}

// The counter's path: claim, send and, without an answer, issue the sale offline through
// `contingencia`. The callback runs inside a database transaction and reports failure by throwing
// NfceError or DbError. A row that is not pending, or that another worker holds, comes back with a
// message and nothing sent.
SendResult NfceSender::autorizar(int documentId, const std::function<IssuedDocument()>& contingencia)
{
    SendResult out;
    out.documentId = documentId;
    Row row;
    try {
        const QDateTime agora = dm_.clock().now();
        // A free row or an expired claim can be taken. The row is loaded after the claim, so the
        // snapshot is of a document this worker holds.
        QSqlQuery claim = dm_.exec(sql("UPDATE nfce_documento SET reservado_por = :w, reservado_em = :agora "
                                       "WHERE id = :id AND status = 'PENDENTE' AND (reservado_por IS NULL "
                                       "OR reservado_em <= :vencida)"),
                                   {{QStringLiteral("w"), worker_},
                                    {QStringLiteral("agora"), agora},
                                    {QStringLiteral("vencida"), agora.addSecs(-kClaimSeconds)},
                                    {QStringLiteral("id"), documentId}});
        if (claim.numRowsAffected() != 1 || !loadRow(documentId, row)) {
            out.message = QStringLiteral("A NFC-e %1 não está pendente de envio.").arg(documentId);
            return out;
        }
    } catch (const DbError& e) {
        out.message = QStringLiteral("Erro ao reservar a NFC-e: ") + e.text();
        return out;
    }

    try {
        switch (transmit(row, out)) {
        case Settle::Done:
        case Settle::Rejected:
            return out;
        // At the counter this is stored as a rejection with code 0 for the operator to see; the
        // queue instead releases such a document and tries again.
        case Settle::Failed:
            storeRejected(row.id, 0, out.message);
            out.outcome = Outcome::Failed;
            return out;
        case Settle::Unreachable:
            break;
        }
    } catch (const DbError& e) {
        // The claim expires and the queue settles the document.
        out.outcome = Outcome::Failed;
        out.message = QStringLiteral("Erro ao gravar a resposta da SEFAZ: ") + e.text();
        return out;
    }

    // No answer: the sale is issued offline now; the queue sends it and settles this one.
    const QString semResposta = out.message;
    IssuedDocument offline;
    try {
        // The offline emission, the end of the claim and the mark on the sale stand or fall
        // together. If the callback throws, the sale is not marked and release below sets the next
        // attempt.
        dm_.transaction([&] {
            offline = contingencia();
            dm_.exec(sql("UPDATE nfce_documento SET x_motivo = :m, reservado_por = NULL, reservado_em = NULL "
                         "WHERE id = :id"),
                     {{QStringLiteral("m"), semResposta.left(255)}, {QStringLiteral("id"), row.id}});
            if (!row.pedCodigo.isEmpty())
                dm_.exec(sql("UPDATE pedidos SET ped_NF = 'SIM' WHERE ped_codigo = :p"),
                         {{QStringLiteral("p"), row.pedCodigo}});
        });
    } catch (const NfceError& e) {
        release(row.id, row.tentativas);
        out.outcome = Outcome::Failed;
        out.message = semResposta + QStringLiteral("\nNão foi possível emitir em contingência: ") + e.text();
        return out;
    } catch (const DbError& e) {
        release(row.id, row.tentativas);
        out.outcome = Outcome::Failed;
        out.message = semResposta + QStringLiteral("\nNão foi possível emitir em contingência: ") + e.text();
        return out;
    }
    // From here `out` describes the offline document, not the one the caller asked to send.
    out.outcome = Outcome::Contingency;
    out.documentId = offline.id;
    out.chave = offline.accessKey;
    out.xml = offline.signedXml;
    out.message = semResposta;
    return out;
}

// Handles up to `max` due documents, lowest id first. It does not catch DbError: the pass ends
// there and a claim still held runs out by itself.
QueuePass NfceSender::enviarPendentes(int max)
{
    QueuePass pass;
    const QDateTime agora = dm_.clock().now();
    const QVariantMap times{{QStringLiteral("agora"), agora},
                            {QStringLiteral("vencida"), agora.addSecs(-kClaimSeconds)}};
    // A fresh normal emission belongs to its counter until its claim would have expired.
    const QString due = sql("status IN ('PENDENTE', 'SUBSTITUIDA') AND atencao = 0 "
                            "AND (proxima_tentativa IS NULL OR proxima_tentativa <= :agora) "
                            "AND (CASE WHEN reservado_por IS NULL THEN (tp_emis = 9 OR status = 'SUBSTITUIDA' "
                            "OR emitido_em <= :vencida) ELSE reservado_em <= :vencida END)");
    // An unclaimed row is due at once when tp_emis is 9 or it is SUBSTITUIDA; a claimed one waits
    // until the claim expires. The ids are read before the first send, so the claim below tests
    // the same condition again in case a row changed meanwhile.
    QList<int> ids;
    {
        QSqlQuery q = dm_.exec(QStringLiteral("SELECT id FROM nfce_documento WHERE ") + due
                                   + QStringLiteral(" ORDER BY id LIMIT ") + QString::number(max),
                               times);
        while (q.next())
            ids << q.value(0).toInt();
    }
    for (int id : ids) {
        // One statement claims it: of two workers only one sees a changed row.
        QVariantMap p = times;
        p.insert(QStringLiteral("w"), worker_);
        p.insert(QStringLiteral("id"), id);
        QSqlQuery claim = dm_.exec(QStringLiteral("UPDATE nfce_documento SET reservado_por = :w, reservado_em = :agora "
                                                  "WHERE id = :id AND ")
                                       + due,
                                   p);
        Row row;
        // No changed row means that another worker took the document or that it is no longer due.
        if (claim.numRowsAffected() != 1 || !loadRow(id, row))
            continue;
        Settle settle;
        // A replaced document is queried, never sent: its sale already has an offline twin, and
        // sending would make two valid documents.
        if (row.status == QLatin1String("SUBSTITUIDA")) {
            settle = settleReplaced(row, pass);
        } else {
            SendResult out;
            settle = transmit(row, out);
            if (settle == Settle::Done)
                ++pass.authorised;
            else if (settle == Settle::Rejected)
                ++pass.rejected;
        }
        // The pass stops at the first document without a usable answer, so a silent service costs
        // one timeout and not one per document. The ids left over were not claimed and stay due.
        if (settle == Settle::Unreachable || settle == Settle::Failed) {
            release(id, row.tentativas);
            pass.offline = true;
            return pass;
        }
    }
    return pass;
}

// Asks the service what became of a document whose sale was issued again offline. Already
// cancelled, only the row is updated; authorised, it is cancelled; unknown to the service, its
// number is voided; with any other answer it goes to the operator.
NfceSender::Settle NfceSender::settleReplaced(const Row& row, QueuePass& pass)
{
    const TransportResult t = post(Service::ConsultaProtocolo, consSitNFe(s_.tpAmb, row.chave));
    const ServiceAnswer a = t.status == TransportStatus::Ok && t.httpCode < 400 ? parseAnswer(t.body) : ServiceAnswer{};
    // Nothing can be concluded without a readable answer. Either result makes enviarPendentes
    // release the row and try later.
    if (!a.valid)
        return t.unreachable() || t.status == TransportStatus::Ok ? Settle::Unreachable : Settle::Failed;
    // Sets atencao, which takes the row off the queue, but keeps the status as it is. The pass
    // counts it among the rejected.
    auto needsOperator = [&](const QString& why) {
        dm_.exec(sql("UPDATE nfce_documento SET atencao = 1, x_motivo = :m, reservado_por = NULL, reservado_em = NULL "
                     "WHERE id = :id"),
                 {{QStringLiteral("m"), why.left(255)}, {QStringLiteral("id"), row.id}});
        ++pass.rejected;
        return Settle::Rejected;
    };
    if (a.cStat == 101) {
        dm_.exec(sql("UPDATE nfce_documento SET status = 'CANCELADA', reservado_por = NULL, reservado_em = NULL "
                     "WHERE id = :id"),
                 {{QStringLiteral("id"), row.id}});
        ++pass.settled;
        return Settle::Done;
    }
    if (autorizado(a.protCStat) && a.chNFe == row.chave) {
        // It did arrive: the offline twin stands for the sale, so this one is cancelled.
        // Its protocol is kept; it stays SUBSTITUIDA until the cancellation is registered.
        SendResult stored;
        storeAuthorised(row, a, stored, QStringLiteral("SUBSTITUIDA"));
        // `row` predates the authorisation. sendEvent needs the protocol and receipt time that
        // storeAuthorised has just written, so the row is read again.
        Row again;
        loadRow(row.id, again);
        const SendResult c = sendEvent(again, kJustSubstituida);
        if (c.outcome == Outcome::Authorised) {
            ++pass.settled;
            return Settle::Done;
        }
        // A code of 0 means that no readable reply came: the next pass queries again and repeats
        // the cancellation. The local refusals of sendEvent carry -1 and go to the operator, since
        // repeating them would not help.
        if (c.outcome == Outcome::Failed && c.cStat == 0)
            return Settle::Unreachable;
        return needsOperator(QStringLiteral("Autorizada e substituída; cancelamento pendente: ") + c.message);
    }
    if (a.cStat == 217) {
        // The access key opens with two digits of state and four of year and month; the 14 digits
        // of the CNPJ follow.
        const QString cnpj = row.chave.mid(6, 14);
        // Calls sendVoid directly because inutilizar refuses a number whose document is not
        // REJEITADA, and this one is SUBSTITUIDA. The range is this single number.
        const SendResult v = sendVoid(row.company, cnpj, row.serie, row.numero, row.numero, kJustSubstituida);
        if (v.outcome == Outcome::Authorised) {
            ++pass.settled;
            return Settle::Done;
        }
        if (v.outcome == Outcome::Failed && v.cStat == 0)
            return Settle::Unreachable;
        return needsOperator(QStringLiteral("Substituída; inutilização recusada: ") + v.message);
    }
    return needsOperator(QStringLiteral("Substituída; consulta: %1 - %2").arg(a.cStat).arg(a.xMotivo));
}

// Signs, sends and stores a cancellation. It does not look at the status, which is the caller's
// job, and needs a row loaded after its authorisation. cStat tells the failures apart: -1 for a
// refusal made here, 0 when no readable answer came. DbError passes through.
SendResult NfceSender::sendEvent(const Row& row, const QString& just)
{
    SendResult out;
    out.documentId = row.id;
    out.chave = row.chave;
    const QDateTime autorizadaEm = QDateTime::fromString(row.dhRecbto, Qt::ISODate);
    // With a limit of 30 minutes, 1800 seconds after the receipt still passes and 1801 does not. A
    // row without a readable receipt time is refused in the same way.
    if (!autorizadaEm.isValid() || autorizadaEm.secsTo(dm_.clock().now()) > qint64(s_.prazoCancelamentoMinutos) * 60) {
        out.message = QStringLiteral("Prazo de cancelamento esgotado: a NFC-e só pode ser cancelada até %1 minutos "
                                     "depois da autorização.")
                          .arg(s_.prazoCancelamentoMinutos);
        out.cStat = -1;
        return out;
    }
    QByteArray evento;
    try {
        evento = signer_(
            eventoCancelamento(s_.tpAmb, ufCode(s_.uf), row.chave.mid(6, 14), row.chave, dhAgora(), row.nProt, just),
            QStringLiteral("infEvento"));
    } catch (const std::exception& e) {
        out.message = QStringLiteral("Erro ao assinar o cancelamento: ") + QString::fromUtf8(e.what());
        out.cStat = -1;
        return out;
    }
    const TransportResult t = post(Service::RecepcaoEvento, envEvento(lote(dm_.clock().now()), evento));
    const ServiceAnswer a = t.status == TransportStatus::Ok && t.httpCode < 400 ? parseAnswer(t.body) : ServiceAnswer{};
    if (!a.valid) {
        out.message = QStringLiteral("Cancelamento não enviado: ") + (t.error.isEmpty() ? a.error : t.error);
        return out;
    }
    out.cStat = a.hasProtocol ? a.protCStat : a.cStat;
    out.xMotivo = a.hasProtocol ? a.protMotivo : a.xMotivo;
    // Only these two codes count as registered. With any other the row is left as it was and the
    // caller gets the service's reason.
    if (out.cStat != 135 && out.cStat != 155) {
        out.outcome = Outcome::Rejected;
        out.message = QStringLiteral("Cancelamento rejeitado pela SEFAZ.\n%1 - %2").arg(out.cStat).arg(out.xMotivo);
        return out;
    }
    // The signed event and the service's reply are kept together as one XML, in the row and in the
    // folder copy.
    const QByteArray proc = procEvento(evento, a.protXml);
    dm_.exec(sql("UPDATE nfce_documento SET status = 'CANCELADA', xml_evento = :x, c_stat = :c, x_motivo = :m, "
                 "atencao = 0, reservado_por = NULL, reservado_em = NULL WHERE id = :id"),
             {{QStringLiteral("x"), QString::fromUtf8(proc)},
              {QStringLiteral("c"), out.cStat},
              {QStringLiteral("m"), out.xMotivo.left(255)},
              {QStringLiteral("id"), row.id}});
    out.outcome = Outcome::Authorised;
    out.nProt = a.nProt;
    out.xml = proc;
    out.message = saveFile(QStringLiteral("Cancelamentos"), row.chave + QStringLiteral("-procEventoNFe.xml"), proc);
    return out;
}

// The operator's cancellation: checks the text and the status, then leaves the rest to sendEvent.
// It takes no claim, since the queue does not pick up AUTORIZADA rows.
SendResult NfceSender::cancelar(int documentId, const QString& justificativa)
{
    SendResult out;
    out.documentId = documentId;
    // Runs of spaces are collapsed before counting, so padding does not help: "erro   de   valor"
    // counts as 13 characters and is refused.
    const QString just = justificativa.simplified();
    if (just.size() < 15 || just.size() > 255) {
        out.message = QStringLiteral("A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
        return out;
    }
    try {
        Row row;
        if (!loadRow(documentId, row)) {
            out.message = QStringLiteral("NFC-e %1 não encontrada.").arg(documentId);
            return out;
        }
        if (row.status != QLatin1String("AUTORIZADA")) {
            out.message =
                QStringLiteral("Somente uma NFC-e autorizada pode ser cancelada (situação: %1).").arg(row.status);
            return out;
        }
        return sendEvent(row, just);
    } catch (const DbError& e) {
        out.outcome = Outcome::Failed;
        out.message = QStringLiteral("Erro ao cancelar a NFC-e: ") + e.text();
    }
    return out;
}

// Voids `ini` to `fim`, both included, without checking the range, the text or the numbers in use:
// inutilizar does that for the operator, and settleReplaced passes a number it has just queried.
// Failures carry -1 or 0 in cStat as in sendEvent.
SendResult NfceSender::sendVoid(int company, const QString& cnpj, int serie, int ini, int fim, const QString& just)
{
    SendResult out;
    QByteArray inut;
    try {
        inut = signer_(inutNFe(s_.tpAmb, ufCode(s_.uf), dm_.clock().today().year(), cnpj, serie, ini, fim, just),
                       QStringLiteral("infInut"));
    } catch (const std::exception& e) {
        out.message = QStringLiteral("Erro ao assinar a inutilização: ") + QString::fromUtf8(e.what());
        out.cStat = -1;
        return out;
    }
    const TransportResult t = post(Service::Inutilizacao, inut);
    const ServiceAnswer a = t.status == TransportStatus::Ok && t.httpCode < 400 ? parseAnswer(t.body) : ServiceAnswer{};
    if (!a.valid) {
        out.message = QStringLiteral("Inutilização não enviada: ") + (t.error.isEmpty() ? a.error : t.error);
        return out;
    }
    out.cStat = a.cStat;
    out.xMotivo = a.xMotivo;
    // Nothing is written unless the service confirms with 102, so a refused range remains open in
    // the gap search.
    if (a.cStat != 102) {
        out.outcome = Outcome::Rejected;
        out.message = QStringLiteral("Inutilização rejeitada pela SEFAZ.\n%1 - %2").arg(a.cStat).arg(a.xMotivo);
        return out;
    }
    const QByteArray proc = procInut(inut, a.protXml);
    const QVariantMap range{{QStringLiteral("e"), company},
                            {QStringLiteral("s"), serie},
                            {QStringLiteral("i"), ini},
                            {QStringLiteral("f"), fim}};
    // The void and the status of its documents change together; otherwise a settled number could
    // still have a document waiting for the queue or the operator.
    dm_.transaction([&] {
        // A copy takes the extra values, because the UPDATE below binds just the four of `range`.
        QVariantMap p = range;
        p.insert(QStringLiteral("j"), just);
        p.insert(QStringLiteral("p"), a.nProt);
        p.insert(QStringLiteral("x"), QString::fromUtf8(proc));
        p.insert(QStringLiteral("agora"), dm_.clock().now());
        dm_.exec(sql("INSERT INTO nfce_inutilizacao (cod_empresa, serie, numero_inicial, numero_final, justificativa, "
                     "n_prot, xml, criado_em) VALUES (:e, :s, :i, :f, :j, :p, :x, :agora)"),
                 p);
        // Documents that never became valid in the range are settled by the void.
        dm_.exec(sql("UPDATE nfce_documento SET status = 'INUTILIZADA', atencao = 0, reservado_por = NULL, "
                     "reservado_em = NULL WHERE cod_empresa = :e AND serie = :s AND numero BETWEEN :i AND :f "
                     "AND status IN ('REJEITADA', 'SUBSTITUIDA')"),
                 range);
    });
    out.outcome = Outcome::Authorised;
    out.nProt = a.nProt;
    out.xml = proc;
    out.message = saveFile(QStringLiteral("Inutilizacoes"),
                           QStringLiteral("%1-%2-%3-procInutNFe.xml").arg(serie).arg(ini).arg(fim), proc);
    return out;
}

// The operator's void. The range and the text are checked before the database is read, and the
// database before anything is signed or sent.
SendResult NfceSender::inutilizar(int company, const QString& cnpj, int serie, int numeroInicial, int numeroFinal,
                                  const QString& justificativa)
{
    SendResult out;
    const QString just = justificativa.simplified();
    // The limits are those of the document's fields: nine digits for the number and three for the
    // series.
    if (numeroInicial < 1 || numeroFinal < numeroInicial || numeroFinal > 999999999 || serie < 0 || serie > 999) {
        out.message = QStringLiteral("Faixa de numeração inválida.");
        return out;
    }
    if (just.size() < 15 || just.size() > 255) {
        out.message = QStringLiteral("A justificativa da inutilização deve ter de 15 a 255 caracteres.");
        return out;
    }
    try {
        // One document that is not REJEITADA blocks the whole range, and MIN names the first.
        // Asking for 10 to 12 with 11 authorised is refused with number 11; no such document gives
        // NULL and the void goes ahead.
        const QSqlRecord usado =
            dm_.first(sql("SELECT MIN(numero) FROM nfce_documento WHERE cod_empresa = :e AND serie = :s "
                          "AND numero BETWEEN :i AND :f AND status <> 'REJEITADA'"),
                      {{QStringLiteral("e"), company},
                       {QStringLiteral("s"), serie},
                       {QStringLiteral("i"), numeroInicial},
                       {QStringLiteral("f"), numeroFinal}});
        if (!usado.value(0).isNull()) {
            out.message = QStringLiteral("O número %1 da série %2 já tem NFC-e emitida: só números sem nota podem "
                                         "ser inutilizados.")
                              .arg(usado.value(0).toInt())
                              .arg(serie);
            return out;
        }
        return sendVoid(company, cnpj, serie, numeroInicial, numeroFinal, just);
    } catch (const DbError& e) {
        out.outcome = Outcome::Failed;
        out.message = QStringLiteral("Erro ao inutilizar a numeração: ") + e.text();
    }
    return out;
}

// Borrows the outcomes of a send: Authorised means that the service says it is running (107),
// Contingency that it did not answer, Failed covers the rest. The database is not touched.
SendResult NfceSender::statusServico()
{
    SendResult out;
    const TransportResult t = post(Service::StatusServico, consStatServ(s_.tpAmb, ufCode(s_.uf)));
    if (t.unreachable()) {
        out.outcome = Outcome::Contingency;
        out.message = kSemResposta.arg(t.error);
        return out;
    }
    const ServiceAnswer a = t.status == TransportStatus::Ok && t.httpCode < 400 ? parseAnswer(t.body) : ServiceAnswer{};
    out.cStat = a.cStat;
    out.xMotivo = a.xMotivo;
    out.outcome = a.valid && a.cStat == 107 ? Outcome::Authorised : Outcome::Failed;
    out.message =
        a.valid ? QStringLiteral("%1 - %2").arg(a.cStat).arg(a.xMotivo) : (t.error.isEmpty() ? a.error : t.error);
    return out;
}

// Counts over all companies in the table. A normal emission still pending at its counter is not
// counted; a replaced one that needs the operator counts as rejected, not as pending. SUM over an
// empty table is NULL, hence the COALESCE.
QueueState NfceSender::estado()
{
    QueueState st;
    const QSqlRecord r =
        dm_.first(sql("SELECT COALESCE(SUM(status IN ('PENDENTE', 'SUBSTITUIDA') AND atencao = 0 "
                      "AND (tp_emis = 9 OR status = 'SUBSTITUIDA')), 0), COALESCE(SUM(atencao = 1), 0) "
                      "FROM nfce_documento"));
    st.pendentes = r.value(0).toInt();
    st.rejeitadas = r.value(1).toInt();
    return st;
}

// The certificate is opened anew for each signature and nothing is kept between calls.
QByteArray signElement(const QByteArray& xml, const QString& idElement, const QByteArray& pkcs12,
                       const QString& password)
{
    return signEnveloped(xml, openPkcs12(pkcs12, password, QString()), idElement);
}

} // namespace mercalo::nfce
