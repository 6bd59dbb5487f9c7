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

QWidget* createComandaPreview(UiContext& ctx, QWidget* parent)
{
    try {
        QString path = reportTemplate(QStringLiteral("RelComanda_Lumeira.fr3"));
        auto* w = new print::ReportPreview(prepareComandas(ctx.dm, ctx.session, path), ctx.dialogs, parent);
        w->setObjectName(QStringLiteral("GerarComandas"));
        return w;
    } catch (const Error& e) {
        showError(ctx.dialogs, e);
    }
    return nullptr;
}

void GerarComandas(UiContext& ctx)
{
    if (ctx.screens.has(QStringLiteral("GerarComandas")))
        ctx.screens.open(QStringLiteral("GerarComandas"));
    else if (QWidget* w = createComandaPreview(ctx)) {
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    }
}

} // namespace mercalo
