/*
 * Runs queue passes one at a time on a thread of their own and reports each result on the thread
 * that owns the NfceQueue. The timer, `running_` and `last_` belong to the owner's thread, the
 * pass and its database connection to the other; queued calls carry work and results across, so no
 * lock is needed. The pass builds a fresh sender from the settings and keeps only its Dm between
 * runs.
 */
#include "fiscal/nfce/nfce_queue.h"

#include "data/db_error.h"
#include "data/dm.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <memory>

namespace mercalo::nfce {

NfceQueue::NfceQueue(Pass pass, int intervalMs, QObject* parent) : QObject(parent), pass_(std::move(pass))
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &NfceQueue::runNow);
    thread_.setObjectName(QStringLiteral("nfce-fila"));
    runner_.moveToThread(&thread_);
    thread_.start();
}

// The blocking call waits behind a pass under way and needs the event loop alive, hence before
// quit. Destroying the queue from its own thread would deadlock.
NfceQueue::~NfceQueue()
{
    timer_.stop();
    // The pass owns a connection of the queue's thread: it goes there too.
    QMetaObject::invokeMethod(
        &runner_, [this] { pass_ = nullptr; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void NfceQueue::start()
{
    timer_.start();
    QTimer::singleShot(0, this, &NfceQueue::runNow);
}

// A pass under way is not interrupted; its result still arrives.
void NfceQueue::stop()
{
    timer_.stop();
}

void NfceQueue::runNow()
{
    if (running_)
        return;
    running_ = true;
    QMetaObject::invokeMethod(
        &runner_,
        [this] {
            QueueStatus st;
            // An exception must not escape into the thread's event loop, and passDone must still
            // run or `running_` would stay true.
            try {
                st = pass_();
            } catch (const std::exception& e) {
                st.error = QString::fromUtf8(e.what());
            }
            QMetaObject::invokeMethod(
                this, [this, st] { passDone(st); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void NfceQueue::passDone(const QueueStatus& status)
{
    // Cleared before the signal, so a slot may call runNow again.
    running_ = false;
    last_ = status;
    emit changed(last_);
}

QString workerName()
{
    return (QSysInfo::machineHostName() + QLatin1Char(':') + QString::number(QCoreApplication::applicationPid()))
        .left(64);
}

namespace {

/// The queue's thread shows nothing: what its data module would say becomes the pass's error.
class StatusDialogs final : public Dialogs {
public:
    QString said;
    void message(const QString& text, MessageKind) override { said = text; }
    bool question(const QString&, const QString&) override { return false; }
    std::optional<QString> input(const QString&, const QString&, const QString&, bool) override { return {}; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    QString choosePrinter(const QString&) override { return {}; }
};

// `dialogs` comes first because the Dm is built on it: members die in reverse order, so it
// outlives the Dm.
struct PassLink {
    StatusDialogs dialogs;
    std::unique_ptr<Dm> dm;
};

} // namespace

// The state is shared because std::function needs a copyable callable and PassLink is not. `clock`
// is held by reference and must outlive the pass.
NfceQueue::Pass makeQueuePass(const Clock& clock, QString settingsDir, QString worker, XmlSigner signer)
{
    auto link = std::make_shared<PassLink>();
    return [&clock, settingsDir, worker, signer, link]() {
        QueueStatus st;
        link->dialogs.said.clear();
        try {
            // Created in the first pass, not earlier, because a Qt SQL connection may be used only
            // by the thread that opened it.
            if (!link->dm)
                link->dm = std::make_unique<Dm>(link->dialogs, clock, settingsDir, QStringLiteral("nfce_fila"));
            const ConfiguredSender c = makeConfiguredSender(*link->dm, settingsDir, worker, signer);
            if (c.error.isEmpty())
                st.offline = c.sender->enviarPendentes().offline;
            else
                st.error = c.error;
            // Read after sending, and also when the settings are faulty, so the caption still
            // shows the counts.
            st.state = c.sender->estado();
        } catch (const DbError& e) {
            st.error = e.text();
        }
        if (st.error.isEmpty())
            st.error = link->dialogs.said;
        return st;
    };
}

ConfiguredSender makeConfiguredSender(Dm& dm, const QString& settingsDir, const QString& worker, XmlSigner signer)
{
    ConfiguredSender c;
    c.settings = readTransmissionSettings(settingsDir, &c.error);
    c.transport = std::make_unique<CurlTransport>(c.settings.tls);
    // The sender refers to the transport on the heap, so moving the ConfiguredSender does not
    // break the link.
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

// Silence with no counts and an error "x" gives "Contingência | NFC-e: x"; with counts,
// queueCaption's text stands in for the bare word.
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
