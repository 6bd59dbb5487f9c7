#pragma once
// The main window's comanda report ("Gerar Comadas"): one card per customer
// of the session company, from Relatorios/RelComanda_Lumeira.fr3.
#include "print/comanda.h"

class QWidget;

namespace mercalo {

struct Session;

struct UiContext;
class Dm;

/// The preview window of the comanda report (the "GerarComandas" screen's
/// factory); failures are shown through ctx.dialogs and give nullptr.
QWidget* createComandaPreview(UiContext& ctx, QWidget* parent = nullptr);

/// "Gerar Comadas": opens the "GerarComandas" screen through the registry
/// (one instance at a time).
void GerarComandas(UiContext& ctx);

} // namespace mercalo
