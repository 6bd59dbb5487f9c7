/*
 * Each test writes or builds an INI file in its own temporary folder, drives IniFile over it and
 * checks either the values read back or the exact bytes on disk. Edits stay in memory until save()
 * succeeds, so the round-trip tests save first and then open a second IniFile on the same path.
 * Secrets also depend on the key file named by MERCALO_KEY_FILE, which the fixture points into
 * that folder before each test body runs.
 */
#include "platform/ini_file.h"
#include "platform/secret_box.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mercalo;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("MERCALO_KEY_FILE", (dir.path() + "/k.key").toUtf8()); }
    QString path(const QString& n = "a.ini") const { return dir.path() + "/" + n; }
    // Returns void because ASSERT_TRUE leaves the function with a bare return; read() returns a
    // value and so has to use EXPECT_TRUE.
    void write(const QByteArray& text, const QString& n = "a.ini") const
    {
        QFile f(path(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray read(const QString& n = "a.ini") const
    {
        QFile f(path(n));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    IniFile ini(path("none.ini"));
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readString("s", "k", "def"), "def");
    EXPECT_EQ(ini.readInt("s", "k", 7), 7);
    EXPECT_TRUE(ini.readBool("s", "k", true));
}

TEST_F(IniFileTest, KeepsTextOfUntouchedLinesAndBackslashes)
{
    write("; comment\r\n[Gaveta]\r\nPorta=\\\\servidor\\impressora\r\nModelo=\"ESC/POS\"\r\n\r\n[Outra]\r\nX=1\r\n");
    IniFile ini(path());
    // Section and key are asked for in lower case on purpose: lookup ignores case, while the file
    // keeps its own spelling.
    EXPECT_EQ(ini.readString("gaveta", "porta"), "\\\\servidor\\impressora");
    EXPECT_EQ(ini.readString("Gaveta", "Modelo"), "\"ESC/POS\"");
    ini.writeString("Outra", "X", "2");
    ini.writeString("Gaveta", "Novo", "C:\\temp\\");
    ASSERT_TRUE(ini.save());
    // The new key lands after the last key of its section, before the blank line, and takes the
    // file's CRLF endings.
    EXPECT_EQ(read(), QByteArray("; comment\r\n[Gaveta]\r\nPorta=\\\\servidor\\impressora\r\nModelo=\"ESC/POS\"\r\n"
                                 "Novo=C:\\temp\\\r\n\r\n[Outra]\r\nX=2\r\n"));
}

TEST_F(IniFileTest, NewSectionAndBooleans)
{
    IniFile ini(path());
    ini.writeBool("PDV", "Sat", true);
    ini.writeBool("PDV", "Gaveta", false);
    ini.writeInt("Etiqueta", "Colunas", 3);
    ASSERT_TRUE(ini.save());
    IniFile again(path());
    EXPECT_TRUE(again.readBool("PDV", "Sat"));
    EXPECT_FALSE(again.readBool("PDV", "Gaveta", true));
    EXPECT_EQ(again.readInt("Etiqueta", "Colunas"), 3);
    EXPECT_EQ(again.readString("PDV", "Sat"), "1");
}

TEST_F(IniFileTest, Latin1FileStaysLatin1)
{
    write(QByteArray("[E]\nNome=Jo\xe3o\n"));
    IniFile ini(path());
    EXPECT_EQ(ini.readString("E", "Nome"), QString::fromUtf8("João"));
    ini.writeString("E", "Cidade", QString::fromUtf8("São Paulo"));
    ASSERT_TRUE(ini.save());
    // The added ã is written as the single byte E3, like the one already there; in UTF-8 it would
    // take two bytes.
    EXPECT_EQ(read(), QByteArray("[E]\nNome=Jo\xe3o\nCidade=S\xe3o Paulo\n"));
}

TEST_F(IniFileTest, SecretIsNotStoredInClearAndReadsBack)
{
    IniFile ini(path());
    ini.writeSecret("conexao", "Password", "s3gr3d0!");
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(read().contains("s3gr3d0"));
    IniFile again(path());
    bool ok = false;
    EXPECT_EQ(again.readSecret("conexao", "Password", {}, &ok), "s3gr3d0!");
    EXPECT_TRUE(ok);
}

TEST_F(IniFileTest, PlainSecretTypedByHandIsAccepted)
{
    write("[conexao]\nPassword=plain\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readSecret("conexao", "Password"), "plain");
}

TEST_F(IniFileTest, SecretUnderAnotherKeyCannotBeRead)
{
    IniFile ini(path());
    ini.writeSecret("s", "p", "x");
    ASSERT_TRUE(ini.save());
    // Changing the variable between save and read makes the second IniFile use another key. `ok`
    // starts true, so the final check proves that readSecret cleared it.
    qputenv("MERCALO_KEY_FILE", (dir.path() + "/other.key").toUtf8());
    bool ok = true;
    EXPECT_EQ(IniFile(path()).readSecret("s", "p", {}, &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(IniFileTest, MalformedLineIsReported)
{
    write("[conexao]\nServer=x\nthis is not a key\n");
    IniFile ini(path());
    EXPECT_FALSE(ini.error().isEmpty());
    // One bad line sets error() but does not discard the keys that were parsed.
    EXPECT_EQ(ini.readString("conexao", "Server"), "x");
}

} // namespace
