/*
 * Hands the screen registry a factory for the modeless import window; it holds ctx by reference,
 * so ctx must outlive it.
 */
#include "purchases/ui/screens.h"

#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"
#include "purchases/ui/frm_importa_xml.h"

namespace mercalo {

void registerPurchasesScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("frmImportaXML"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmImportaXML(ctx, p); });
}

} // namespace mercalo
