#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients: answers each
// request with a canned status and body, or keeps the connection open
// without answering (a service that hangs).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace mercalo::test {

class FakeHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    FakeHttpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& pathTemplate) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathTemplate);
    }

    /// Answer for a path; other paths get `fallback`.
    void answer(const QByteArray& path, Answer a) { answers_.insert(path, std::move(a)); }
    Answer fallback{404, "{}"};
    /// When true, requests are read and never answered.
    bool hang = false;
    /// Paths requested so far.
    QList<QByteArray> requests;

private:
    void onRead(QTcpSocket* s)
    {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
        buf.clear();
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
        requests << path;
        if (hang)
            return;
        const Answer a = answers_.value(path, fallback);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status)
                         + " X\r\n"
                           "Content-Type: application/json; charset=utf-8\r\n"
                           "Connection: close\r\n"
                           "Content-Length: "
                         + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
        s->write(out);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace mercalo::test
