/*
 * Writes a database dump to a gzip file, checks such a file and loads it back, running the dump
 * and client programs as child processes. A backup streams the dump's output through zlib into a
 * .part file, which gets its final name once the dump has ended well; older backups are pruned
 * after that. A restore verifies the whole file first, then creates the database and feeds the
 * unpacked text to the client. Both pass the connection in a temporary option file that must exist
 * while the child runs.
 */
#include "maintenance/backup.h"

#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace mercalo {
namespace {

const QByteArray kCompleted = "-- Dump completed";

// Quotes a value for the option file. Backslashes are doubled before quotes are escaped, otherwise
// the backslash added for a quote would be doubled too: a"b\c becomes "a\"b\\c".
QByteArray optionValue(const QString& v)
{
    QByteArray s = v.toUtf8();
    s.replace("\\", "\\\\");
    s.replace("\"", "\\\"");
    return "\"" + s + "\"";
}

/// The connection for the client programs, in a file only this user can read,
/// so the password never shows on a command line.
bool writeDefaults(QTemporaryFile& f, const DbLink& link, QString* error)
{
    f.setFileTemplate(QDir::temp().filePath(QStringLiteral("mercalo-backup-XXXXXX.cnf")));
    if (!f.open()) {
        *error = QStringLiteral("Não foi possível criar o arquivo temporário de conexão: ") + f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text = "[client]\n";
    text += "host=" + optionValue(link.server) + "\n";
    text += "port=" + QByteArray::number(link.port) + "\n";
    text += "user=" + optionValue(link.user) + "\n";
    text += "password=" + optionValue(link.password) + "\n";
    if (link.useSsl)
        text += "ssl\n";
    text += "default-character-set=utf8mb4\n";
    // The child opens this file by name, so the text must be flushed out of Qt's buffer before the
    // program starts.
    if (f.write(text) != text.size() || !f.flush()) {
        *error = QStringLiteral("Não foi possível gravar o arquivo temporário de conexão: ") + f.errorString();
        return false;
    }
    return true;
}

// Call it before gzclose, which frees the handle that holds the message.
QString gzMessage(gzFile gz)
{
    int code = 0;
    const char* m = gzerror(gz, &code);
    return QString::fromUtf8(m ? m : "");
}

// Every character outside ASCII letters, digits, _ and - becomes an underscore: "loja 1" gives
// "loja_1". An empty name gives "banco".
QString safeFilePart(const QString& s)
{
    QString out = s;
    out.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return out.isEmpty() ? QStringLiteral("banco") : out;
}

QString stderrText(QProcess& p)
{
    return QString::fromUtf8(p.readAllStandardError()).trimmed();
}

} // namespace

// Zero or a negative number in the file falls back to 10, because FazBackup takes such a value as
// "prune nothing".
int backupsToKeep(const QString& settingsDir)
{
    const IniFile ini(QDir(settingsDir).filePath(QStringLiteral("ConfBackup.ini")));
    const int n = ini.readInt(QStringLiteral("Backup"), QStringLiteral("Manter"), 10);
    return n > 0 ? n : 10;
}

// The date parts have a fixed width and run from year to second, so name order is time order:
// "loja" on 5 March 2024 at 14:07:09 gives loja_2024-03-05_14-07-09.sql.gz.
QString backupFileName(const QString& database, const QDateTime& when)
{
    return safeFilePart(database) + QLatin1Char('_') + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
           + QStringLiteral(".sql.gz");
}

// Each failure returns with a message and ok still false before the pruning at the end, so a
// failed run prunes no older backup.
BackupResult FazBackup(const DbLink& link, const QString& folder, int keep, const QDateTime& when,
                       const BackupTools& tools)
{
    BackupResult r;
    if (link.database.isEmpty()) {
        r.message = QStringLiteral("ConfBanco.ini não informa o banco de dados (Database).");
        return r;
    }
    // The dump holds every table, password hashes included: only this user may read it.
    const bool novaPasta = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder)) {
        r.message = QStringLiteral("Não foi possível criar a pasta ") + folder;
        return r;
    }
    // Only a folder created by this call is narrowed to its owner; an existing one keeps its mode.
    // That is why existence is tested before mkpath.
    if (novaPasta)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTemporaryFile defaults;
    if (!writeDefaults(defaults, link, &r.message))
        return r;

    const QString finalPath = QDir(folder).absoluteFilePath(backupFileName(link.database, when));
    const QString partPath = finalPath + QStringLiteral(".part");
    // Created private from the start (a file left by an earlier run is replaced, not reused
    // with its mode), so no reader ever sees the dump while it is being written.
    QFile::remove(partPath);
    const int fd =
        ::open(QFile::encodeName(partPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // On success gz owns fd and gzclose closes both; fd is closed by hand only when gzdopen fails.
    gzFile gz = fd >= 0 ? gzdopen(fd, "wb6") : nullptr;
    if (!gz) {
        if (fd >= 0)
            ::close(fd);
        r.message = QStringLiteral("Não foi possível criar ") + partPath;
        return r;
    }

    // The defaults file has to be the first argument for the program to accept it. The lone --
    // ends the options, so a database name starting with a dash is still read as a name.
    QProcess p;
    // --single-transaction: one REPEATABLE READ snapshot, no table locks.
    const QStringList args{QStringLiteral("--defaults-extra-file=") + defaults.fileName(),
                           QStringLiteral("--single-transaction"),
                           QStringLiteral("--quick"),
                           QStringLiteral("--routines"),
                           QStringLiteral("--triggers"),
                           QStringLiteral("--events"),
                           QStringLiteral("--hex-blob"),
                           QStringLiteral("--no-tablespaces"),
                           QStringLiteral("--default-character-set=utf8mb4"),
                           QStringLiteral("--"),
                           link.database};
    p.start(tools.dump, args);
    if (!p.waitForStarted(30000)) {
        gzclose(gz);
        QFile::remove(partPath);
        r.message = QStringLiteral("Não foi possível executar ") + tools.dump + QStringLiteral(": ") + p.errorString();
        return r;
    }
    // Last 256 bytes of the dump. Old tail and new chunk are joined first, since the closing line
    // may be split between two reads: 200 + 100 bytes make 300, and the first 44 are dropped.
    QByteArray tail;
    bool writeOk = true;
    // After a failed write it keeps emptying the output, so the loop runs on to the end of the
    // process and the error is reported once, below.
    auto drain = [&] {
        const QByteArray chunk = p.readAllStandardOutput();
        if (chunk.isEmpty())
            return;
        if (writeOk && gzwrite(gz, chunk.constData(), unsigned(chunk.size())) != int(chunk.size()))
            writeOk = false;
        tail = (tail + chunk).right(256);
    };
    // No event loop runs here, so the wait is what moves data from the pipe. A timeout is no
    // error: a dump silent for a second just goes round again.
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        drain();
    }
    p.waitForFinished(-1);
    drain();
    const QString problem = writeOk ? QString() : gzMessage(gz);
    // Closing flushes the last compressed data and writes the gzip trailer, so a full disk may
    // show up only in this result.
    const int closed = gzclose(gz);
    // The exit status is tested before the write result, and stderr gives the operator the
    // program's own reason.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(partPath);
        r.message = QStringLiteral("O backup falhou: ") + stderrText(p);
        return r;
    }
    if (!writeOk || closed != Z_OK) {
        QFile::remove(partPath);
        r.message = QStringLiteral("Não foi possível gravar o backup em ") + folder + QStringLiteral(": ") + problem;
        return r;
    }
    if (!tail.contains(kCompleted)) {
        QFile::remove(partPath);
        r.message = QStringLiteral("O backup falhou: o dump terminou incompleto.");
        return r;
    }
    // QFile::rename does not overwrite, so a backup of the same second must go first.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        r.message = QStringLiteral("Não foi possível gravar ") + finalPath;
        return r;
    }

    // Keep the newest `keep` backups of this database; dated names sort by time.
    QDir dir(folder);
    // The pattern is too wide alone: for "loja" it also finds loja_2_2024-03-05_14-07-09.sql.gz,
    // which belongs to "loja_2". The expression below wants the date right after the name and
    // drops that file.
    QStringList mine =
        dir.entryList({safeFilePart(link.database) + QStringLiteral("_*.sql.gz")}, QDir::Files, QDir::Name);
    const QRegularExpression dated(QStringLiteral("^") + QRegularExpression::escape(safeFilePart(link.database))
                                   + QStringLiteral("_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.sql\\.gz$"));
    mine = mine.filter(dated);
    // The oldest name comes first: with 12 files and keep 10, the first two go. A keep of zero or
    // less removes nothing.
    while (keep > 0 && mine.size() > keep)
        dir.remove(mine.takeFirst());

    r.ok = true;
    r.file = finalPath;
    return r;
}

