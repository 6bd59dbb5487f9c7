#pragma once
// The system shell: open a document, folder or web address with its program,
// start another program, ask whether the internet can be reached.
#include <QString>
#include <QStringList>

namespace mercalo {

class Shell {
public:
    virtual ~Shell() = default;
    /// Opens a file, folder or address (http/https/mailto) with the system's program.
    virtual bool open(const QString& fileOrUrl) = 0;
    /// Starts a program detached from Mercalo; false when it could not start.
    virtual bool startProgram(const QString& program, const QStringList& args = {}) = 0;
    /// True when a TCP connection to a well-known host can be made quickly.
    virtual bool internetAvailable() = 0;
};

} // namespace mercalo
