#pragma once
// The back office's view of a company's NFC-e documents: the list for a period,
// one document's XML, the numbers of a series that carry no document (to be
// voided) and the operator's resend of a pending or rejected document.
#include "fiscal/nfce/nfce_sender.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace mercalo {
class Dm;
}

namespace mercalo::nfce {

struct DocumentRow {
    int id = 0;
    int serie = 0;
    int numero = 0;
    QDateTime emitidoEm;
    QString pedido;   // ped_codigo of the sale
    double total = 0; // vNF of the document
    QString status;
    int cStat = 0; // 0 when the service never answered
    QString xMotivo;
    QString chave;
    QString protocolo;
};

/// The stored XML of one document: the signed NFe, the nfeProc once authorised
/// and the cancellation event once registered (empty when absent).
struct DocumentXml {
    QString status;
    QByteArray xml;
    QByteArray autorizado;
    QByteArray evento;
    /// The most complete form: nfeProc, else the signed document.
    QByteArray principal() const { return autorizado.isEmpty() ? xml : autorizado; }
};

/// An inclusive range of numbers.
struct NumberRange {
    int inicial = 0;
    int final_ = 0;
    bool operator==(const NumberRange&) const = default;
};

class NfceDocuments {
public:
    /// Works on the documents of `company` only.
    NfceDocuments(Dm& dm, int company);

    /// Documents issued from `de` to `ate` (whole days), newest first; `statuses`
    /// empty lists every status. Throws DbError.
    QList<DocumentRow> listar(const QDate& de, const QDate& ate, const QStringList& statuses = {});

    /// False when the document does not exist or belongs to another company. Throws DbError.
    bool xml(int id, DocumentXml& out);

    /// Numbers from `inicial` to `final_` of `serie` that carry no document (or only a
    /// rejected one) and were not voided yet, as ranges in ascending order. Throws DbError.
    QList<NumberRange> lacunas(int serie, int inicial, int final_);

    /// Highest number issued in `serie` (0 when none). Throws DbError.
    int ultimoNumero(int serie);

    /// The company's CNPJ, digits only; empty when it is not 14 digits. Throws DbError.
    QString cnpj();

    /// Transmits a PENDENTE or REJEITADA document now through `sender`. A rejected
    /// document goes back to PENDENTE first, so that it keeps its sale and the sale is
    /// marked issued when it is authorised. Without an answer the document stays
    /// pending for the queue: the back office never re-issues a sale offline. Refused
    /// when the sale already has another valid document.
    SendResult reenviar(NfceSender& sender, int id);

private:
    Dm& dm_;
    int company_;
};

/// Text for the operator of a number range ("12" or "12 a 15").
QString rangeText(const NumberRange& r);

} // namespace mercalo::nfce
