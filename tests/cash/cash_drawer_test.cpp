/*
 * Sends drawer pulses through CashDrawer and checks what comes out at the far end: a loopback TCP
 * listener, a plain file, or a small shell script run in place of lp. A model name picks the bytes
 * and a port text picks the route, so the tests vary one while holding the other. Refusals must
 * arrive as DrawerError with readable text. The last test covers the ini file that keeps the model
 * and port between runs.
 */
#include "cash/cash_drawer.h"
#include "cash/conf_gaveta.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

/// Collects everything one client sends to a loopback listener.
QByteArray receiveFrom(QTcpServer& server)
{
    // A connection that was already accepted sits in the queue, and waitForNewConnection() would
    // wait for a further one, so the queue is asked first.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(3000))
        return "<no connection>";
    QTcpSocket* s = server.nextPendingConnection();
    QByteArray got;
    // TCP may deliver the pulse in pieces, so reading goes on until the peer disconnects or stays
    // silent for three seconds.
    for (;;) {
        got += s->readAll();
        if (s->state() != QAbstractSocket::ConnectedState)
            break;
        if (!s->waitForReadyRead(3000))
            break;
    }
    // Picks up bytes that came in together with the disconnect, after the last read in the loop.
    got += s->readAll();
    delete s;
    return got;
}

struct ModelPulse {
    const char* model;
    const char* hex;
};

TEST(CashDrawerTest, EveryModelsPulseArrivesByteExactOverTcp)
{
    // The hex is lower case because toHex() writes it that way. The order matters too, since the
    // names are later compared as a list with gavetaModelos().
    const ModelPulse cases[] = {
        {"ppCustomPos", "1b700032fa"},   {"ppEscBematech", "1b76c8"},     {"ppEscDaruma", "1b70"},
        {"ppEscDatecs", "1b700032fa"},   {"ppEscDiebold", "1b700032fa"},  {"ppEscEpsonP2", "1b700032fa"},
        {"ppEscGPrinter", "1b700032fa"}, {"ppEscPosEpson", "1b700032fa"}, {"ppEscPosStar", "1b07141407"},
        {"ppEscSunmi", "1b700032fa"},    {"ppEscVox", "1b700032fa"},      {"ppEscZJiang", "1b700032fa"},
    };
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString port = QString("tcp://127.0.0.1:%1").arg(server.serverPort());
    CashDrawer drawer;
    QStringList covered;
    for (const auto& c : cases) {
        // Everything runs on one thread, so open() has to finish before the listener accepts. The
        // system completes the connection and holds the bytes until receiveFrom() reads them.
        drawer.open(c.model, port);
        EXPECT_EQ(receiveFrom(server).toHex(), QByteArray(c.hex)) << c.model;
        covered << c.model;
    }
    covered << "ppTexto"; // the text-only model has no drawer command (below)
    EXPECT_EQ(covered, gavetaModelos());
}

TEST(CashDrawerTest, ModelsWithoutACommandAreRefusedBeforeAnythingIsSent)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString port = QString("tcp://127.0.0.1:%1").arg(server.serverPort());
    CashDrawer drawer;
    // A known model without a pulse, a name outside the list and an empty name must all end in
    // DrawerError.
    for (const char* model : {"ppTexto", "MinhaImpressora", ""}) {
        try {
            drawer.open(model, port);
            ADD_FAILURE() << model << " was accepted";
        } catch (const DrawerError& e) {
            EXPECT_FALSE(e.text().isEmpty());
        }
    }
    // The listener was up the whole time, so silence here shows that the refusal came before
    // connecting, not after.
    EXPECT_FALSE(server.waitForNewConnection(200));
}

TEST(CashDrawerTest, UnreachablePortsGiveAClearError)
{
    quint16 closedPort;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        // The listener closes at the end of this block, which leaves a port number that was free a
        // moment ago and should refuse connections.
        closedPort = s.serverPort();
    }
    QTemporaryDir dir;
    const QString cases[] = {
        QString("tcp://127.0.0.1:%1").arg(closedPort),
        "/dev/mercalo-no-such-printer",
        "file:" + dir.filePath("no/such/folder/out.bin"),
    };
    CashDrawer drawer(1000);
    for (const QString& port : cases) {
        try {
            drawer.open("ppEscPosEpson", port);
            ADD_FAILURE() << port.toStdString() << " was accepted";
        } catch (const DrawerError& e) {
            EXPECT_TRUE(e.text().startsWith("Não foi possível abrir a gaveta")) << e.text().toStdString();
        }
    }
}

