#pragma once
// Opens the cash drawer wired to a receipt printer: the drawer-kick command of
// the printer model, sent raw to the printer's port.
//
// Ports:
//   tcp://host:port     network printer (raw socket, 9100 when the port is left out)
//   /dev/...            device file (serial, USB printer class); must exist
//   file:PATH           plain file, appended to (tests, capture)
//   RAW:QUEUE, cups:QUEUE or a bare queue name
//                       printer queue, sent with `lp -d QUEUE -o raw`
#include "platform/error.h"
#include <QByteArray>
#include <QString>

namespace mercalo {

class DrawerError : public Error {
public:
    using Error::Error;
};

struct DrawerPort {
    enum class Kind { Tcp, Device, File, Queue };
    Kind kind = Kind::Queue;
    QString host;     // Tcp
    quint16 port = 0; // Tcp
    QString path;     // Device, File
    QString queue;    // Queue

    /// Reads a port text; throws DrawerError when it cannot be understood.
    static DrawerPort parse(const QString& text);
};

/// Drawer-1 kick bytes for a printer model of the drawer settings list.
/// Throws DrawerError for an unknown model or one without a drawer command.
QByteArray drawerPulse(const QString& model);

class CashDrawer {
public:
    /// `lpProgram` is the queue client (replaceable so the spooler hand-off can be checked).
    explicit CashDrawer(int timeoutMs = 3000, QString lpProgram = QStringLiteral("lp"))
        : timeoutMs_(timeoutMs), lp_(std::move(lpProgram))
    {
    }

    /// Sends the model's kick to the port. Throws DrawerError with a message for the operator.
    void open(const QString& model, const QString& port) const;
    /// Sends raw bytes to the port.
    void send(const DrawerPort& port, const QByteArray& bytes) const;

private:
    void sendTcp(const DrawerPort& p, const QByteArray& bytes) const;
    void sendFile(const DrawerPort& p, const QByteArray& bytes, bool device) const;
    void sendQueue(const DrawerPort& p, const QByteArray& bytes) const;

    int timeoutMs_;
    QString lp_;
};

} // namespace mercalo
