#pragma once
// Where Mercalo's files live. One rule for every caller:
//   settings   $MERCALO_HOME, else ~/.config/mercalo
//   user data  $MERCALO_HOME, else ~/.local/share/mercalo ("bk", "Vendas", documents, own templates)
//   templates  the first folder of reportsSearchPath() that holds the file
#include <QString>
#include <QStringList>

namespace mercalo {

/// Folder of the per-workstation settings files (ConfBanco.ini, ConfPDV.ini, …).
QString settingsDir();
/// Full path of a settings file in settingsDir().
QString settingsFile(const QString& name);
/// Folder of the user's own data: backups, fiscal XML, documents, edited templates.
QString dataDir();
/// Full path of `name` (a file or folder) under dataDir().
QString dataPath(const QString& name);
/// Default folder of the payables' documents: "ContasPagar/" under dataDir().
QString documentsDir();
/// Where a shop's own edited report templates go: "Relatorios" under dataDir().
QString userReportsDir();
/// Templates shipped with an installation: <prefix>/share/mercalo/Relatorios
/// beside the running program's <prefix>/bin.
QString systemReportsDir();
/// Folders searched for report templates, in order: the user's own, "Relatorios"
/// of the working directory, the installed ones, and the source tree's when the
/// program runs from a build tree.
QStringList reportsSearchPath();
/// Full path of the template `name`. With `dir` given, the file in that folder;
/// otherwise the first match along reportsSearchPath(), or the path in the user's
/// folder when none has it (so a "not found" message names a real place).
QString reportTemplate(const QString& name, const QString& dir = QString());

} // namespace mercalo
