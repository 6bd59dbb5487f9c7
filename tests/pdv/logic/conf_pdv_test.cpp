/*
 * Checks how the point-of-sale settings travel between ConfPDV objects and ConfPDV.ini, and how
 * GavetaPdv picks up the drawer printer from ConfGaveta.ini. Each test has a temporary folder of
 * its own, so a missing file really means a fresh workstation. The helpers handle the raw text, so
 * that reading and writing can each be checked without the other.
 */
#include "pdv/conf_pdv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mercalo::pdv {
namespace {

void write(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile f(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QString read(const QTemporaryDir& dir, const QString& name)
{
    QFile f(QDir(dir.path()).filePath(name));
    // A file that cannot be opened reads as empty, so the caller's text checks fail.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ConfPdvTest, FreshWorkstationDefaults)
{
    QTemporaryDir dir;
    const ConfPDV c = ConfPDV::LerIni(dir.path());
    EXPECT_TRUE(c.imprimiNota);
    EXPECT_FALSE(c.ocultaValor);
    EXPECT_FALSE(c.digitarCodigo);
    EXPECT_EQ(c.impRecibo, 0);
    EXPECT_FALSE(c.valorCrediario);
}

TEST(ConfPdvTest, WritesOneAndZero)
{
    QTemporaryDir dir;
    ConfPDV c;
    c.imprimiNota = false;
    c.ocultaValor = true;
    c.impRecibo = 3;
    ASSERT_TRUE(c.GerarIni(dir.path()));
    // DigitarCodigo and ValorCrediario were never set, yet they are expected too: defaults are
    // written out like the rest.
    const QString text = read(dir, "ConfPDV.ini");
    EXPECT_TRUE(text.contains("[Dados]")) << text.toStdString();
    EXPECT_TRUE(text.contains("ImprimiNota=0")) << text.toStdString();
    EXPECT_TRUE(text.contains("OcultaValor=1")) << text.toStdString();
    EXPECT_TRUE(text.contains("DigitarCodigo=0")) << text.toStdString();
    EXPECT_TRUE(text.contains("ImpRecibo=3")) << text.toStdString();
    EXPECT_TRUE(text.contains("ValorCrediario=0")) << text.toStdString();
}

TEST(ConfPdvTest, NonIntegerValuesReadAsMissing)
{
    QTemporaryDir dir;
    // For flags, 2 and -1 both count as true. 1,5 is not cut to 1 but gives the default 0.
    write(dir, "ConfPDV.ini",
          "[Dados]\r\nImprimiNota=nao\r\nOcultaValor=true\r\nDigitarCodigo=2\r\nImpRecibo=1,5\r\n"
          "ValorCrediario=-1\r\n");
    const ConfPDV c = ConfPDV::LerIni(dir.path());
    EXPECT_TRUE(c.imprimiNota);   // default
    EXPECT_FALSE(c.ocultaValor);  // "true" is not an integer: default
    EXPECT_TRUE(c.digitarCodigo); // any integer but 0
    EXPECT_EQ(c.impRecibo, 0);
    EXPECT_TRUE(c.valorCrediario);
}

TEST(ConfPdvTest, RoundTrip)
{
    QTemporaryDir dir;
    ConfPDV c;
    // Every field set here differs from its default, so a value lost on the way would show.
    c.imprimiNota = false;
    c.digitarCodigo = true;
    c.impRecibo = 2;
    c.valorCrediario = true;
    ASSERT_TRUE(c.GerarIni(dir.path()));
    const ConfPDV r = ConfPDV::LerIni(dir.path());
    EXPECT_FALSE(r.imprimiNota);
    EXPECT_FALSE(r.ocultaValor);
    EXPECT_TRUE(r.digitarCodigo);
    EXPECT_EQ(r.impRecibo, 2);
    EXPECT_TRUE(r.valorCrediario);
}

TEST(ConfPdvTest, DrawerPrinterFromConfGaveta)
{
    QTemporaryDir dir;
    // One object serves all three reads, because what an earlier read left behind matters: an
    // unknown model keeps the previous one, while a missing Impressora empties the port.
    GavetaPdv g;
    g.ler(dir.path());
    EXPECT_EQ(g.modelo, "ppEscBematech");
    EXPECT_EQ(g.porta, "");
    write(dir, "ConfGaveta.ini", "[Gaveta]\r\nDrive=ppEscDaruma\r\nImpressora=/dev/ttyS0\r\n");
    g.ler(dir.path());
    EXPECT_EQ(g.modelo, "ppEscDaruma");
    EXPECT_EQ(g.porta, "/dev/ttyS0");
    write(dir, "ConfGaveta.ini", "[Gaveta]\r\nDrive=Impressora Qualquer\r\n");
    g.ler(dir.path());
    EXPECT_EQ(g.modelo, "ppEscDaruma"); // unknown model keeps the one set before
    EXPECT_EQ(g.porta, "");
}

} // namespace
} // namespace mercalo::pdv
