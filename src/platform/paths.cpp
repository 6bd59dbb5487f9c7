#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace mercalo {

QString settingsDir()
{
    const QString home = qEnvironmentVariable("MERCALO_HOME");
    if (!home.isEmpty())
        return home;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString settingsFile(const QString& name) { return QDir(settingsDir()).filePath(name); }

QString reportsDir() { return QDir::current().filePath(QStringLiteral("Relatorios")); }

} // namespace mercalo
