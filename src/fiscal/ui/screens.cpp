#include "fiscal/ui/screens.h"

#include "fiscal/ui/f_sat.h"
#include "fiscal/ui/frm_conf_nfce.h"
#include "fiscal/ui/frm_importa_ipbt.h"
#include "fiscal/ui/frm_nfce_documentos.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

void registerFiscalScreens(UiContext& ctx)
{
    ctx.screens.add(QStringLiteral("frmImportaIPBT"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmImportaIPBT(ctx, p); });
    ctx.screens.add(QStringLiteral("frmConfNFCe"), ScreenMode::Modal,
                    [&ctx](QWidget* p) { return new TfrmConfNFCe(ctx, p); });
    ctx.screens.add(QStringLiteral("frmNfceDocumentos"), ScreenMode::Modeless,
                    [&ctx](QWidget* p) { return new TfrmNfceDocumentos(ctx, p); });
    ctx.screens.add(QStringLiteral("F_SAT"), ScreenMode::Modeless, [&ctx](QWidget* p) { return new TF_SAT(ctx, p); });
}

} // namespace mercalo
