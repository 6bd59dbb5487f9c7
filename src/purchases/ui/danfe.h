#pragma once
// A simplified DANFE of a supplier's invoice, laid out by the report engine
// from Relatorios/DANFE.fr3: data set "frxNota" (one row: emitter, recipient,
// key, number, series, date, totals) and "frxItens" (one row per item).
#include "print/report.h"
#include "purchases/nfe_reader.h"

namespace mercalo::purchases {

/// The two data sets of the template, for the invoice.
void preencheDanfe(print::Report& report, const nfe::Invoice& nota);
/// Loads `templatePath`, fills it and lays it out. Throws print::ReportError.
print::PreparedReport preparaDanfe(const nfe::Invoice& nota, const QString& templatePath);

} // namespace mercalo::purchases
