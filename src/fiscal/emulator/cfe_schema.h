#pragma once
// Validation of CF-e input XML (sale and cancellation, layouts 0.06 to 0.08)
// against the official input schemas, built into the program.
#include <QByteArray>
#include <QString>

namespace mercalo::fiscal {

enum class CfeSchemaKind { Venda, Cancelamento };

/// Empty when `xml` is well formed and valid for the layout `versao`
/// ("0.06", "0.07" or "0.08"); otherwise the reasons, one per line.
/// Documents with a DTD or entity declarations are refused unread.
QString validateCfeXml(const QByteArray& xml, CfeSchemaKind kind, const QString& versao);

/// True for the layouts we carry schemas for.
bool knownCfeLayout(const QString& versao);

} // namespace mercalo::fiscal
