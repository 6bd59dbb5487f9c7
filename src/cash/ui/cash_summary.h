#pragma once
// "Resumo do Caixa": the session summary printed from Relatorios/RelCaixa.fr3.
#include "cash/cash_session.h"
#include "print/report.h"

class QWidget;

namespace mercalo {

struct UiContext;

/// Fills the template with the session row ("Recibo"), the company row
/// ("frxEmpresa") and the six screen texts, and lays it out. Throws print::ReportError.
print::PreparedReport prepareCashSummary(const ResumoCaixa& resumo, const QString& templatePath);
/// Path of the summary template (the usual template lookup).
QString cashSummaryTemplate();
/// Prepares the summary and shows it in the preview window (returned; nullptr
/// when it failed, the error shown through Dialogs).
QWidget* showCashSummary(UiContext& ctx, const ResumoCaixa& resumo, QWidget* parent);

} // namespace mercalo
