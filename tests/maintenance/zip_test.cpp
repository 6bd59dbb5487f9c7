/*
 * Checks zipFolder against real folders in a temporary directory, reading the result back with
 * libzip instead of trusting the return value. One test packs the same folder twice with the
 * archive lying inside it, the other asks for a folder that isn't there.
 */
#include "platform/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace mercalo::test {
namespace {

// Names come back sorted, so tests don't depend on the order in which files were added. An archive
// that can't be opened gives one marker entry, which makes the comparison fail visibly.
QStringList entries(const QString& path)
{
    QStringList out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {"<unreadable>"};
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    out.sort();
    return out;
}

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(ZipFolderTest, ReplacesTheArchiveAndLeavesItselfOut)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Vendas");
    write(folder + "/a.xml", "<a/>");
    write(folder + "/sub/ção.xml", "<b/>");
    const QString zip = folder + "/ArquivosXML.zip";
    // This text is no zip archive, so if it stayed in place entries() would return the marker.
    write(zip, "an older archive that must go");
    QString error;
    int files = 0;
    ASSERT_TRUE(zipFolder(folder, zip, &error, &files)) << error.toStdString();
    EXPECT_EQ(files, 2);
    EXPECT_EQ(entries(zip), (QStringList{"a.xml", "sub/ção.xml"}));
    // Again: the archive now inside the folder is not archived into itself.
    ASSERT_TRUE(zipFolder(folder, zip, &error, &files)) << error.toStdString();
    EXPECT_EQ(entries(zip), (QStringList{"a.xml", "sub/ção.xml"}));
}

TEST(ZipFolderTest, MissingFolderKeepsTheOldArchive)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("ArquivosXML.zip");
    write(zip, "old");
    QString error;
    // The temporary directory exists but this subfolder was not created in it.
    EXPECT_FALSE(zipFolder(dir.filePath("nao-existe"), zip, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

} // namespace
} // namespace mercalo::test
