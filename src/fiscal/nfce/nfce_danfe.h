#pragma once
// DANFE NFC-e on the 80 mm roll through the report engine.
#include "fiscal/nfce/nfce_document.h"
#include "print/report.h"

#include <QList>
#include <QString>

namespace mercalo::nfce {

struct DanfeItem {
    QString code, description, quantity, unit, unitPrice, total;
};

/// The printable content of a stored document, read back from its XML.
struct Danfe {
    QString emitName, emitCnpj, emitIe, emitAddress;
    QString number, series, issued; // issued "dd/MM/yyyy HH:mm:ss"
    QString accessKey;              // 44 digits
    QString consumerDoc;            // "CONSUMIDOR NÃO IDENTIFICADO" when none
    QList<DanfeItem> items;
    QStringList payments; // "description|value"
    QString totalItems, discount, total, change, itemCount;
    QString taxText;  // approximate-tax text
    QString ibs, cbs; // IBSCBSTot totals, money; empty without the group
    QString qrCodeUrl, consumerUrl;
    QString protocol, authorizedAt;
    bool contingency = false;
    bool homologation = false;
};

/// Reads the stored document into the DANFE content. Throws NfceError.
Danfe danfeFromDocument(const StoredDocument& doc);
/// Binds the data sets "NFCe" (one row) and "NFCeItens" and the variables of the template.
void bindDanfe(print::Report& report, const Danfe& danfe);
/// Loads the template (from `reportsDir`, else the shipped folder), binds the stored
/// document `documentId`; the caller then prepares, prints or exports it.
/// Throws NfceError/DbError/print::ReportError.
void prepareDanfe(Dm& dm, print::Report& report, int documentId, const QString& reportsDir = QString());

inline const QString kDanfeNfceTemplate = QStringLiteral("DANFE_NFCe.fr3");

} // namespace mercalo::nfce
