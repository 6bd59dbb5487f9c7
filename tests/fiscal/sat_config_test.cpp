#include "fiscal/sat_config.h"

#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace mercalo;
using namespace mercalo::fiscal;

namespace {

TEST(SatConfig, MissingFileGivesTheDefaults)
{
    QTemporaryDir dir;
    const SatSettings s = readSatSettings(dir.filePath("nada.ini"));
    EXPECT_EQ(s.modelo, 0);
    EXPECT_EQ(s.nomeDLL, QStringLiteral("C:\\SAT\\SAT.DLL"));
    EXPECT_EQ(s.codigoUF, QStringLiteral("35"));
    EXPECT_EQ(s.emitente.versaoDadosEnt, QStringLiteral("0.07"));
    EXPECT_EQ(s.emitente.swhCnpj, QStringLiteral("11111111111111"));
    EXPECT_TRUE(s.salvarCFe && s.salvarEnvio && s.separarPorDia && s.emitente.removerAcentos);
}

TEST(SatConfig, ActivationCodeIsReadProtectedOrPlain)
{
    QTemporaryDir dir;
    qputenv("MERCALO_KEY_FILE", dir.filePath("key").toUtf8());
    IniFile ini(dir.filePath("a.ini"));
    ini.writeSecret("SAT", "CodigoAtivacao", "segredo-123");
    ini.writeString("SAT", "NomeDLL", "/opt/sat/libsat.so");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readSatSettings(dir.filePath("a.ini")).codigoAtivacao, QStringLiteral("segredo-123"));
    EXPECT_EQ(readSatSettings(dir.filePath("a.ini")).nomeDLL, QStringLiteral("/opt/sat/libsat.so"));
    IniFile plain(dir.filePath("b.ini"));
    plain.writeString("SAT", "CodigoAtivacao", "87654321");
    ASSERT_TRUE(plain.save());
    EXPECT_EQ(readSatSettings(dir.filePath("b.ini")).codigoAtivacao, QStringLiteral("87654321"));
}

TEST(SatConfig, LayoutVersionNeedsADecimalPoint)
{
    const struct {
        const char* typed;
        const char* taken;
    } cases[] = {{"0.08", "0.08"}, {"0.07", "0.07"}, {"0,08", "0.07"}, {"abc", "0.07"}, {"", "0.07"}, {"0.1", "0.10"}};
    for (const auto& c : cases)
        EXPECT_EQ(versaoLayout(QString::fromLatin1(c.typed)), QString::fromLatin1(c.taken)) << c.typed;
}

TEST(SatConfig, XmlFolderFollowsTheSeparationOptions)
{
    SatSettings s;
    const QDate d(2024, 3, 5);
    EXPECT_EQ(cfePasta(s, "/b", "Vendas", "08723218000186", d),
              QStringLiteral("/b/Vendas/08723218000186/CFe/2024/03/05"));
    s.separarPorCNPJ = s.separarPorModelo = s.separarPorDia = false;
    EXPECT_EQ(cfePasta(s, "/b", "Vendas", "08723218000186", d), QStringLiteral("/b/Vendas/2024/03"));
}

} // namespace
