#pragma once
#include <QString>

namespace mercalo {

/// Folder of the settings files: $MERCALO_HOME when set, else the executable's folder.
QString settingsDir();
/// Full path of a settings file in settingsDir().
QString settingsFile(const QString& name);
/// Folder of the report templates: "Relatorios" under the working directory.
QString reportsDir();

} // namespace mercalo
