/*
 * Turns the summary data into a report: two data sets and a set of text variables are loaded into
 * the template, laid out and shown in the preview.
 */
#include "cash/ui/cash_summary.h"

#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"

#include <QDir>

namespace mercalo {

namespace {

print::ReportData rows(const QList<QVariantMap>& list)
{
    // Column names come from the first row, so later rows are expected to carry the same keys; an
    // empty list gives no columns.
    QStringList cols;
    if (!list.isEmpty())
        cols = list.first().keys();
    return print::ReportData::fromRows(cols, list);
}

} // namespace

QString cashSummaryTemplate()
{
    return reportTemplate(QStringLiteral("RelCaixa.fr3"));
}

print::PreparedReport prepareCashSummary(const ResumoCaixa& resumo, const QString& templatePath)
{
    print::Report rep;
    rep.loadFromFile(templatePath);
    rep.setDataSet(QStringLiteral("Recibo"), rows(resumo.recibo));
    rep.setDataSet(QStringLiteral("frxEmpresa"), rows(resumo.frxEmpresa));
    for (auto it = resumo.variables.cbegin(); it != resumo.variables.cend(); ++it)
        rep.setVariableText(it.key(), it.value().toString());
    return rep.prepare();
}

QWidget* showCashSummary(UiContext& ctx, const ResumoCaixa& resumo, QWidget* parent)
{
    try {
        return print::showPreview(prepareCashSummary(resumo, cashSummaryTemplate()), ctx.dialogs, parent);
    } catch (const print::ReportError& e) {
        // Report errors end here as a message and a null result; other exceptions pass on to the
        // caller.
        showError(ctx.dialogs, e);
        return nullptr;
    }
}

} // namespace mercalo