bool VerificaBackup(const QString& file, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("O arquivo ") + file + QStringLiteral(" não é um backup válido: ") + why;
        return false;
    };
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        return fail(probe.errorString());
    // gzread passes a file without the gzip signature through unchanged, so plain text would be
    // read without any checksum; the two bytes are tested first.
    const QByteArray magic = probe.read(2);
    probe.close();
    if (magic != QByteArray("\x1f\x8b", 2))
        return fail(QStringLiteral("não está compactado (gzip)."));
    gzFile gz = gzopen(QFile::encodeName(file).constData(), "rb");
    if (!gz)
        return fail(QStringLiteral("não pode ser aberto."));
    QByteArray buf(1 << 16, Qt::Uninitialized);
    QByteArray tail;
    for (;;) {
        // Reading to the end makes zlib compare the checksum; the unpacked data is dropped except
        // for its tail.
        const int n = gzread(gz, buf.data(), unsigned(buf.size()));
        if (n < 0) {
            const QString m = gzMessage(gz);
            gzclose(gz);
            return fail(QStringLiteral("dados corrompidos (") + m + QStringLiteral(")."));
        }
        if (n == 0)
            break;
        tail = (tail + buf.left(n)).right(256);
    }
    // gzread only reports a short file at its end through gzclose / eof.
    const int closed = gzclose(gz);
    if (closed != Z_OK)
        return fail(QStringLiteral("dados corrompidos ou arquivo incompleto."));
    // A sound gzip file may still hold a dump that was cut before it was compressed.
    if (!tail.contains(kCompleted))
        return fail(QStringLiteral("o conteúdo está incompleto."));
    return true;
}

