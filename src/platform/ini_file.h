#pragma once
// Settings file in the Windows INI form. Keeps the file's text as written:
// comments, order, backslashes and quotes survive a read/write cycle, and only
// the lines of keys that are written change.
#include <QString>
#include <QStringList>
#include <vector>

namespace mercalo {

class IniFile {
public:
    IniFile() = default;
    /// Reads `path` at once; a missing file reads as empty (every key gives its default).
    explicit IniFile(QString path);

    const QString& path() const { return path_; }
    bool exists() const { return exists_; }
    /// Text of a problem found while reading (unreadable file, lines that are neither
    /// section, key nor comment); empty when the file is sound or missing.
    const QString& error() const { return error_; }

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    int readInt(const QString& section, const QString& key, int def = 0) const;
    double readFloat(const QString& section, const QString& key, double def = 0.0) const;
    /// "1"/"0" as written by writeBool; "true"/"false" also read.
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    /// Reads a value written by writeSecret (protected) or a plain one typed by hand.
    QString readSecret(const QString& section, const QString& key, const QString& def = QString(),
                       bool* ok = nullptr) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt(const QString& section, const QString& key, int value);
    void writeFloat(const QString& section, const QString& key, double value);
    void writeBool(const QString& section, const QString& key, bool value);
    /// Stores the value protected (see SecretBox); never in clear.
    void writeSecret(const QString& section, const QString& key, const QString& value);
    void deleteKey(const QString& section, const QString& key);

    /// Writes the file back (creating its folder). Returns false and sets error() on failure.
    bool save();

private:
    struct Line {
        QString text;    // the line as read or written, without line ending
        QString section; // section this line belongs to (for key lines)
        QString key;     // empty for non-key lines
        QString value;
    };
    int find(const QString& section, const QString& key) const;
    void parse(const QByteArray& data);

    QString path_;
    bool exists_ = false;
    bool latin1_ = false;
    QString eol_ = QStringLiteral("\r\n");
    QString error_;
    std::vector<Line> lines_;
};

} // namespace mercalo
