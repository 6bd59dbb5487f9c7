/*
 * Serves the finished pages of a report: it reports their count and size, extracts their text,
 * paints them and sends them to a PDF file or a printer. The data is laid out beforehand in
 * millimetres and is only read here, so painting a page twice gives the same drawing. exportPdf
 * and print both walk the pages in order and hand each to paintPage, which scales one fixed layout
 * space to the resolution of the target. Page sizes must be set before the painter starts or
 * before newPage, because a page takes its size when it is opened.
 */
#include "print/prepared_data.h"
#include "print/report.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace mercalo::print {

// A default-built report holds an empty Data, so d is not null and the accessors simply see zero
// pages.
PreparedReport::PreparedReport() : d(QSharedPointer<const Data>::create()) {}
PreparedReport::PreparedReport(QSharedPointer<const Data> data) : d(std::move(data)) {}

int PreparedReport::pageCount() const
{
    return int(d->pages.size());
}
QString PreparedReport::title() const
{
    return d->title;
}

// Pages count from zero; an index outside the report gives a default QSizeF, which is invalid,
// instead of an error.
QSizeF PreparedReport::pageSizeMm(int page) const
{
    if (page < 0 || page >= d->pages.size())
        return {};
    return d->pages[page].size;
}

// Swaps the page count mark for the real number. This can only happen here, since the count is
// unknown until the last page is laid out; the totalPages flag spares other texts the search.
static QString finalText(const Prim& p, int pages)
{
    if (!p.totalPages)
        return p.text;
    QString s = p.text;
    s.replace(kTotalPagesMark, QString::number(pages));
    return s;
}

// Joins the non-empty texts of a page in paint order, one per line. Barcode contents are left out
// because only prims of kind Text are taken.
QString PreparedReport::pageText(int page) const
{
    if (page < 0 || page >= d->pages.size())
        return {};
    QStringList parts;
    for (const Prim& p : d->pages[page].prims)
        if (p.kind == Prim::Text && !p.text.isEmpty())
            parts << finalText(p, pageCount());
    return parts.join(u'\n');
}

// Coordinates are converted from mm to 600 dpi units and the painter is scaled to the device. At
// 300 dpi the scale is 0.5, at 600 dpi it is 1, so line breaks measured during layout still hold.
// The painter's state is restored at the end.
void PreparedReport::paintPage(QPainter& painter, int page, double pxPerMm) const
{
    if (page < 0 || page >= d->pages.size())
        return;
    const double k = kLayoutPxPerMm;
    auto px = [k](const QRectF& r) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); };
    painter.save();
    painter.scale(pxPerMm / k, pxPerMm / k);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QVector<QFont> fonts;
    for (const FontStyle& f : d->fonts)
        fonts.append(layoutFont(f));
    for (const Prim& p : d->pages[page].prims) {
        // The width is kept at 0.05 mm or more, because Qt draws a pen of width zero as one device
        // pixel whatever the scale.
        QPen pen(p.color.isValid() ? p.color : QColor(Qt::black), std::max(0.05, double(p.lineWidth)) * k);
        pen.setCapStyle(Qt::FlatCap);
        switch (p.kind) {
        case Prim::Text: {
            QRectF r = px(p.r);
            if (p.fill.isValid())
                painter.fillRect(r, p.fill);
            if (p.frame) {
                painter.setPen(pen);
                if (p.frame & 1)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (p.frame & 2)
                    painter.drawLine(r.topLeft(), r.topRight());
                if (p.frame & 4)
                    painter.drawLine(r.topRight(), r.bottomRight());
                if (p.frame & 8)
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
            }
            if (p.text.isEmpty())
                break;
            // QVector::value gives a default QFont when the index is out of range, such as the -1
            // of a prim without a font.
            painter.setFont(fonts.value(p.font));
            painter.setPen(p.color.isValid() ? p.color : QColor(Qt::black));
            painter.drawText(r, p.flags, finalText(p, pageCount()));
            break;
        }
        case Prim::Line:
            painter.setPen(pen);
            painter.drawLine(QPointF(p.r.left() * k, p.r.top() * k), QPointF(p.r.right() * k, p.r.bottom() * k));
            break;
        case Prim::Rect:
            painter.setPen(pen);
            painter.setBrush(p.fill.isValid() ? QBrush(p.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(px(p.r));
            painter.setBrush(Qt::NoBrush);
            break;
        case Prim::Image:
            if (p.ref >= 0) {
                const QImage& img = d->images[p.ref];
                QRectF r = px(p.r);
                // The image keeps its proportions and is centred in its box: a square image in a
                // 40 by 20 mm box becomes 20 by 20 mm with 10 mm free on each side.
                QSizeF s = img.size().scaled(r.size().toSize(), Qt::KeepAspectRatio).toSizeF();
                painter.drawImage(
                    QRectF(r.topLeft() + QPointF((r.width() - s.width()) / 2, (r.height() - s.height()) / 2), s), img);
            }
            break;
        case Prim::Barcode:
            if (p.ref >= 0)
                paintBarcode(painter, d->barcodes[p.ref], px(p.r));
            break;
        }
    }
    painter.restore();
}

// ExactMatch keeps Qt from replacing the size with a standard paper size close to it, which
// matters for rolls of arbitrary length.
static QPageSize exactSize(const QSizeF& mm)
{
    return QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

void PreparedReport::exportPdf(const QString& path) const
{
    {
        // Opening the file first yields the system's reason for a failure, to show in the message.
        // It also truncates an existing file. The block closes the probe before the writer opens
        // the same path.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw ReportError(QStringLiteral("Não foi possível gravar o PDF %1: %2").arg(path, probe.errorString()));
    }
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Mercalo"));
    writer.setTitle(d->title);
    // Prim positions already include the template's margins, so the device must add none of its
    // own.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (!d->pages.isEmpty())
        writer.setPageSize(exactSize(d->pages[0].size));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError(QStringLiteral("Não foi possível gravar o PDF %1").arg(path));
    for (int i = 0; i < d->pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(exactSize(d->pages[i].size));
            writer.newPage();
        }
        paintPage(painter, i, writer.resolution() / 25.4);
    }
    painter.end();
}

void PreparedReport::print(const QString& printerName, int copies) const
{
    QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        throw ReportError(
            printerName.isEmpty()
                ? QStringLiteral("Nenhuma impressora padrão configurada para imprimir \"%1\"").arg(d->title)
                : QStringLiteral("Impressora não encontrada: %1").arg(printerName));
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(d->title.isEmpty() ? QStringLiteral("Mercalo") : d->title);
    printer.setFullPage(true);
    // A copy count of zero or less prints one copy.
    printer.setCopyCount(std::max(1, copies));
    if (!d->pages.isEmpty())
        printer.setPageLayout(QPageLayout(exactSize(d->pages[0].size), QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError(QStringLiteral("Não foi possível imprimir em %1").arg(info.printerName()));
    for (int i = 0; i < d->pages.size(); ++i) {
        if (i > 0) {
            printer.setPageSize(exactSize(d->pages[i].size));
            printer.newPage();
        }
        paintPage(painter, i, printer.resolution() / 25.4);
    }
    painter.end();
}

} // namespace mercalo::print
