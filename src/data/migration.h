#pragma once
#include <QSqlDatabase>

namespace mercalo {

class Dialogs;

/// Brings an existing database up to date. Runs every step on every call;
/// a step that fails (column or table already there, table missing) is
/// skipped. Only the three staging-table steps report their failure.
void runMigration(QSqlDatabase db, Dialogs& dialogs);

} // namespace mercalo
