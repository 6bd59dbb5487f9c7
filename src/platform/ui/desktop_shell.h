#pragma once
#include "platform/shell.h"

namespace mercalo {

/// Shell over QDesktopServices and QProcess.
class DesktopShell final : public Shell {
public:
    bool open(const QString& fileOrUrl) override;
    bool startProgram(const QString& program, const QStringList& args = {}) override;
    bool internetAvailable() override;
};

} // namespace mercalo
