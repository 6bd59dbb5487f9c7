/*
 * Works out where settings, user data and report templates live; it builds paths and creates no
 * folder. Settings and data have separate roots unless MERCALO_HOME is set, which replaces both,
 * so the two then share one folder. The environment and the working directory are read again at
 * each call, so a later change shows in the next path.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mercalo {
namespace {

// Unset and set to empty both come back as an empty string, which selects the standard folders.
QString home()
{
    return qEnvironmentVariable("MERCALO_HOME");
}

// A lower-case folder shared by the program and its tools, whatever their application name.
QString standardFolder(QStandardPaths::StandardLocation where)
{
    return QDir(QStandardPaths::writableLocation(where)).filePath(QStringLiteral("mercalo"));
}

QString programDir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

// The source tree's templates serve the programs built in a build tree, so a
// development run needs no copy of them.
QString sourceTreeReportsDir()
{
#if defined(MERCALO_SOURCE_TREE) && defined(MERCALO_BUILD_PROGRAMS)
    const QString dir = programDir();
    const QString programs = QStringLiteral(MERCALO_BUILD_PROGRAMS);
    // The added slash keeps a sibling folder whose name merely begins the same way from passing as
    // one inside the build folder.
    if (!dir.isEmpty() && (dir == programs || dir.startsWith(programs + QLatin1Char('/'))))
        return QStringLiteral(MERCALO_SOURCE_TREE "/resources/Relatorios");
#endif
    return QString();
}

} // namespace

QString settingsDir()
{
    const QString h = home();
    return h.isEmpty() ? standardFolder(QStandardPaths::GenericConfigLocation) : h;
}

QString settingsFile(const QString& name)
{
    return QDir(settingsDir()).filePath(name);
}

QString dataDir()
{
    const QString h = home();
    return h.isEmpty() ? standardFolder(QStandardPaths::GenericDataLocation) : h;
}

QString dataPath(const QString& name)
{
    return QDir(dataDir()).filePath(name);
}

QString documentsDir()
{
    return dataPath(QStringLiteral("ContasPagar/"));
}

QString userReportsDir()
{
    return dataPath(QStringLiteral("Relatorios"));
}

QString systemReportsDir()
{
    const QString dir = programDir();
    if (dir.isEmpty())
        return QString();
    return QDir::cleanPath(dir + QStringLiteral("/../share/mercalo/Relatorios"));
}

QStringList reportsSearchPath()
{
    // These two are added without a test, so the list has at least one entry, which reportTemplate
    // needs for its first().
    QStringList dirs{userReportsDir(), QDir::current().filePath(QStringLiteral("Relatorios"))};
    for (const QString& d : {systemReportsDir(), sourceTreeReportsDir()})
        if (!d.isEmpty())
            dirs << d;
    dirs.removeDuplicates();
    return dirs;
}

QString reportTemplate(const QString& name, const QString& dir)
{
    // A given folder is final: the file's existence is not checked and the search path is not
    // tried.
    if (!dir.isEmpty())
        return QDir(dir).filePath(name);
    const QStringList dirs = reportsSearchPath();
    for (const QString& d : dirs) {
        const QString path = QDir(d).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return QDir(dirs.first()).filePath(name);
}

} // namespace mercalo
