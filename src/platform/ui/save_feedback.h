#pragma once
// How a register screen answers a store's save: nothing to say when saved, a
// warning and the refused field focused, or the error.
#include "platform/save_outcome.h"

class QWidget;

namespace mercalo {

class Dialogs;

/// Shows what a refused or failed save has to say and focuses the refused
/// field (a child of `form` by objectName). True when the row was saved.
bool acceptSaveOutcome(Dialogs& dialogs, const SaveOutcome& outcome, QWidget* form);

} // namespace mercalo
