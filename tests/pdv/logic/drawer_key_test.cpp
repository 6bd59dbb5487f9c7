/*
 * Follows a press of the drawer key from the shop's name to the bytes that leave for the printer.
 * The shop profile supplies a printer choice, ConfGaveta.ini the configured printer, and
 * drawerPrinterFor settles which of the two applies; AbriGaveta then sends the kick through
 * CashDrawer and shows a message if that fails. The bytes are caught by a local TCP server or by a
 * script run in place of lp, so no printer is needed.
 */
#include "cash/cash_drawer.h"
#include "data/shop_profile.h"
#include "pdv/drawer_key.h"
#include "platform/ini_file.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mercalo;
using namespace mercalo::pdv;

namespace {

QByteArray receiveFrom(QTcpServer& server)
{
    // A connection may already have been taken in, in which case waiting for a new one would time
    // out. The marker text makes a missing connection readable in the failed comparison.
    if (!server.hasPendingConnections() && !server.waitForNewConnection(3000))
        return "<no connection>";
    QTcpSocket* s = server.nextPendingConnection();
    QByteArray got;
    // Reads until the sender closes the connection or stays silent for three seconds, since a kick
    // carries no length to stop at.
    for (;;) {
        got += s->readAll();
        if (s->state() != QAbstractSocket::ConnectedState || !s->waitForReadyRead(3000))
            break;
    }
    // Picks up bytes that arrived together with the disconnect.
    got += s->readAll();
    delete s;
    return got;
}

/// The drawer printer of the shop profile of the company named `empresa`.
DrawerPrinterChoice gavetaDe(const char* empresa)
{
    return shopProfileFor(QString::fromUtf8(empresa)).gaveta;
}

void writeConfGaveta(const QString& dir, const QString& drive, const QString& impressora)
{
    IniFile ini(QDir(dir).filePath("ConfGaveta.ini"));
    ini.writeString("Gaveta", "Drive", drive);
    ini.writeString("Gaveta", "Impressora", impressora);
    ASSERT_TRUE(ini.save());
}

TEST(DrawerKeyTest, ConfiguredPrinterGetsTheKickByteExact)
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is then written into the configuration.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString port = QString("tcp://127.0.0.1:%1").arg(server.serverPort());
    QTemporaryDir dir;
    writeConfGaveta(dir.path(), "ppEscPosEpson", port);
    test::ScriptedDialogs dialogs;
    CashDrawer drawer;
    ConfiguredPrinter configured;
    // "Tremonte II" is not "Tremonte": it uses the configured printer.
    for (const char* empresa : {"Tremonte II", "Mercearia Boa Vista", "pavira"}) {
        // The kick is sent before anyone accepts: the listening socket queues the connection and
        // its data, so one thread can send first and read afterwards.
        EXPECT_TRUE(AbriGaveta(dialogs, drawer, dir.path(), gavetaDe(empresa), configured)) << empresa;
        // Compared as hex because the bytes include a zero and unprintable values.
        EXPECT_EQ(receiveFrom(server).toHex(), QByteArray("1b700032fa")) << empresa;
    }
    EXPECT_EQ(configured.model, "ppEscPosEpson");
    EXPECT_EQ(configured.port, port);