// RestauraBackup puts the name between backticks in SQL, so quotes, spaces and dashes are refused:
// "loja_1" passes, "loja-1" does not. 64 is the server's limit for a name.
bool nomeBancoValido(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_$]{1,64}$"));
    return re.match(name).hasMatch();
}

// Returns -1 also when the connection or a query fails, so callers must look at error to tell this
// from a missing database. An existing database without tables gives 0, which is why the schema is
// looked up first.
int tabelasNoBanco(const DbLink& link, const QString& database, QString* error)
{
    const QString name = QStringLiteral("mercalo_backup_") + QUuid::createUuid().toString(QUuid::Id128);
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(link.server);
        db.setPort(link.port);
        db.setUserName(link.user);
        db.setPassword(link.password);
        if (link.useSsl)
            db.setConnectOptions(QStringLiteral("SSL_ENFORCE=1"));
        if (!db.open()) {
            if (error)
                *error = QStringLiteral("Não foi possível conectar ao servidor: ") + db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = ?"));
            q.addBindValue(database);
            if (q.exec() && q.next() && q.value(0).toInt() > 0) {
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ?"));
                q.addBindValue(database);
                if (q.exec() && q.next())
                    count = q.value(0).toInt();
            }
            if (q.lastError().isValid() && error)
                *error = q.lastError().text();
            db.close();
        }
    }
    // The connection may be removed only after db and q are gone; the inner block above ends their
    // lives.
    QSqlDatabase::removeDatabase(name);
    return count;
}

// The name and the whole file are checked before the server is touched, so a damaged backup
// changes nothing there.
BackupResult RestauraBackup(const DbLink& link, const QString& file, const QString& database, const BackupTools& tools)
{
    BackupResult r;
    if (!nomeBancoValido(database)) {
        r.message = QStringLiteral("Nome de banco inválido: ") + database;
        return r;
    }
    if (!VerificaBackup(file, &r.message))
        return r;
    QTemporaryFile defaults;
    if (!writeDefaults(defaults, link, &r.message))
        return r;
    const QString opt = QStringLiteral("--defaults-extra-file=") + defaults.fileName();

    {
        QProcess create;
        // The name was checked above to hold only identifier characters.
        create.start(tools.client,
                     {opt, QStringLiteral("-e"),
                      QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4").arg(database)});
        if (!create.waitForStarted(30000)) {
            r.message = QStringLiteral("Não foi possível executar ") + tools.client + QStringLiteral(": ")
                        + create.errorString();
            return r;
        }
        create.waitForFinished(-1);
        if (create.exitStatus() != QProcess::NormalExit || create.exitCode() != 0) {
            r.message = QStringLiteral("Não foi possível criar o banco ") + database + QStringLiteral(": ")
                        + stderrText(create);
            return r;
        }
    }

    gzFile gz = gzopen(QFile::encodeName(file).constData(), "rb");
    if (!gz) {
        r.message = QStringLiteral("Não foi possível abrir ") + file;
        return r;
    }
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(tools.client, {opt, QStringLiteral("--binary-mode"), QStringLiteral("--database=") + database});
    if (!p.waitForStarted(30000)) {
        gzclose(gz);
        r.message =
            QStringLiteral("Não foi possível executar ") + tools.client + QStringLiteral(": ") + p.errorString();
        return r;
    }
    QByteArray buf(1 << 16, Qt::Uninitialized);
    bool readOk = true;
    for (;;) {
        const int n = gzread(gz, buf.data(), unsigned(buf.size()));
        if (n < 0) {
            readOk = false;
            break;
        }
        // The client quits early when a statement fails; feeding stops then, and the exit code
        // below reports it.
        if (n == 0 || p.state() == QProcess::NotRunning)
            break;
        p.write(buf.constData(), n);
        // Waiting for each block to leave keeps about 64 KiB queued in memory instead of the whole
        // unpacked dump.
        while (p.bytesToWrite() > 0 && p.state() == QProcess::Running)
            p.waitForBytesWritten(1000);
    }
    gzclose(gz);
    // The client reads until its input ends; without this close the unlimited wait below would not
    // return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (!readOk) {
        r.message = QStringLiteral("Falha ao ler ") + file;
        return r;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        r.message = QStringLiteral("A restauração falhou: ") + stderrText(p);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace mercalo
