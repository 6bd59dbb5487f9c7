/*
 * Runs the poppler command-line tools as child processes and waits for them to end, so a missing
 * or failing tool shows in the returned text or code.
 */
#include "support/pdf_text.h"

#include <QProcess>

namespace mercalo::test {

QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A tool that cannot start also ends here, because waitForFinished() is then false.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfToPng(const QString& pdf, const QString& prefix, int dpi, bool singleFile)
{
    QStringList args{QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png")};
    if (singleFile)
        args << QStringLiteral("-singlefile");
    args << pdf << prefix;
    return QProcess::execute(QStringLiteral("pdftoppm"), args);
}

} // namespace mercalo::test
