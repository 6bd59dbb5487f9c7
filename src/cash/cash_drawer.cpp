#include "cash/cash_drawer.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

namespace mercalo {

namespace {

// ESC p 0 t1 t2: pin 2, 100 ms on, 500 ms off.
const QByteArray kEscPosPulse = QByteArray::fromHex("1b700032fa");
// ESC/Bema native: ESC v n, pulse of n ms on drawer 1.
const QByteArray kBematechPulse = QByteArray::fromHex("1b76c8");
// Daruma native: ESC p, firmware's own pulse length.
const QByteArray kDarumaPulse = QByteArray::fromHex("1b70");
// Star line mode: ESC BEL n1 n2 (200 ms / 200 ms), then BEL fires drawer 1.
const QByteArray kStarPulse = QByteArray::fromHex("1b07141407");

QString cannotReach(const QString& port, const QString& why)
{
    return QStringLiteral("Não foi possível abrir a gaveta: a porta \"%1\" não está acessível (%2).").arg(port, why);
}

} // namespace

DrawerPort DrawerPort::parse(const QString& text)
{
    const QString t = text.trimmed();
    DrawerPort p;
    if (t.isEmpty())
        throw DrawerError(QStringLiteral("Não foi possível abrir a gaveta: nenhuma impressora configurada."));
    if (t.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        const QUrl url(t);
        if (!url.isValid() || url.host().isEmpty())
            throw DrawerError(QStringLiteral("Endereço de impressora inválido: \"%1\".").arg(t));
        p.kind = Kind::Tcp;
        p.host = url.host();
        const int port = url.port(9100);
        if (port <= 0 || port > 65535)
            throw DrawerError(QStringLiteral("Endereço de impressora inválido: \"%1\".").arg(t));
        p.port = quint16(port);
        return p;
    }
    if (t.startsWith(QStringLiteral("/dev/"))) {
        p.kind = Kind::Device;
        p.path = t;
        return p;
    }
    if (t.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        p.kind = Kind::File;
        p.path = t.mid(5);
        if (p.path.startsWith(QStringLiteral("//")))
            p.path = QUrl(t).toLocalFile();
        if (p.path.isEmpty())
            throw DrawerError(QStringLiteral("Arquivo de impressora inválido: \"%1\".").arg(t));
        return p;
    }
    if (t.startsWith(QLatin1Char('/'))) {
        p.kind = Kind::File;
        p.path = t;
        return p;
    }
    p.kind = Kind::Queue;
    p.queue = t;
    for (const QString& prefix : {QStringLiteral("RAW:"), QStringLiteral("cups:")})
        if (t.startsWith(prefix, Qt::CaseInsensitive))
            p.queue = t.mid(prefix.size()).trimmed();
    if (p.queue.isEmpty())
        throw DrawerError(QStringLiteral("Nome de impressora inválido: \"%1\".").arg(t));
    return p;
}

QByteArray drawerPulse(const QString& model)
{
    if (model == QLatin1String("ppEscBematech"))
        return kBematechPulse;
    if (model == QLatin1String("ppEscDaruma"))
        return kDarumaPulse;
    if (model == QLatin1String("ppEscPosStar"))
        return kStarPulse;
    static const QStringList escPos = {
        QStringLiteral("ppCustomPos"),  QStringLiteral("ppEscDatecs"),   QStringLiteral("ppEscDiebold"),
        QStringLiteral("ppEscEpsonP2"), QStringLiteral("ppEscGPrinter"), QStringLiteral("ppEscPosEpson"),
        QStringLiteral("ppEscSunmi"),   QStringLiteral("ppEscVox"),      QStringLiteral("ppEscZJiang")};
    if (escPos.contains(model))
        return kEscPosPulse;
    if (model == QLatin1String("ppTexto"))
        throw DrawerError(
            QStringLiteral("O modelo ppTexto (impressão de texto simples) não tem comando para abrir a gaveta."));
    throw DrawerError(QStringLiteral("Modelo de impressora desconhecido: \"%1\".").arg(model));
}

void CashDrawer::open(const QString& model, const QString& port) const
{
    const QByteArray bytes = drawerPulse(model);
    send(DrawerPort::parse(port), bytes);
}

void CashDrawer::send(const DrawerPort& port, const QByteArray& bytes) const
{
    switch (port.kind) {
    case DrawerPort::Kind::Tcp:
        sendTcp(port, bytes);
        break;
    case DrawerPort::Kind::Device:
        sendFile(port, bytes, true);
        break;
    case DrawerPort::Kind::File:
        sendFile(port, bytes, false);
        break;
    case DrawerPort::Kind::Queue:
        sendQueue(port, bytes);
        break;
    }
}

void CashDrawer::sendTcp(const DrawerPort& p, const QByteArray& bytes) const
{
    const QString name = QStringLiteral("tcp://%1:%2").arg(p.host).arg(p.port);
    QTcpSocket s;
    s.connectToHost(p.host, p.port);
    if (!s.waitForConnected(timeoutMs_))
        throw DrawerError(cannotReach(name, s.errorString()));
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = s.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0)
            throw DrawerError(cannotReach(name, s.errorString()));
        written += n;
    }
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(timeoutMs_))
            throw DrawerError(cannotReach(name, s.errorString()));
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(timeoutMs_);
}

void CashDrawer::sendFile(const DrawerPort& p, const QByteArray& bytes, bool device) const
{
    QFile f(p.path);
    // A device must already be there; a plain file is created and appended to.
    const QIODevice::OpenMode mode = device ? (QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)
                                            : (QIODevice::WriteOnly | QIODevice::Append);
    if (!f.open(mode))
        throw DrawerError(cannotReach(p.path, f.errorString()));
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DrawerError(cannotReach(p.path, f.errorString()));
}

void CashDrawer::sendQueue(const DrawerPort& p, const QByteArray& bytes) const
{
    QProcess lp;
    lp.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments go straight to the program: the queue name never passes through a shell.
    lp.start(lp_, {QStringLiteral("-d"), p.queue, QStringLiteral("-o"), QStringLiteral("raw")});
    if (!lp.waitForStarted(timeoutMs_))
        throw DrawerError(cannotReach(p.queue, QStringLiteral("o programa \"%1\" não pôde ser executado").arg(lp_)));
    lp.write(bytes);
    lp.closeWriteChannel();
    if (!lp.waitForFinished(timeoutMs_)) {
        lp.kill();
        lp.waitForFinished(1000);
        throw DrawerError(cannotReach(p.queue, QStringLiteral("o spooler não respondeu")));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString out = QString::fromLocal8Bit(lp.readAll()).trimmed();
        throw DrawerError(cannotReach(p.queue, out.isEmpty() ? QStringLiteral("código %1").arg(lp.exitCode()) : out));
    }
}

} // namespace mercalo
