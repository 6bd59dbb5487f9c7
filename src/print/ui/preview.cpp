/*
 * Shows a prepared report one page at a time, with buttons for paging, zoom, printing and PDF
 * export. Paging and zooming both clamp their new value and then call render(), which paints the
 * current page into an image for the label inside the scroll area. Printing and PDF export use the
 * prepared report itself, so zoom and current page do not affect them.
 */
#include "print/ui/preview.h"

#include "platform/dialogs.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace mercalo::print {

ReportPreview::ReportPreview(PreparedReport report, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), report_(std::move(report)), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frxPreview"));
    // Reads report_ and not the parameter, which has already been moved from.
    setWindowTitle(report_.title().isEmpty() ? QStringLiteral("Visualizar") : report_.title());
    auto* bar = new QHBoxLayout;
    auto button = [&](const QString& name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("btnPrimeira"), QStringLiteral("|<"), [this] { setPage(0); });
    button(QStringLiteral("btnAnterior"), QStringLiteral("<"), [this] { setPage(page_ - 1); });
    pageInfo_ = new QLabel(this);
    pageInfo_->setObjectName(QStringLiteral("lblPagina"));
    bar->addWidget(pageInfo_);
    button(QStringLiteral("btnProxima"), QStringLiteral(">"), [this] { setPage(page_ + 1); });
    button(QStringLiteral("btnUltima"), QStringLiteral(">|"), [this] { setPage(report_.pageCount() - 1); });
    button(QStringLiteral("btnZoomMenos"), QStringLiteral("-"), [this] { setZoom(zoom_ / 1.25); });
    button(QStringLiteral("btnZoomMais"), QStringLiteral("+"), [this] { setZoom(zoom_ * 1.25); });
    bar->addStretch();
    button(QStringLiteral("btnImprimir"), QStringLiteral("Imprimir"), [this] {
        QString printer = dialogs_.choosePrinter(QString());
        // An empty name means no printer was chosen, so nothing is printed.
        if (!printer.isEmpty())
            printTo(printer);
    });
    button(QStringLiteral("btnSalvarPdf"), QStringLiteral("Salvar PDF"), [this] { saveAsPdf(); });
    button(QStringLiteral("btnFechar"), QStringLiteral("Fechar"), [this] { close(); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
    // Limits Escape to when focus is inside the preview, so an embedded preview does not react to
    // the key pressed elsewhere in the window.
    esc->setContext(Qt::WidgetWithChildrenShortcut);

    pageImage_ = new QLabel;
    pageImage_->setObjectName(QStringLiteral("imgPagina"));
    pageImage_->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(pageImage_);
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Dark);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(scroll_);
    resize(900, 700);
    render();
}

void ReportPreview::setPage(int page)
{
    // Buttons can pass page_ - 1 or page_ + 1 unchecked because the range is enforced here. The
    // inner max covers a report without pages, where the last index would be -1 and the page stays
    // 0.
    page_ = std::clamp(page, 0, std::max(0, report_.pageCount() - 1));
    render();
}

void ReportPreview::setZoom(double zoom)
{
    zoom_ = std::clamp(zoom, 0.25, 6.0);
    render();
}

void ReportPreview::render()
{
    pageInfo_->setText(QStringLiteral("Página %1 de %2").arg(page_ + 1).arg(report_.pageCount()));
    if (report_.pageCount() == 0) {
        pageImage_->setText(QStringLiteral("Relatório sem páginas"));
        return;
    }
    // At zoom 1 a page is drawn at 96 pixels per inch, about 3.78 per mm. The extra pixel below
    // makes up for truncation: 210 mm is 793.7 pixels and gives an image 794 wide.
    const double pxPerMm = 96.0 / 25.4 * zoom_;
    QSizeF mm = report_.pageSizeMm(page_);
    QImage img(QSize(int(mm.width() * pxPerMm) + 1, int(mm.height() * pxPerMm) + 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    report_.paintPage(p, page_, pxPerMm);
    // Painting has to be finished before the image is converted to a pixmap.
    p.end();
    pageImage_->setPixmap(QPixmap::fromImage(img));
}

void ReportPreview::printTo(const QString& printerName)
{
    try {
        report_.print(printerName);
    } catch (const ReportError& e) {
        showError(dialogs_, e);
    }
}

void ReportPreview::saveAsPdf()
{
    QString path = dialogs_.saveFile(QStringLiteral("Salvar PDF"), QString(), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The check ignores case, so "conta.PDF" is kept, while "conta" becomes "conta.pdf" and
    // "conta.txt" becomes "conta.txt.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    try {
        report_.exportPdf(path);
    } catch (const ReportError& e) {
        showError(dialogs_, e);
    }
}

// Opens the preview as a separate window even when it has a parent; without the Window flag it
// would be drawn inside that parent. The window deletes itself on close, so the returned pointer
// must not be used after that.
ReportPreview* showPreview(const PreparedReport& report, Dialogs& dialogs, QWidget* parent)
{
    auto* w = new ReportPreview(report, dialogs, parent);
    w->setWindowFlag(Qt::Window, true);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

} // namespace mercalo::print
