#include "app/ui/nfce_queue_link.h"

#include "app/ui/f_inicial.h"
#include "data/db_error.h"
#include "data/dm.h"
#include "data/session.h"
#include "fiscal/nfce/nfce_document.h"
#include "fiscal/nfce/nfce_queue.h"
#include "pdv/fiscal_sequence_nfce.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/ui/screen_registry.h"
#include "platform/ui/ui_context.h"

namespace mercalo {

namespace {

bool emiteNfce(UiContext& ctx)
{
    try {
        return pdv::empresaEmiteNfce(ctx.dm, ctx.session.COD_EMPRESA);
    } catch (const DbError&) {
        return false; // asked again when the next screen closes
    }
}

} // namespace

void linkNfceQueue(TF_inicial& mainWindow, UiContext& ctx, nfce::NfceQueue& queue, const Clock& clock)
{
    QObject::connect(&queue, &nfce::NfceQueue::changed, &mainWindow, [&mainWindow](const nfce::QueueStatus& s) {
        mainWindow.showNfceQueue(nfce::queueStatusCaption(s));
    });
    QObject::connect(&mainWindow, &TF_inicial::loggedIn, &queue, [&ctx, &queue, &clock] {
        if (!emiteNfce(ctx))
            return;
        queue.start();
        // A certificate close to expiry is told once per login.
        try {
            const QString aviso = nfce::startupCertificateWarning(ctx.dm, ctx.session.COD_EMPRESA, clock.now());
            if (!aviso.isEmpty())
                ctx.dialogs.message(aviso, MessageKind::Warning);
        } catch (const DbError&) {
        }
    });
    QObject::connect(&ctx.screens, &ScreenRegistry::closed, &queue, [&ctx, &queue](const QString& name) {
        if (name == QLatin1String("frmConfNFCe")) {
            // NFC-e may just have been chosen: documents issued from now on must not wait for a new login.
            if (!queue.isActive() && emiteNfce(ctx))
                queue.start();
        } else if (name == QLatin1String("F_pdv") && queue.isActive()) {
            // What the counter issued offline goes as soon as the service answers.
            queue.runNow();
        }
    });
}

} // namespace mercalo
