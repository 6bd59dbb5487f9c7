#pragma once
// The main window's comanda report ("Gerar Comadas"): one card per customer
// of the session company, from Relatorios/RelComanda_Lumeira.fr3.
#include "print/report.h"

class QWidget;

namespace mercalo {

struct Session;

struct UiContext;
class Dm;

/// Builds the comanda report for the session company (data sets "frx_Comanda"
/// and "frxEmpresa") from `templatePath`. Throws ReportError / DbError.
print::PreparedReport prepareComandas(Dm& dm, const Session& session, const QString& templatePath);

/// The preview window of the comanda report (the "GerarComandas" screen's
/// factory); failures are shown through ctx.dialogs and give nullptr.
QWidget* createComandaPreview(UiContext& ctx, QWidget* parent = nullptr);

/// "Gerar Comadas": opens the "GerarComandas" screen through the registry
/// (one instance at a time).
void GerarComandas(UiContext& ctx);

} // namespace mercalo
