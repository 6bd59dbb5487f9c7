#include "pdv/supervisor_code.h"

#include "platform/ini_file.h"
#include "platform/secret_box.h"

#include <QDir>
#include <QRegularExpression>
#include <stdexcept>

namespace mercalo::pdv {
namespace {

const QString kSection = QStringLiteral("Supervisor");
const QString kKey = QStringLiteral("Codigo");

QString stored(const QString& dir, bool* ok)
{
    *ok = false;
    const IniFile ini(QDir(dir).filePath(SupervisorCode::fileName()));
    const QString raw = ini.readString(kSection, kKey);
    if (!SecretBox::isProtected(raw))
        return {};
    const QString plain = SecretBox::unprotect(raw, ok);
    if (plain.isEmpty())
        *ok = false;
    return *ok ? plain : QString();
}

} // namespace

bool SupervisorCode::isSet(const QString& dir)
{
    bool ok = false;
    stored(dir, &ok);
    return ok;
}

bool SupervisorCode::matches(const QString& dir, const QString& typed)
{
    bool ok = false;
    const QString code = stored(dir, &ok);
    return ok && !typed.isEmpty() && typed == code;
}

QString SupervisorCode::validate(const QString& code, const QString& confirmation)
{
    static const QRegularExpression elevenDigits(QStringLiteral("^\\d{11}$"));
    if (!elevenDigits.match(code).hasMatch())
        return QStringLiteral("O código do supervisor deve ter 11 dígitos.");
    if (code != confirmation)
        return QStringLiteral("Os códigos digitados não conferem.");
    return {};
}

bool SupervisorCode::save(const QString& dir, const QString& code, const QString& confirmation, QString* error)
{
    const QString refused = validate(code, confirmation);
    if (!refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    IniFile ini(QDir(dir).filePath(fileName()));
    try {
        ini.writeSecret(kSection, kKey, code);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    if (!ini.save()) {
        if (error)
            *error = ini.error();
        return false;
    }
    return true;
}

bool SupervisorCode::isMaintenanceOperator(const QString& dir, const QString& operatorFullName)
{
    const IniFile ini(QDir(dir).filePath(QStringLiteral("ConfSistema.ini")));
    const QString name = ini.readString(QStringLiteral("Sistema"), QStringLiteral("OperadorManutencao"));
    return !name.isEmpty() && name == operatorFullName;
}

} // namespace mercalo::pdv