    // The file is read again on every F12: a new model takes effect at once.
    writeConfGaveta(dir.path(), "ppEscBematech", port);
    EXPECT_TRUE(AbriGaveta(dialogs, drawer, dir.path(), gavetaDe("Tremonte II"), configured));
    EXPECT_EQ(receiveFrom(server).toHex(), QByteArray("1b76c8"));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST(DrawerKeyTest, UnknownDriveKeepsTheModelAndMissingPrinterIsEmpty)
{
    QTemporaryDir dir;
    // The two fields behave differently: the model falls back to the one passed in, while the old
    // port is dropped when the file does not give one.
    ConfiguredPrinter start{"ppEscDaruma", "old"};
    EXPECT_EQ(lerConfGaveta(dir.path(), start).model, "ppEscDaruma"); // no file
    EXPECT_EQ(lerConfGaveta(dir.path(), start).port, "");
    writeConfGaveta(dir.path(), "MinhaImpressora", "/dev/ttyS0");
    const ConfiguredPrinter c = lerConfGaveta(dir.path(), start);
    EXPECT_EQ(c.model, "ppEscDaruma");
    EXPECT_EQ(c.port, "/dev/ttyS0");
    // With no earlier model and an unknown one in the file, the default remains.
    EXPECT_EQ(lerConfGaveta(dir.path(), ConfiguredPrinter{}).model, "ppEscBematech");
}

TEST(DrawerKeyTest, ShopProfilesHaveTheirOwnPrinters)
{
    // This model belongs to none of the fixed printers below, so a row showing it must have used
    // the configuration.
    const ConfiguredPrinter conf{"ppEscPosStar", "tcp://10.0.0.9:9100"};
    struct Case {
        const char* empresa;
        const char* component;
        const char* model;
        const char* port;
    };
    // Profile names match exactly, including case: TREMONTE and Tremonte II both fall back to the
    // configured printer.
    const Case cases[] = {
        {"Pavira", "ACBrPosPrinter1", "ppEscPosEpson", "RAW:ELGIN i7(USB)"},
        {"Tremonte", "ACBrPosPrinter2", "ppEscDaruma", "Daruma DR700 Spooler"},
        {"Ostriva", "ACBrPosPrinter2", "ppEscDaruma", "Daruma DR700 Spooler"},
        {"Solvana", "ACBrPosPrinter3", "ppEscBematech", "MP-100S TH"},
        {"Orvant", "ACBrPosPrinter3", "ppEscBematech", "MP-100S TH"},
        {"Tremonte II", "ACBrPosPrinter", "ppEscPosStar", "tcp://10.0.0.9:9100"},
        {"Tremonte III", "ACBrPosPrinter", "ppEscPosStar", "tcp://10.0.0.9:9100"},
        {"TREMONTE", "ACBrPosPrinter", "ppEscPosStar", "tcp://10.0.0.9:9100"},
    };
    for (const auto& c : cases) {
        const DrawerPrinter p = drawerPrinterFor(gavetaDe(c.empresa), conf);
        EXPECT_EQ(p.component, c.component) << c.empresa;
        EXPECT_EQ(p.model, c.model) << c.empresa;
        EXPECT_EQ(p.port, c.port) << c.empresa;
    }
}

TEST(DrawerKeyTest, FixedPrinterQueueGetsTheDarumaKickAndFailuresAreShown)
{
    QTemporaryDir dir;
    // The script stores its arguments one per line and its standard input in a second file. The
    // inner scope closes it before it is run, because Linux refuses to execute a file that is
    // still open for writing.
    const QString lp = dir.filePath("lp");
    {
        QFile f(lp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\ncat > '%1/data'\n")
                    .arg(dir.path())
                    .toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    writeConfGaveta(dir.path(), "ppEscPosEpson", "tcp://127.0.0.1:1");
    test::ScriptedDialogs dialogs;
    ConfiguredPrinter configured;
    EXPECT_TRUE(AbriGaveta(dialogs, CashDrawer(3000, lp), dir.path(), gavetaDe("Tremonte"), configured));
    QFile args(dir.filePath("args")), data(dir.filePath("data"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    // One argument per line shows that the queue name, spaces included, is passed as a single
    // argument.
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "-d\nDaruma DR700 Spooler\n-o\nraw\n");
    EXPECT_EQ(data.readAll().toHex(), "1b70");
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // The configured printer is not listening: the message is shown, nothing else happens.
    quint16 closed;
    {
        // Listening briefly and then closing yields a port number on which nobody answers.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    writeConfGaveta(dir.path(), "ppEscPosEpson", QString("tcp://127.0.0.1:%1").arg(closed));
    EXPECT_FALSE(AbriGaveta(dialogs, CashDrawer(1000, lp), dir.path(), gavetaDe("Mercearia Boa Vista"), configured));
    EXPECT_EQ(dialogs.texts().size(), 1);
}

} // namespace
