#pragma once
// The insert-or-update of a register screen's row.
#include "platform/save_outcome.h"

#include <QString>
#include <QVariantMap>

namespace mercalo {

class Dm;

/// Inserts a row of `table` (`id` 0) or updates the row whose `idColumn` is
/// `id`, with `values` by column name. Table and column names are the
/// program's own, never typed text; every value is bound. Saved carries the
/// row's id; a database failure comes back as Failed, its text after `errorPrefix`.
SaveOutcome saveRow(Dm& dm, const QString& table, const QString& idColumn, int id, const QVariantMap& values,
                    const QString& errorPrefix = {});

} // namespace mercalo
