/*
 * Loads and saves the counter's options, and reads the drawer printer from a second ini file in
 * the same kind of directory. Reading falls back key by key, so one bad value does not affect the
 * others.
 */
#include "pdv/conf_pdv.h"

#include "cash/conf_gaveta.h"
#include "platform/ini_file.h"

#include <QDir>
#include <optional>

namespace mercalo::pdv {
namespace {

const QString kDados = QStringLiteral("Dados");

// Surrounding blanks are ignored, so " 2 " gives 2; empty text, "abc" or a number too large for
// int gives no value.
std::optional<int> readInteger(const IniFile& ini, const QString& key)
{
    bool ok = false;
    const int v = ini.readString(kDados, key).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// "0" is false and "-1" or "2" is true, but a word such as "true" is not an integer and gives the
// default.
bool readFlag(const IniFile& ini, const QString& key, bool def)
{
    const auto v = readInteger(ini, key);
    return v ? *v != 0 : def;
}

} // namespace

ConfPDV ConfPDV::LerIni(const QString& dir)
{
    ConfPDV c;
    const IniFile ini(QDir(dir).filePath(fileName()));
    // Each default passed in is the member's own initialiser, so defaults are changed in the
    // struct alone.
    c.imprimiNota = readFlag(ini, QStringLiteral("ImprimiNota"), c.imprimiNota);
    c.ocultaValor = readFlag(ini, QStringLiteral("OcultaValor"), c.ocultaValor);
    c.digitarCodigo = readFlag(ini, QStringLiteral("DigitarCodigo"), c.digitarCodigo);
    // No range check: a 7 in the file is kept as 7.
    c.impRecibo = readInteger(ini, QStringLiteral("ImpRecibo")).value_or(c.impRecibo);
    c.valorCrediario = readFlag(ini, QStringLiteral("ValorCrediario"), c.valorCrediario);
    return c;
}

// The error text is written only on failure, and a null pointer is accepted.
bool ConfPDV::GerarIni(const QString& dir, QString* error) const
{
    IniFile ini(QDir(dir).filePath(fileName()));
    ini.writeBool(kDados, QStringLiteral("ImprimiNota"), imprimiNota);
    ini.writeBool(kDados, QStringLiteral("OcultaValor"), ocultaValor);
    ini.writeBool(kDados, QStringLiteral("DigitarCodigo"), digitarCodigo);
    ini.writeInt(kDados, QStringLiteral("ImpRecibo"), impRecibo);
    ini.writeBool(kDados, QStringLiteral("ValorCrediario"), valorCrediario);
    const bool ok = ini.save();
    if (!ok && error)
        *error = ini.error();
    return ok;
}

void GavetaPdv::ler(const QString& dir)
{
    const IniFile ini(QDir(dir).filePath(ConfGaveta::fileName()));
    const QString drive = ini.readString(QStringLiteral("Gaveta"), QStringLiteral("Drive"));
    // An unknown model keeps the earlier one, whereas the port below is replaced on each read.
    if (gavetaModelos().contains(drive))
        modelo = drive;
    porta = ini.readString(QStringLiteral("Gaveta"), QStringLiteral("Impressora"));
}

} // namespace mercalo::pdv
