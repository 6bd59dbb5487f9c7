#include "fiscal/nfce/nfce_queue.h"

#include "data/db_error.h"
#include "data/dm.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace mercalo::nfce {

NfceQueue::NfceQueue(Pass pass, int intervalMs, QObject* parent) : QObject(parent), pass_(std::move(pass))
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &NfceQueue::runNow);
}

void NfceQueue::start()
{
    timer_.start();
    QTimer::singleShot(0, this, &NfceQueue::runNow);
}

void NfceQueue::stop()
{
    timer_.stop();
}

void NfceQueue::runNow()
{
    // A pass waits for the network on this thread; a tick that comes meanwhile is skipped.
    if (running_)
        return;
    running_ = true;
    last_ = pass_();
    running_ = false;
    emit changed(last_);
}

QString workerName()
{
    return (QSysInfo::machineHostName() + QLatin1Char(':') + QString::number(QCoreApplication::applicationPid()))
        .left(64);
}

NfceQueue::Pass makeQueuePass(Dialogs& dialogs, const Clock& clock, QString settingsDir, QString worker,
                              std::function<XmlSigner(const QString& settingsDir)> signerFor)
{
    return [&dialogs, &clock, settingsDir, worker, signerFor]() {
        QueueStatus st;
        QString settingsError;
        const TransmissionSettings s = readTransmissionSettings(settingsDir, &settingsError);
        try {
            Dm dm(dialogs, clock, settingsDir, QStringLiteral("nfce_fila"));
            CurlTransport transport(s.tls);
            NfceSender sender(dm, transport, s, signerFor(settingsDir), worker);
            if (settingsError.isEmpty()) {
                const QueuePass pass = sender.enviarPendentes();
                st.offline = pass.offline;
            } else {
                st.error = settingsError;
            }
            st.state = sender.estado();
        } catch (const DbError& e) {
            st.error = e.text();
        }
        return st;
    };
}

} // namespace mercalo::nfce
