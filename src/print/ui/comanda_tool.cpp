/*
 * Fills the comanda template with the session company's customers and company record, and shows
 * the prepared pages in a preview. Control runs from GerarComandas through the screen registry or,
 * when the screen is not registered there, straight to createComandaPreview, which calls
 * prepareComandas. Errors travel up as exceptions as far as createComandaPreview, which turns them
 * into a message and a null widget.
 */
#include "print/ui/comanda_tool.h"

#include "data/dm.h"
#include "data/session.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "print/ui/preview.h"

#include <QDir>

namespace mercalo {

print::PreparedReport prepareComandas(Dm& dm, const Session& session, const QString& templatePath)
{
    print::Report report;
    report.loadFromFile(templatePath);
    QSqlQuery clientes = dm.exec(QStringLiteral("select * from clientes\nwhere cli_cod_empresa = :empresa"),
                                 {{QStringLiteral("empresa"), session.COD_EMPRESA}});
    report.setDataSet(QStringLiteral("frx_Comanda"), print::ReportData::fromQuery(clientes));
    QSqlRecord empresa = session.SQL_empresa;
    // The company record already held by the session is preferred; the database is asked only when
    // that record has no fields.
    if (empresa.isEmpty())
        empresa = dm.first(QStringLiteral("select * from empresa where emp_id = :emp"),
                           {{QStringLiteral("emp"), session.COD_EMPRESA}});
    report.setDataSet(QStringLiteral("frxEmpresa"), print::ReportData::fromRecord(empresa));
    return report.prepare();
}

QWidget* createComandaPreview(UiContext& ctx, QWidget* parent)
{
    try {
        QString path = reportTemplate(QStringLiteral("RelComanda_Lumeira.fr3"));
        auto* w = new print::ReportPreview(prepareComandas(ctx.dm, ctx.session, path), ctx.dialogs, parent);
        // Replaces the object name "frxPreview" that the ReportPreview constructor sets.
        w->setObjectName(QStringLiteral("GerarComandas"));
        return w;
    } catch (const print::ReportError& e) {
        ctx.dialogs.message(e.text(), MessageKind::Error);
    } catch (const DbError& e) {
        ctx.dialogs.message(e.text(), MessageKind::Error);
    }
    return nullptr;
}

void GerarComandas(UiContext& ctx)
{
    if (ctx.screens.has(QStringLiteral("GerarComandas")))
        ctx.screens.open(QStringLiteral("GerarComandas"));
    else if (QWidget* w = createComandaPreview(ctx)) {
        // Nothing here keeps the pointer, so the window must delete itself when closed.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    }
}

} // namespace mercalo
