#pragma once
// The background queue of NFC-e documents: a timer on the user-interface
// thread asks for one pass at a time (send what is due, settle replaced
// emissions); the pass runs on a thread of its own, so a silent service never
// freezes the counter, and its result is reported back for the main window.
#include "fiscal/nfce/nfce_sender.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace mercalo {
class Clock;
class Dm;
} // namespace mercalo

namespace mercalo::nfce {

struct QueueStatus {
    QueueState state;
    bool offline = false; // the last pass found the service silent
    QString error;        // database or settings problem of the last pass
};

class NfceQueue : public QObject {
    Q_OBJECT
public:
    /// One pass: sends what is due and reads the state. Runs on the queue's own
    /// thread, so it must open its own database connection; it is also
    /// destroyed there.
    using Pass = std::function<QueueStatus()>;
    NfceQueue(Pass pass, int intervalMs, QObject* parent = nullptr);
    /// Waits for a pass under way.
    ~NfceQueue() override;

    void start();
    void stop();
    /// Asks for a pass now (after a sale issued offline, for instance); a pass
    /// already under way makes this one unnecessary. `changed` tells the result.
    void runNow();
    bool running() const { return running_; }
    /// Started and not stopped: passes come by themselves.
    bool isActive() const { return timer_.isActive(); }
    const QueueStatus& last() const { return last_; }

signals:
    void changed(const mercalo::nfce::QueueStatus& status);

private:
    void passDone(const QueueStatus& status);

    Pass pass_;
    QTimer timer_;
    QThread thread_;
    QObject runner_; // lives on thread_
    QueueStatus last_;
    bool running_ = false;
};

/// The production pass: a data module of its own (its own database connection,
/// kept between passes; what it would say goes into the status), the settings
/// read on every pass, libcurl, and `signer` for the events and voids that
/// settle replaced emissions.
NfceQueue::Pass makeQueuePass(const Clock& clock, QString settingsDir, QString worker, XmlSigner signer);

/// A sender built from the settings in `settingsDir` the way a queue pass builds
/// it: libcurl with the company's certificate. `error` holds a settings problem
/// (the sender then refuses to post). The transport lives as long as this object.
struct ConfiguredSender {
    TransmissionSettings settings;
    QString error;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<NfceSender> sender;
};
ConfiguredSender makeConfiguredSender(Dm& dm, const QString& settingsDir, const QString& worker, XmlSigner signer);

/// Signs with the certificate of the settings in `settingsDir` (read on each call).
XmlSigner certificateSigner(const QString& settingsDir);

/// The main window's caption: the queue's state, "Contingência" while the service is silent.
QString queueStatusCaption(const QueueStatus& s);

/// Host name and process id: who holds a claim.
QString workerName();

} // namespace mercalo::nfce
