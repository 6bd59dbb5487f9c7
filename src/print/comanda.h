#pragma once
// The comanda report: one card per customer of the session company.
#include "print/report.h"

namespace mercalo {

struct Session;
class Dm;

/// Builds the comanda report for the session company (data sets "frx_Comanda"
/// and "frxEmpresa") from `templatePath`. Throws ReportError / DbError.
print::PreparedReport prepareComandas(Dm& dm, const Session& session, const QString& templatePath);

} // namespace mercalo
