#pragma once
// Backup and restore of the shop's database. A backup is the output of
// mariadb-dump taken in one consistent-snapshot transaction (the counters
// keep selling meanwhile), gzip-compressed: the gzip CRC and length detect a
// damaged file, and the dump's closing line detects a cut one.
#include "data/conf_banco.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace mercalo {

struct BackupResult {
    bool ok = false;
    QString file;    // the backup written (backup only)
    QString message; // what went wrong, for the operator
};

struct BackupTools {
    QString dump = QStringLiteral("mariadb-dump");
    QString client = QStringLiteral("mariadb");
};

/// Backup settings: ConfBackup.ini, section "Backup", key "Manter" (how many
/// backups of the database to keep, default 10).
int backupsToKeep(const QString& settingsDir);

/// Dated file name of a backup of `database` taken at `when`.
QString backupFileName(const QString& database, const QDateTime& when);

/// Dumps `link`'s database into `folder` (created when missing) under a dated
/// name, then keeps only the newest `keep` backups of that database there.
BackupResult FazBackup(const DbLink& link, const QString& folder, int keep, const QDateTime& when,
                       const BackupTools& tools = {});

/// Reads the whole file: true when it is an intact backup; otherwise `error` says why.
bool VerificaBackup(const QString& file, QString* error);

/// A database name we accept on the command line (letters, digits, _ and $).
bool nomeBancoValido(const QString& name);

/// Number of tables in `database` on `link`'s server, -1 when it does not exist.
/// Sets `error` when the server cannot be reached.
int tabelasNoBanco(const DbLink& link, const QString& database, QString* error);

/// Checks the file, creates `database` when missing and loads the backup into it.
BackupResult RestauraBackup(const DbLink& link, const QString& file, const QString& database,
                            const BackupTools& tools = {});

} // namespace mercalo