TEST(CashDrawerTest, PortTextsAreUnderstood)
{
    const DrawerPort tcp = DrawerPort::parse("tcp://192.168.0.50");
    EXPECT_EQ(tcp.kind, DrawerPort::Kind::Tcp);
    EXPECT_EQ(tcp.host, "192.168.0.50");
    // No port was given in the text, so 9100 is the default.
    EXPECT_EQ(tcp.port, 9100);
    // The /dev/ prefix makes this a device; the other absolute path below is a plain file.
    EXPECT_EQ(DrawerPort::parse("/dev/usb/lp0").kind, DrawerPort::Kind::Device);
    EXPECT_EQ(DrawerPort::parse("file:/tmp/x.bin").path, "/tmp/x.bin");
    EXPECT_EQ(DrawerPort::parse("/tmp/x.bin").kind, DrawerPort::Kind::File);
    const DrawerPort raw = DrawerPort::parse("RAW:ELGIN i7(USB)");
    EXPECT_EQ(raw.kind, DrawerPort::Kind::Queue);
    EXPECT_EQ(raw.queue, "ELGIN i7(USB)");
    // Text with no known prefix and no leading slash is taken whole as a queue name, spaces
    // included.
    EXPECT_EQ(DrawerPort::parse("MP-100S TH").queue, "MP-100S TH");
    EXPECT_THROW(DrawerPort::parse("  "), DrawerError);
    EXPECT_THROW(DrawerPort::parse("tcp://"), DrawerError);
}

TEST(CashDrawerTest, PlainFileAndDeviceFileReceiveTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gaveta.bin");
    CashDrawer drawer;
    drawer.open("ppEscDaruma", "file:" + path);
    drawer.open("ppEscDaruma", path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two sends of 1b70 give 1b701b70: the second open() appends instead of truncating, and both
    // spellings reach the same file.
    EXPECT_EQ(f.readAll().toHex(), "1b701b70");
    // A device file is written in place, never created.
    drawer.open("ppEscBematech", "/dev/null");
}

TEST(CashDrawerTest, QueueGetsTheBytesThroughLpWithTheNameAsOneArgument)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("lp");
    {
        // The inner block closes the file, so the script is flushed and no longer open for writing
        // when it is run.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its arguments one per line to "args" and its input to "data". With -d
        // as the first argument, $2 is the queue name, and a name containing "broken" makes it
        // fail.
        f.write(QString("#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\n"
                        "cat > '%1/data'\n"
                        "case \"$2\" in *broken*) echo 'lp: The printer or class does not exist.' >&2; exit 1;; esac\n")
                    .arg(dir.path())
                    .toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    CashDrawer drawer(3000, script);
    // A shell would split this name at the semicolon and run touch. Handed over as one argument it
    // stays a name, and the file is not created.
    const QString queue = "MP-100S TH; touch " + dir.filePath("pwned");
    drawer.open("ppEscPosEpson", "RAW:" + queue);
    QFile args(dir.filePath("args")), data(dir.filePath("data"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "-d\n" + queue + "\n-o\nraw\n");
    EXPECT_EQ(data.readAll().toHex(), "1b700032fa");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));

    try {
        drawer.open("ppEscPosEpson", "broken-queue");
        ADD_FAILURE() << "a failing spooler was reported as success";
    } catch (const DrawerError& e) {
        // The script's error output has to reach the user through the exception text.
        EXPECT_TRUE(e.text().contains("does not exist")) << e.text().toStdString();
    }
    CashDrawer missing(1000, dir.filePath("no-lp-here"));
    EXPECT_THROW(missing.open("ppEscPosEpson", "fila"), DrawerError);
}

TEST(ConfGavetaTest, MissingFileGivesDefaultsAndWritingKeepsTypedModel)
{
    QTemporaryDir dir;
    ConfGaveta c = ConfGaveta::read(dir.path());
    EXPECT_EQ(c.drive, "ppEscBematech");
    EXPECT_EQ(c.impressora, "MP-100S TH");
    // This model is not in the built-in list; it must survive the round trip unchanged.
    c.drive = "MinhaMarca X";
    c.impressora = "tcp://10.0.0.9:9100";
    ASSERT_TRUE(c.write(dir.path()));
    QFile f(dir.filePath("ConfGaveta.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[Gaveta]"));
    EXPECT_TRUE(text.contains("Drive=MinhaMarca X"));
    EXPECT_TRUE(text.contains("Impressora=tcp://10.0.0.9:9100"));
    const ConfGaveta back = ConfGaveta::read(dir.path());
    EXPECT_EQ(back.drive, "MinhaMarca X");
    EXPECT_EQ(back.impressora, "tcp://10.0.0.9:9100");
}

} // namespace
