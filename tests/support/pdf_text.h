#pragma once
// PDF output seen the way a reader sees it: its text laid out by pdftotext,
// or its pages rendered to PNG by pdftoppm (poppler-utils).
#include <QString>
#include <QStringList>

namespace mercalo::test {

/// Text of a PDF as `pdftotext -layout` lays it out; "<pdftotext failed>" when the tool fails.
QString pdfText(const QString& pdf);

/// Renders the pages of `pdf` at `dpi` to `<prefix>-N.png` (or `<prefix>.png` with
/// singleFile, first page only); returns the tool's exit code.
int pdfToPng(const QString& pdf, const QString& prefix, int dpi = 300, bool singleFile = false);

} // namespace mercalo::test
