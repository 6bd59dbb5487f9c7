#pragma once
// A shell that opens and starts nothing, for logic and screen tests alike.
#include "platform/shell.h"

#include <QStringList>

namespace mercalo::test {

/// Shell stand-in: opens and starts nothing, remembers every request and
/// answers the internet question with `online`.
class FakeShell final : public Shell {
public:
    QStringList opened;  // files, folders and addresses handed to open()
    QStringList started; // programs handed to startProgram()
    bool online = false;
    int internetAsked = 0; // how often internetAvailable() was called
    bool open(const QString& fileOrUrl) override
    {
        opened << fileOrUrl;
        return true;
    }
    bool startProgram(const QString& program, const QStringList&) override
    {
        started << program;
        return true;
    }
    bool internetAvailable() override
    {
        ++internetAsked;
        return online;
    }
};

} // namespace mercalo::test
