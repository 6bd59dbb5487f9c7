/*
 * Packs a folder tree into a deflated archive with libzip. Entries are only queued while the
 * folder is walked; zip_close() then reads the source files and writes the temporary archive,
 * which takes the target's place by rename. On failure a message goes out through the optional
 * error pointer, and the file count is set on success only.
 */
#include "platform/zip_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace mercalo {

bool zipFolder(const QString& folder, const QString& zipPath, QString* error, int* files)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return fail(QStringLiteral("Pasta não encontrada: ") + folder);
    const QString target = QFileInfo(zipPath).absoluteFilePath();
    // Built beside the target and renamed, so a failure keeps the old archive whole.
    const QString temp = target + QStringLiteral(".tmp");
    QFile::remove(temp);

    int zerr = 0;
    zip_t* z = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        const QString msg = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return fail(QStringLiteral("Não foi possível criar ") + zipPath + QStringLiteral(": ") + msg);
    }
    int count = 0;
    QDirIterator it(dir.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString abs = QFileInfo(path).absoluteFilePath();
        // The old archive or the temporary one may lie inside the folder being packed, and neither
        // may become an entry.
        if (abs == target || abs == temp)
            continue;
        const QByteArray name = dir.relativeFilePath(abs).toUtf8();
        zip_source_t* src = zip_source_file(z, QFile::encodeName(abs).constData(), 0, -1);
        if (!src) {
            const QString msg = QString::fromUtf8(zip_strerror(z));
            zip_discard(z);
            QFile::remove(temp);
            return fail(QStringLiteral("Não foi possível ler ") + abs + QStringLiteral(": ") + msg);
        }
        const zip_int64_t idx = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            // zip_file_add() takes ownership of the source only when it succeeds, so it is freed
            // by hand here. The error text is copied before zip_discard() destroys the archive
            // that holds it.
            zip_source_free(src);
            const QString msg = QString::fromUtf8(zip_strerror(z));
            zip_discard(z);
            QFile::remove(temp);
            return fail(QStringLiteral("Não foi possível incluir ") + abs + QStringLiteral(": ") + msg);
        }
        zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 0);
        ++count;
    }
    if (count == 0) {
        // libzip writes no file for an empty archive; make one anyway.
        zip_discard(z);
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("Não foi possível criar ") + zipPath + QStringLiteral(": ") + f.errorString());
        // A ZIP with no entries is just its end-of-central-directory record: four signature bytes
        // and 18 zero bytes, 22 in all.
        static const char emptyZip[22] = {'P', 'K', 5, 6};
        f.write(emptyZip, sizeof emptyZip);
        f.close();
    } else if (zip_close(z) != 0) {
        const QString msg = QString::fromUtf8(zip_strerror(z));
        // A failed zip_close() leaves the archive open, so it still has to be discarded.
        zip_discard(z);
        QFile::remove(temp);
        return fail(QStringLiteral("Não foi possível gravar ") + zipPath + QStringLiteral(": ") + msg);
    }
    // QFile::rename() does not overwrite, so the target name must be free first.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return fail(QStringLiteral("Não foi possível gravar ") + zipPath);
    }
    if (files)
        *files = count;
    return true;
}

} // namespace mercalo
