#include "fiscal/nfce/nfce_queue.h"

#include "data/db_error.h"
#include "data/dm.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <memory>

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
                              XmlSigner signer)
{
    auto dm = std::make_shared<std::unique_ptr<Dm>>();
    return [&dialogs, &clock, settingsDir, worker, signer, dm]() {
        QueueStatus st;
        QString settingsError;
        const TransmissionSettings s = readTransmissionSettings(settingsDir, &settingsError);
        try {
            if (!*dm)
                *dm = std::make_unique<Dm>(dialogs, clock, settingsDir, QStringLiteral("nfce_fila"));
            CurlTransport transport(s.tls);
            NfceSender sender(**dm, transport, s, signer, worker);
            if (settingsError.isEmpty())
                st.offline = sender.enviarPendentes().offline;
            else
                st.error = settingsError;
            st.state = sender.estado();
        } catch (const DbError& e) {
            st.error = e.text();
        }
        return st;
    };
}

ConfiguredSender makeConfiguredSender(Dm& dm, const QString& settingsDir, const QString& worker, XmlSigner signer)
{
    ConfiguredSender c;
    c.settings = readTransmissionSettings(settingsDir, &c.error);
    c.transport = std::make_unique<CurlTransport>(c.settings.tls);
    c.sender = std::make_unique<NfceSender>(dm, *c.transport, c.settings, std::move(signer), worker);
    return c;
}

XmlSigner certificateSigner(const QString& settingsDir)
{
    return [settingsDir](const QByteArray& xml, const QString& idElement) -> QByteArray {
        const NfceSettings s = loadNfceSettings(settingsDir);
        const Certificate cert = loadPkcs12(s.certificatePath, s.certificatePassword);
        return signElement(xml, idElement, cert.pkcs12, cert.password);
    };
}

QString queueStatusCaption(const QueueStatus& s)
{
    QString caption = queueCaption(s.state);
    if (s.offline && caption.isEmpty())
        caption = QStringLiteral("Contingência");
    if (!s.error.isEmpty())
        caption += (caption.isEmpty() ? QString() : QStringLiteral(" | ")) + QStringLiteral("NFC-e: ") + s.error;
    return caption;
}

} // namespace mercalo::nfce
