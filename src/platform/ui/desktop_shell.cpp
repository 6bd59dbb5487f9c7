#include "platform/ui/desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QUrl>

namespace mercalo {

bool DesktopShell::open(const QString& fileOrUrl)
{
    const QUrl url = QFileInfo::exists(fileOrUrl) ? QUrl::fromLocalFile(fileOrUrl) : QUrl(fileOrUrl);
    if (!url.isValid())
        return false;
    // Only files, folders and ordinary web/mail addresses are handed to the system.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("file") && scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("mailto"))
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopShell::startProgram(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

bool DesktopShell::internetAvailable()
{
    // A configured, running interface other than loopback is what the shop's
    // computer needs to reach the outside; no traffic is sent to find out.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if (f.testFlag(QNetworkInterface::IsUp) && f.testFlag(QNetworkInterface::IsRunning)
            && !f.testFlag(QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace mercalo
