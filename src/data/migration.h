#pragma once
#include <QSqlDatabase>

namespace mercalo {

class Dialogs;

/// Schema version the migration brings a database to, kept in the one row of
/// `versao_schema`. A database made from resources/schema/schema.sql carries it
/// already. Raise it (here and in schema.sql) whenever a step is added.
inline constexpr int kSchemaVersion = 4;

/// The schema version recorded in the database; 0 when none is (an older
/// database) or it cannot be read. One plain statement.
int schemaVersionOf(QSqlDatabase db);

/// Brings an existing database up to date. A database whose recorded version
/// is current costs one plain query and nothing else; otherwise every step runs
/// once, a step that fails (column or table already there, table missing) is
/// skipped, and the version is recorded when every step that must hold did.
/// Only the three staging-table steps report their failure.
void runMigration(QSqlDatabase db, Dialogs& dialogs);

} // namespace mercalo
