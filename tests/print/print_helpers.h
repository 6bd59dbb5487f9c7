#pragma once
// Renders to PDF and reads it back with poppler and zbar, as a person checking the paper would.
#include "print/report.h"
#include "support/pdf_text.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mercalo::test {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

/// Every barcode zbar finds on the PDF's pages rasterised at 300 dpi ("CODE-128:123").
inline QStringList pdfBarcodes(const QString& pdf, const QTemporaryDir& dir)
{
    QString prefix = dir.filePath(QStringLiteral("scan"));
    pdfToPng(pdf, prefix);
    QStringList found;
    QDir d(dir.path());
    for (const QString& f : d.entryList({QStringLiteral("scan*.png")})) {
        QString out = run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), d.filePath(f)});
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            found << line.trimmed();
    }
    found.sort();
    return found;
}

} // namespace mercalo::test
