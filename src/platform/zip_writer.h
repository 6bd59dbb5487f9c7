#pragma once
// ZIP archives (deflate) of a folder's content.
#include <QString>

namespace mercalo {

/// Writes every file under `folder` (sub-folders kept as paths) into
/// `zipPath`, replacing an archive of that name; the archive itself is left
/// out when it lies inside the folder. Returns false and sets `error` on failure.
bool zipFolder(const QString& folder, const QString& zipPath, QString* error = nullptr, int* files = nullptr);

} // namespace mercalo
