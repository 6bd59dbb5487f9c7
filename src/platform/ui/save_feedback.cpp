#include "platform/ui/save_feedback.h"

#include "platform/dialogs.h"

#include <QWidget>

namespace mercalo {

bool acceptSaveOutcome(Dialogs& dialogs, const SaveOutcome& outcome, QWidget* form)
{
    switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
        return true;
    case SaveOutcome::Kind::Refused:
        dialogs.message(outcome.message, MessageKind::Warning);
        if (!outcome.field.isEmpty() && form)
            if (auto* w = form->findChild<QWidget*>(outcome.field))
                w->setFocus();
        return false;
    case SaveOutcome::Kind::Failed:
        dialogs.message(outcome.message, MessageKind::Error);
        return false;
    }
    return false;
}

} // namespace mercalo
