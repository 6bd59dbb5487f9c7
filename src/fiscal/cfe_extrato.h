#pragma once
// The extract of a CF-e signed by the SAT, printed through the report engine:
// the document read back from its XML, the access key, its barcode and the QR code.
#include "print/report.h"

#include <QList>
#include <QString>

namespace mercalo::fiscal {

struct ExtratoItem {
    QString nItem, cProd, xProd, qCom, uCom, vUnCom, vProd, vDesc, vItem;
};

struct ExtratoCFe {
    bool cancelamento = false;
    QString chave;          // 44 digits
    QString chaveCancelada; // 44 digits of the sale (cancellation only)
    QString nCFe, nserieSAT, dEmi, hEmi, tpAmb, numeroCaixa;
    QString emitCnpj, emitIE, emitNome;
    QString destDoc;
    QList<ExtratoItem> itens;
    QStringList pagamentos; // "cMP|vMP"
    QString vCFe, vDesc, vTroco, vCFeLei12741, infCpl, assinaturaQRCODE;
};

/// Reads a signed CF-e or CFeCanc. Throws CfeError on a malformed or foreign
/// document, or one with a DTD/entities.
ExtratoCFe lerCFe(const QString& xml);

/// "chave|AAAAMMDDhhmmss|vCFe|CPF/CNPJ|assinaturaQRCODE" as the QR code carries it.
QString qrCodeTexto(const ExtratoCFe& cfe);
/// The key in 11 groups of 4 digits.
QString chaveFormatada(const QString& chave);

/// Binds the data sets "CFe" (one row) and "CFeItens" and the variables of the extract template.
void bindExtrato(print::Report& report, const ExtratoCFe& cfe, const print::ReportData& empresa);

inline const QString kExtratoTemplate = QStringLiteral("ExtratoCFe.fr3");
/// The short extract: no item lines.
inline const QString kExtratoResumidoTemplate = QStringLiteral("ExtratoCFeResumido.fr3");
inline const QString kExtratoCancelamentoTemplate = QStringLiteral("ExtratoCFeCancelamento.fr3");

} // namespace mercalo::fiscal
