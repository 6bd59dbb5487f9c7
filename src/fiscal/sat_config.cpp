/*
 * Reads the SAT settings from an INI file into a SatSettings and works out the folder in which a
 * CF-e file belongs. satSettingsPath gives the path that readSatSettings can be called with, and
 * the resulting separation flags later steer cfePasta. Nothing is cached or written here: each
 * read opens the file again, and the folder functions only build path strings.
 */
#include "fiscal/sat_config.h"

#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace mercalo::fiscal {

namespace {
// Test signature of the software house, accepted only by SATs in the test environment.
const QString kAssinaturaTeste = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
} // namespace

QString satSettingsPath()
{
    // completeBaseName drops just the last suffix, so "caixa.exe" gives "caixa.ini" and
    // "caixa.2.exe" gives "caixa.2.ini". A renamed executable therefore looks for a different
    // settings file.
    return settingsFile(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QStringLiteral(".ini"));
}

QString versaoLayout(const QString& typed)
{
    static const QRegularExpression number(QStringLiteral("^\\d+\\.\\d+$"));
    const QString t = typed.trimmed();
    // The whole trimmed text must be digits, a point and digits: "0,08", "1" and an empty text all
    // give "0.07".
    if (!number.match(t).hasMatch())
        return QStringLiteral("0.07");
    // Two decimals are forced, so "0.1" becomes "0.10" and "0.123" becomes "0.12".
    return QString::number(t.toDouble(), 'f', 2);
}

SatSettings readSatSettings(const QString& path)
{
    IniFile ini(path);
    // A fresh SatSettings supplies the defaults: where s.x is passed as the last argument, the
    // initial value from the header is kept if the key is missing. The other reads carry their own
    // default, so a change of default for those has to be made here.
    SatSettings s;
    const QString sat = QStringLiteral("SAT");
    s.modelo = ini.readInt(sat, QStringLiteral("Modelo"), s.modelo);
    s.arqLog = ini.readString(sat, QStringLiteral("ArqLog"), s.arqLog);
    s.nomeDLL = ini.readString(sat, QStringLiteral("NomeDLL"), s.nomeDLL);
    s.codigoAtivacao = ini.readSecret(sat, QStringLiteral("CodigoAtivacao"), s.codigoAtivacao);
    s.codigoUF = ini.readString(sat, QStringLiteral("CodigoUF"), s.codigoUF);
    s.numeroCaixa = ini.readInt(sat, QStringLiteral("NumeroCaixa"), s.numeroCaixa);
    s.ambiente = ini.readInt(sat, QStringLiteral("Ambiente"), s.ambiente);
    // The default also passes through versaoLayout, so the stored version has two decimals whether
    // or not the key exists.
    s.emitente.versaoDadosEnt =
        versaoLayout(ini.readString(sat, QStringLiteral("versaoDadosEnt"), QStringLiteral("0.07")));
    s.emitente.formatarXml = ini.readBool(sat, QStringLiteral("FormatarXML"), true);
    s.emitente.removerAcentos = ini.readBool(sat, QStringLiteral("RetirarAcentos"), true);
    s.salvarCFe = ini.readBool(sat, QStringLiteral("SalvarCFe"), true);
    s.salvarCFeCanc = ini.readBool(sat, QStringLiteral("SalvarCFeCanc"), true);
    s.salvarEnvio = ini.readBool(sat, QStringLiteral("SalvarEnvio"), true);
    s.separarPorCNPJ = ini.readBool(sat, QStringLiteral("SepararPorCNPJ"), true);
    s.separarPorModelo = ini.readBool(sat, QStringLiteral("SepararPorModelo"), true);
    s.separarPorDia = ini.readBool(sat, QStringLiteral("SepararPorDIA"), true);
    s.separarPorMes = ini.readBool(sat, QStringLiteral("SepararPorMES"), true);
    s.separarPorAno = ini.readBool(sat, QStringLiteral("SepararPorANO"), true);
    const QString emt = QStringLiteral("Emit");
    s.emitente.cnpj = ini.readString(emt, QStringLiteral("CNPJ"));
    s.emitente.ie = ini.readString(emt, QStringLiteral("IE"));
    s.emitente.im = ini.readString(emt, QStringLiteral("IM"));
    s.emitente.regTributario = ini.readInt(emt, QStringLiteral("RegTributario"), 0);
    s.emitente.regTribISSQN = ini.readInt(emt, QStringLiteral("RegTribISSQN"), 0);
    s.emitente.indRatISSQN = ini.readInt(emt, QStringLiteral("IndRatISSQN"), 0);
    s.emitente.swhCnpj =
        ini.readString(QStringLiteral("SwH"), QStringLiteral("CNPJ"), QStringLiteral("11111111111111"));
    s.emitente.signAC = ini.readString(QStringLiteral("SwH"), QStringLiteral("Assinatura"), kAssinaturaTeste);
    s.preview = ini.readBool(QStringLiteral("Fortes"), QStringLiteral("Preview"), true);
    s.impressora = ini.readString(QStringLiteral("Printer"), QStringLiteral("Name"));
    s.mfeInput = ini.readString(QStringLiteral("MFE"), QStringLiteral("Input"), s.mfeInput);
    s.mfeOutput = ini.readString(QStringLiteral("MFE"), QStringLiteral("Output"), s.mfeOutput);
    s.mfeTimeout = ini.readInt(QStringLiteral("MFE"), QStringLiteral("Timeout"), s.mfeTimeout);
    return s;
}

QString cfeBaseDir()
{
    return dataPath(QStringLiteral("CFe"));
}

QString cfePasta(const SatSettings& s, const QString& base, const QString& tipo, const QString& cnpj, const QDate& data)
{
    // With all options on, base "/d/CFe", tipo "Vendas" and 5 March 2024 give
    // "/d/CFe/Vendas/<cnpj>/CFe/2024/03/05". The order of the steps fixes the nesting, and
    // changing it would make existing files hard to find.
    QString p = QDir(base).filePath(tipo);
    // An empty CNPJ skips its level instead of leaving an empty path segment.
    if (s.separarPorCNPJ && !cnpj.isEmpty())
        p += QLatin1Char('/') + cnpj;
    if (s.separarPorModelo)
        p += QStringLiteral("/CFe");
    if (s.separarPorAno)
        p += QLatin1Char('/') + data.toString(QStringLiteral("yyyy"));
    // Each date level is independent: with the year off and the month on, files of March from
    // different years share the folder "03".
    if (s.separarPorMes)
        p += QLatin1Char('/') + data.toString(QStringLiteral("MM"));
    if (s.separarPorDia)
        p += QLatin1Char('/') + data.toString(QStringLiteral("dd"));
    return p;
}

} // namespace mercalo::fiscal
