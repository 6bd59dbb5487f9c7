/*
 * Answers a company's questions about its rows in nfce_documento and hands an operator's resend to
 * an NfceSender. The company given at construction is bound into the lookups, so an id of another
 * company reads as not found. The gap search sets the numbers in use against the ranges in
 * nfce_inutilizacao and returns what is left to void. A resend first puts a rejected row back to
 * PENDENTE, because the sender claims rows in that status and no other. The reads let DbError
 * through, while the resend turns an error of its own checks into a message.
 */
#include "fiscal/nfce/nfce_documents.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "platform/cpf_cnpj.h"
#include "platform/text.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#include <algorithm>

namespace mercalo::nfce {
namespace {

QString sql(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

QString rangeText(const NumberRange& r)
{
    return r.inicial == r.final_ ? QString::number(r.inicial) : QStringLiteral("%1 a %2").arg(r.inicial).arg(r.final_);
}

NfceDocuments::NfceDocuments(Dm& dm, int company) : dm_(dm), company_(company) {}

QList<DocumentRow> NfceDocuments::listar(const QDate& de, const QDate& ate, const QStringList& statuses)
{
    // The end is the midnight after `ate`, compared with <. For 1 to 31 March the bounds are 1
    // March 00:00 and 1 April 00:00, so a document of 31 March 23:59:59 is still listed.
    QVariantMap p{{QStringLiteral("e"), company_},
                  {QStringLiteral("de"), QDateTime(de, QTime(0, 0))},
                  {QStringLiteral("ate"), QDateTime(ate.addDays(1), QTime(0, 0))}};
    // One placeholder per status (:s0, :s1, ...): the values stay bound parameters and never enter
    // the SQL text.
    QStringList marks;
    for (int i = 0; i < statuses.size(); ++i) {
        const QString key = QStringLiteral("s%1").arg(i);
        marks << QLatin1Char(':') + key;
        p.insert(key, statuses.at(i));
    }
    // The total is the document's own vNF, cut out on the server so the XML stays there.
    QString text =
        sql("SELECT id, serie, numero, emitido_em, ped_codigo, "
            "CASE WHEN LOCATE('<vNF>', xml) > 0 THEN CAST(SUBSTRING_INDEX(SUBSTRING_INDEX(xml, '<vNF>', -1), "
            "'</vNF>', 1) AS DECIMAL(15,2)) END, status, c_stat, x_motivo, chave, protocolo "
            "FROM nfce_documento WHERE cod_empresa = :e AND emitido_em >= :de AND emitido_em < :ate");
    if (!marks.isEmpty())
        text += QStringLiteral(" AND status IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    text += QStringLiteral(" ORDER BY emitido_em DESC, id DESC");
    QSqlQuery q = dm_.exec(text, p);
    QList<DocumentRow> rows;
    while (q.next()) {
        DocumentRow r;
        r.id = q.value(0).toInt();
        r.serie = q.value(1).toInt();
        r.numero = q.value(2).toInt();
        r.emitidoEm = q.value(3).toDateTime();
        r.pedido = q.value(4).toString();
        // The query takes what follows the last <vNF> up to the next </vNF>, so <vNF>25.90</vNF>
        // gives 25.90. An XML without the tag gives NULL, which becomes 0 here.
        r.total = q.value(5).toDouble();
        r.status = q.value(6).toString();
        r.cStat = q.value(7).toInt();
        r.xMotivo = q.value(8).toString();
        r.chave = q.value(9).toString();
        r.protocolo = q.value(10).toString();
        rows << r;
    }
    return rows;
}

// `out` is left untouched when the result is false. A NULL column becomes an empty array, which is
// what DocumentXml::principal tests.
bool NfceDocuments::xml(int id, DocumentXml& out)
{
    const QSqlRecord r = dm_.first(sql("SELECT status, xml, xml_autorizado, xml_evento FROM nfce_documento "
                                       "WHERE id = :id AND cod_empresa = :e"),
                                   {{QStringLiteral("id"), id}, {QStringLiteral("e"), company_}});
    if (r.isEmpty())
        return false;
    out.status = r.value(0).toString();
    out.xml = r.value(1).toString().toUtf8();
    out.autorizado = r.value(2).toString().toUtf8();
    out.evento = r.value(3).toString().toUtf8();
    return true;
}

// Rejected documents count here, unlike in lacunas, so a number above the last one in use there
// can still be the highest.
int NfceDocuments::ultimoNumero(int serie)
{
    const QSqlRecord r = dm_.first(sql("SELECT COALESCE(MAX(numero), 0) FROM nfce_documento "
                                       "WHERE cod_empresa = :e AND serie = :s"),
                                   {{QStringLiteral("e"), company_}, {QStringLiteral("s"), serie}});
    return r.value(0).toInt();
}

// Collects the gaps between used numbers, then cuts out the ranges already voided. With 1 to 10
// asked and 3, 4 and 7 in use, the gaps are 1-2, 5-6 and 8-10; a void of 5 leaves 1-2, 6-6 and
// 8-10.
QList<NumberRange> NfceDocuments::lacunas(int serie, int inicial, int final_)
{
    QList<NumberRange> gaps;
    if (inicial < 1 || final_ < inicial)
        return gaps;
    const QVariantMap range{{QStringLiteral("e"), company_},
                            {QStringLiteral("s"), serie},
                            {QStringLiteral("i"), inicial},
                            {QStringLiteral("f"), final_}};
    // Only the numbers where the sequence jumps come back, not every document of the series.
    // A rejected document never used its number at the service: the number is to be voided.
    QSqlQuery q = dm_.exec(sql("SELECT anterior, numero FROM (SELECT numero, LAG(numero) OVER (ORDER BY numero) "
                               "AS anterior FROM nfce_documento WHERE cod_empresa = :e AND serie = :s "
                               "AND numero BETWEEN :i AND :f AND status <> 'REJEITADA') t "
                               "WHERE anterior IS NULL OR numero > anterior + 1 "
                               "ORDER BY numero"),
                           range);
    while (q.next()) {
        const int numero = q.value(1).toInt();
        // The first used number has no predecessor, so its gap starts at `inicial`; when it is
        // `inicial` itself the test below adds nothing.
        const int desde = q.value(0).isNull() ? inicial : q.value(0).toInt() + 1;
        if (numero > desde)
            gaps << NumberRange{desde, numero - 1};
    }
    const QSqlRecord last = dm_.first(sql("SELECT MAX(numero) FROM nfce_documento WHERE cod_empresa = :e "
                                          "AND serie = :s AND numero BETWEEN :i AND :f AND status <> 'REJEITADA'"),
                                      range);
    // With no number in use this is inicial - 1, and the closing gap becomes the whole range.
    const int ultimo = last.value(0).isNull() ? inicial - 1 : last.value(0).toInt();
    if (ultimo < final_)
        gaps << NumberRange{ultimo + 1, final_};

    // Numbers voided before are settled already.
    QList<NumberRange> voids;
    // A void that overlaps the range only in part is fetched too. The loop below relies on the
    // order by first number.
    QSqlQuery v = dm_.exec(sql("SELECT numero_inicial, numero_final FROM nfce_inutilizacao WHERE cod_empresa = :e "
                               "AND serie = :s AND numero_final >= :i AND numero_inicial <= :f "
                               "ORDER BY numero_inicial"),
                           range);
    while (v.next())
        voids << NumberRange{v.value(0).toInt(), v.value(1).toInt()};
    if (voids.isEmpty())
        return gaps;
    QList<NumberRange> open;
    for (const NumberRange& g : gaps) {
        // First number of the gap not yet dealt with. It is 64-bit because a void ending at the
        // largest int would overflow when 1 is added.
        qint64 cur = g.inicial;
        for (const NumberRange& d : voids) {
            if (d.final_ < cur || d.inicial > g.final_)
                continue;
            // For a gap 5-10 and a void 6-7 this emits 5-5 and `cur` moves to 8; the rest, 8-10,
            // is added after the loop.
            if (d.inicial > cur)
                open << NumberRange{int(cur), d.inicial - 1};
            cur = std::max<qint64>(cur, qint64(d.final_) + 1);
            if (cur > g.final_)
                break;
        }
        if (cur <= g.final_)
            open << NumberRange{int(cur), g.final_};
    }
    return open;
}

QString NfceDocuments::cnpj()
{
    const QSqlRecord r =
        dm_.first(sql("SELECT emp_cnpj FROM empresa WHERE emp_id = :e"), {{QStringLiteral("e"), company_}});
    const QString cnpj = normalizaDocumento(r.value(0).toString());
    return cnpj.size() == 14 ? cnpj : QString();
}

// Uses the same autorizar as the counter, but with a fallback that throws instead of issuing an
// offline document. autorizar then releases its claim and the row stays PENDENTE for the queue.
SendResult NfceDocuments::reenviar(NfceSender& sender, int id)
{
    SendResult out;
    out.documentId = id;
    try {
        // This check of the company also covers the statements below, which select by id alone.
        const QSqlRecord r = dm_.first(sql("SELECT status FROM nfce_documento WHERE id = :id AND cod_empresa = :e"),
                                       {{QStringLiteral("id"), id}, {QStringLiteral("e"), company_}});
        if (r.isEmpty()) {
            out.message = QStringLiteral("NFC-e %1 não encontrada.").arg(id);
            return out;
        }
        const QString status = r.value(0).toString();
        // A sale re-issued under another number must never end with two valid documents.
        const QSqlRecord other = dm_.first(
            sql("SELECT o.numero, o.status FROM nfce_documento d JOIN nfce_documento o "
                "ON o.cod_empresa = d.cod_empresa AND o.ped_codigo = d.ped_codigo AND o.id <> d.id "
                "WHERE d.id = :id AND d.ped_codigo <> '' AND o.status IN ('AUTORIZADA', 'PENDENTE', 'SUBSTITUIDA') "
                "LIMIT 1"),
            {{QStringLiteral("id"), id}});
        if (!other.isEmpty()) {
            out.message = QStringLiteral("A venda desta NFC-e já tem a NFC-e nº %1 (situação: %2). "
                                         "Inutilize este número em vez de reenviá-lo.")
                              .arg(other.value(0).toInt())
                              .arg(other.value(1).toString());
            return out;
        }
        // A rejection leaves atencao at 1, and the queue passes over such rows. Clearing it lets
        // the queue take the document if the send below gets no answer.
        if (status == QLatin1String("REJEITADA")) {
            // Back in the sender's hands: a pending document that nobody claims yet.
            dm_.exec(sql("UPDATE nfce_documento SET status = 'PENDENTE', atencao = 0, proxima_tentativa = NULL "
                         "WHERE id = :id AND status = 'REJEITADA'"),
                     {{QStringLiteral("id"), id}});
        } else if (status != QLatin1String("PENDENTE")) {
            out.message = QStringLiteral("Somente uma NFC-e pendente ou rejeitada pode ser reenviada (situação: %1).")
                              .arg(status);
            return out;
        }
    } catch (const DbError& e) {
        out.message = QStringLiteral("Erro ao reenviar a NFC-e: ") + e.text();
        return out;
    }

    bool semResposta = false;
    out = sender.autorizar(id, [&semResposta]() -> IssuedDocument {
        semResposta = true;
        throw NfceError(QStringLiteral("sem resposta"));
    });
    // autorizar reports the throwing fallback as a failure. Its first line, the reason for the
    // silence, is kept, and the text about offline emission is replaced by what really happens
    // next.
    if (semResposta) {
        out.outcome = Outcome::Contingency;
        out.documentId = id;
        out.message = out.message.section(QLatin1Char('\n'), 0, 0)
                      + QStringLiteral("\nA NFC-e continua pendente e será transmitida automaticamente quando o "
                                       "serviço voltar.");
    }
    return out;
}

} // namespace mercalo::nfce
