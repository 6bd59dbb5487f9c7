#include "platform/ini_file.h"

#include "platform/secret_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace mercalo {

IniFile::IniFile(QString path) : path_(std::move(path))
{
    QFile f(path_);
    if (!f.exists())
        return;
    exists_ = true;
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("não foi possível ler o arquivo %1: %2").arg(path_, f.errorString());
        return;
    }
    parse(f.readAll());
}

void IniFile::parse(const QByteArray& data)
{
    QString text;
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    text = utf8(data);
    if (utf8.hasError()) {
        // Files written on Windows are usually in the ANSI code page.
        latin1_ = true;
        text = QString::fromLatin1(data);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (!text.contains(QStringLiteral("\r\n")) && text.contains(QLatin1Char('\n')))
        eol_ = QStringLiteral("\n");
    QStringList raw = text.split(QLatin1Char('\n'));
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    QString section;
    int badLine = 0;
    for (int i = 0; i < raw.size(); ++i) {
        QString line = raw[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        Line l{line, section, {}, {}};
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed();
            l.section = section;
        } else if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && !section.isEmpty()) {
                l.key = line.left(eq).trimmed();
                l.value = line.mid(eq + 1).trimmed();
            } else if (!badLine) {
                badLine = i + 1;
            }
        }
        lines_.push_back(std::move(l));
    }
    if (badLine)
        error_ = QStringLiteral("linha %1 do arquivo %2 não é uma seção nem uma chave").arg(badLine).arg(path_);
}

int IniFile::find(const QString& section, const QString& key) const
{
    for (int i = 0; i < int(lines_.size()); ++i) {
        const Line& l = lines_[i];
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0
            && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::hasSection(const QString& section) const
{
    for (const Line& l : lines_)
        if (l.section.compare(section, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return find(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : lines_)
        if (!l.section.isEmpty() && !out.contains(l.section, Qt::CaseInsensitive))
            out << l.section;
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    for (const Line& l : lines_)
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0)
            out << l.key;
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const int i = find(section, key);
    return i < 0 ? def : lines_[i].value;
}

int IniFile::readInt(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    const int v = readString(section, key).toInt(&ok);
    return ok ? v : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    QString s = readString(section, key);
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString s = readString(section, key).trimmed();
    if (s.isEmpty())
        return def;
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v != 0 : def;
}

QString IniFile::readSecret(const QString& section, const QString& key, const QString& def, bool* ok) const
{
    if (ok)
        *ok = true;
    if (!hasKey(section, key))
        return def;
    return SecretBox::unprotect(readString(section, key), ok);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    const int i = find(section, key);
    if (i >= 0) {
        lines_[i].value = value;
        lines_[i].text = lines_[i].key + QLatin1Char('=') + value;
        return;
    }
    Line l{key + QLatin1Char('=') + value, section, key, value};
    // Append after the last line of the section, or start the section at the end.
    int last = -1;
    for (int j = 0; j < int(lines_.size()); ++j)
        if (lines_[j].section.compare(section, Qt::CaseInsensitive) == 0 && !lines_[j].text.trimmed().isEmpty())
            last = j;
    if (last < 0) {
        if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
            lines_.push_back(Line{QString(), lines_.back().section, {}, {}});
        lines_.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, {}, {}});
        lines_.push_back(std::move(l));
    } else {
        l.section = lines_[last].section;
        lines_.insert(lines_.begin() + last + 1, std::move(l));
    }
}

void IniFile::writeInt(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    writeString(section, key, QString::number(value, 'g', 15));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeSecret(const QString& section, const QString& key, const QString& value)
{
    writeString(section, key, SecretBox::protect(value));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const int i = find(section, key);
    if (i >= 0)
        lines_.erase(lines_.begin() + i);
}

bool IniFile::save()
{
    QString text;
    for (const Line& l : lines_)
        text += l.text + eol_;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("não foi possível gravar o arquivo %1: %2").arg(path_, f.errorString());
        return false;
    }
    f.write(latin1_ ? text.toLatin1() : text.toUtf8());
    if (!f.commit()) {
        error_ = QStringLiteral("não foi possível gravar o arquivo %1: %2").arg(path_, f.errorString());
        return false;
    }
    exists_ = true;
    return true;
}

} // namespace mercalo
