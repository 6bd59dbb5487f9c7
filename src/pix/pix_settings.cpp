#include "pix/pix_settings.h"

#include "pix/br_code.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace mercalo::pix {
namespace {

QString section(int company)
{
    return QStringLiteral("Empresa%1").arg(company);
}

} // namespace

QString pixSettingsPath(const QString& settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("ConfPix.ini"));
}

PixConfig loadPixConfig(const QString& settingsDir, int company)
{
    const IniFile ini(pixSettingsPath(settingsDir));
    const QString s = section(company);
    PixConfig c;
    c.baseUrl = ini.readString(s, QStringLiteral("URLBase"));
    c.tokenUrl = ini.readString(s, QStringLiteral("URLToken"));
    c.clientId = ini.readString(s, QStringLiteral("ClientId"));
    c.clientSecret = ini.readSecret(s, QStringLiteral("ClientSecret"));
    c.certificatePath = ini.readString(s, QStringLiteral("Certificado"));
    c.certificatePassword = ini.readSecret(s, QStringLiteral("SenhaCertificado"));
    c.caFile = ini.readString(s, QStringLiteral("CA"));
    c.chave = ini.readString(s, QStringLiteral("Chave"));
    c.nome = ini.readString(s, QStringLiteral("Nome"));
    c.cidade = ini.readString(s, QStringLiteral("Cidade"));
    c.expiracaoSegundos = ini.readInt(s, QStringLiteral("Expiracao"), 300);
    return c;
}

bool savePixConfig(const QString& settingsDir, int company, const PixConfig& c)
{
    IniFile ini(pixSettingsPath(settingsDir));
    const QString s = section(company);
    ini.writeString(s, QStringLiteral("URLBase"), c.baseUrl.trimmed());
    ini.writeString(s, QStringLiteral("URLToken"), c.tokenUrl.trimmed());
    ini.writeString(s, QStringLiteral("ClientId"), c.clientId.trimmed());
    ini.writeSecret(s, QStringLiteral("ClientSecret"), c.clientSecret);
    ini.writeString(s, QStringLiteral("Certificado"), c.certificatePath.trimmed());
    ini.writeSecret(s, QStringLiteral("SenhaCertificado"), c.certificatePassword);
    ini.writeString(s, QStringLiteral("CA"), c.caFile.trimmed());
    ini.writeString(s, QStringLiteral("Chave"), c.chave.trimmed());
    ini.writeString(s, QStringLiteral("Nome"), c.nome.trimmed());
    ini.writeString(s, QStringLiteral("Cidade"), c.cidade.trimmed());
    ini.writeInt(s, QStringLiteral("Expiracao"), c.expiracaoSegundos);
    return ini.save();
}

PspSettings pspSettings(const PixConfig& c)
{
    PspSettings s;
    s.baseUrl = c.baseUrl.trimmed();
    s.tokenUrl = c.tokenUrl.trimmed();
    s.clientId = c.clientId.trimmed();
    s.clientSecret = c.clientSecret;
    s.pkcs12Password = c.certificatePassword;
    s.caFile = c.caFile.trimmed();
    if (!c.certificatePath.trimmed().isEmpty()) {
        QFile f(c.certificatePath.trimmed());
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o certificado do PIX %1: %2")
                            .arg(QDir::toNativeSeparators(c.certificatePath.trimmed()), f.errorString()));
        s.pkcs12 = f.readAll();
    }
    return s;
}

PixTestReport testarPsp(const PixConfig& c)
{
    PixTestReport r;
    QStringList lines;
    bool ok = true;
    try {
        buildStatic({c.chave, 1, c.nome, c.cidade, {}, {}});
        lines << QStringLiteral("QR Code estático: ok.");
    } catch (const BrCodeError& e) {
        lines << QStringLiteral("QR Code estático: %1").arg(e.text());
        ok = false;
    }
    if (!c.hasPsp()) {
        lines << QStringLiteral("Provedor PIX: não configurado (o caixa confirma o PIX à mão).");
        r.ok = ok;
        r.text = lines.join(u'\n');
        return r;
    }
    try {
        PspClient client(pspSettings(c));
        lines << (c.certificatePath.trimmed().isEmpty() ? QStringLiteral("Certificado: não informado.")
                                                        : QStringLiteral("Certificado: lido."));
        const PspResult t = client.autenticar();
        if (t.ok()) {
            lines << QStringLiteral("Provedor PIX: conectado, token obtido.");
        } else {
            lines << t.message;
            ok = false;
        }
    } catch (const Error& e) {
        lines << e.text();
        ok = false;
    }
    r.ok = ok;
    r.text = lines.join(u'\n');
    return r;
}

} // namespace mercalo::pix
