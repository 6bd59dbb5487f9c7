/*
 * Starts a Python SMTP server as a child process and gives a test its port, its error output and
 * the messages it stored. The constructor blocks until the child prints its port. From then on the
 * two sides share a temporary directory: the child is told to write there, and the accessors read
 * numbered files from it. A TestCertificate can supply the two PEM paths that Options passes on,
 * once its make() has returned true.
 */
#pragma once
// A local SMTP server on loopback for one test (tests/maintenance/smtp_server.py
// under Debian's python3 with aiosmtpd), and a throw-away TLS certificate.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace mercalo::test {

/// A self-signed certificate for 127.0.0.1 made by openssl, valid two days.
struct TestCertificate {
    QTemporaryDir dir;
    QString cert() const { return dir.filePath("cert.pem"); }
    QString key() const { return dir.filePath("key.pem"); }
    // False when openssl can't start, runs past a minute, returns a non-zero code or leaves no
    // certificate file.
    bool make()
    {
        QProcess p;
        p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", cert(), "-days",
                            "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(cert());
    }
};

class SmtpTestServer {
public:
    struct Options {
        QString mode = "plain"; // plain, ssl, starttls
        QString cert, key;
        QString user, password;
        QStringList refuse;
    };

    // Failure shows as port() staying 0, so a test should check the port before connecting.
    explicit SmtpTestServer(const Options& o)
    {
        QStringList args{QStringLiteral(MERCALO_SMTP_SERVER_SCRIPT), "--mode", o.mode, "--out", out_.path()};
        if (!o.cert.isEmpty())
            args << "--cert" << o.cert << "--key" << o.key;
        if (!o.user.isEmpty())
            args << "--user" << o.user << "--password" << o.password;
        for (const QString& r : o.refuse)
            args << "--refuse" << r;
        // Debian's interpreter carries python3-aiosmtpd.
        const QString python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        proc_.start(python, args);
        if (!proc_.waitForStarted(10000))
            return;
        while (port_ == 0 && proc_.state() == QProcess::Running) {
            // One read can bring in several lines, so buffered lines are used up before waiting
            // for new output.
            if (!proc_.canReadLine() && !proc_.waitForReadyRead(10000))
                break;
            const QByteArray line = proc_.readLine().trimmed();
            // "PORT 2525" gives 2525: the prefix is five characters long.
            if (line.startsWith("PORT "))
                port_ = line.mid(5).toInt();
        }
    }
    ~SmtpTestServer()
    {
        // End of input comes first, with five seconds to finish, and killing is the fallback.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

    int port() const { return port_; }
    QString errors() { return QString::fromUtf8(proc_.readAllStandardError()); }

    /// The decoded messages received so far, oldest first.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> list;
        // Numbering starts at 1 and the first number without a file ends the list.
        for (int n = 1;; ++n) {
            QFile f(out_.filePath(QString("msg-%1.json").arg(n)));
            if (!f.open(QIODevice::ReadOnly))
                break;
            list << QJsonDocument::fromJson(f.readAll()).object();
        }
        return list;
    }
    QByteArray raw(int n) const
    {
        QFile f(out_.filePath(QString("msg-%1.eml").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    // Declared before proc_, so it is destroyed after it and the directory outlives the process
    // object.
    QTemporaryDir out_;
    QProcess proc_;
    int port_ = 0;
};

} // namespace mercalo::test
