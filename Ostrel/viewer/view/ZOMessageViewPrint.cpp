// ZOMessageView's printing: the printable copy and the pages drawn from it.
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOPrinterFontCopy.h"
#include "Ostrel/viewer/view/ZOTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The engine's pages are drawn at most this fine: they come as pictures,
// and a page at a printer's 1200 dpi would take 140 MB.
constexpr double maxWebPageDpi = 300.0;
// A web part shares a page with what comes before it only when at least a
// third of the page is left.
constexpr double maxSharedPageFraction = 2.0 / 3.0;
// How far inside a page's slice of a text its clip lies (view pixels).
constexpr double sliceInset = 0.25;

} // namespace

// Where the next piece goes: the painter is on the printable area, in device
// pixels; the flow counts in view pixels.
struct ZOMessageView::PrintFlow {
    QPrinter *printer;
    QPainter *painter;
    // Device pixels per view pixel.
    double scale;
    // The printable area in view pixels.
    double pageWidth;
    double pageHeight;
    // Used of the current page (view pixels).
    double y = 0;
    bool ok = true;

    void newPage()
    {
        printer->newPage();
        y = 0;
    }
};

std::unique_ptr<ZOMessageView> ZOMessageView::printableViewWithMinSize(const QSizeF &size)
{
    if (isLoading())
        stopLoading();
    auto printable = std::make_unique<ZOMessageView>();
    // Points to the view's pixels, which the text layout and the engine
    // measure at the screen's resolution.
    const double pixelsPerPoint = logicalDpiX() / 72.0;
    printable->resize(std::max(1, int(std::ceil(size.width() * pixelsPerPoint))),
                      std::max(1, int(std::ceil(size.height() * pixelsPerPoint))));
    // Not the web delegate: the copy outlives this view's wait, the delegate
    // (not owned, not guarded) may not, and a printout has no links to open.
    printable->setTextDelegate(m_textDelegate);
    // A printout tells no sender anything.
    printable->setLoadsRemoteURLs(false);
    printable->setShowsResourceStatus(false);
    printable->setSubject(m_subject);
    const QFont font = ZViewProperty::sharedProperty()->messageViewerProperty()->printerFont();
    if (!m_webViews.isEmpty())
        printable->m_printFonts = ostrel::ZPrinterWebPreferences(ostrel::ZViewerWebPreferences(), font);
    if (showsHeader()) {
        const std::unique_ptr<QTextDocument> header = ostrel::ZOCopyInPrinterFont(*m_headerView->document(), font);
        printable->setHeaderText(header.get());
        ostrel::copyImageResources(*m_headerView->document(), printable->m_headerView->document());
        printable->setShowsHeader(true);
    }
    for (QWidget *view : std::as_const(m_stack)) {
        if (auto *text = qobject_cast<ZOTextView *>(view)) {
            const std::unique_ptr<QTextDocument> copy = ostrel::ZOCopyInPrinterFont(*text->document(), font);
            // Consecutive texts end up in one view.
            printable->appendDocument(*copy);
            ostrel::copyImageResources(*text->document(), printable->m_bodyViews.constLast()->document());
            continue;
        }
        const auto web = std::find_if(m_webViews.cbegin(), m_webViews.cend(),
                                      [view](ZWebView *candidate) { return candidate->widget() == view; });
        if (web != m_webViews.cend())
            printable->addHTMLWithData((*web)->data(), (*web)->textEncodingName(), (*web)->relatedDirectory());
    }
    printable->sizeToFit();
    // This view is not touched from here on: it may go while the copy loads.
    printable->waitUntilFinishLoadingBeforeDate(QDeadlineTimer(printLoadWaitMs));
    if (printable->isLoading()) {
        qWarning("message view: printing \"%s\" as far as it loaded in %d ms", qPrintable(printable->m_subject),
                 printLoadWaitMs);
        printable->stopLoading();
    }
    printable->sizeToFit();
    return printable;
}

bool ZOMessageView::printMessage(QPrinter *printer)
{
    const QSizeF size = printer->pageLayout().paintRect(QPageLayout::Point).size();
    const std::unique_ptr<ZOMessageView> printable = printableViewWithMinSize(size);
    return printable->print(printer);
}

bool ZOMessageView::print(QPrinter *printer)
{
    sizeToFit();
    QPainter painter;
    if (!painter.begin(printer)) {
        qWarning("message view: the printer did not start");
        return false;
    }
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    const QRectF area = printer->pageLayout().paintRectPixels(printer->resolution());
    PrintFlow flow{printer, &painter, printer->resolution() / dpi, 0, 0};
    flow.pageWidth = area.width() / flow.scale;
    flow.pageHeight = area.height() / flow.scale;
    const int width = std::max(1, this->width());
    if (showsHeader()) {
        printText(flow, *m_headerView->document(), width);
        // The separator line, as on screen, when it fits on the page.
        if (flow.y + 2 * headerGap + 1 <= flow.pageHeight) {
            const double y = flow.y + headerGap;
            painter.fillRect(QRectF(8 * flow.scale, y * flow.scale, std::max(0.0, flow.pageWidth - 16) * flow.scale,
                                    flow.scale),
                             QColor(Qt::gray));
            flow.y += 2 * headerGap + 1;
        }
    }
    QPointer<ZOMessageView> self(this);
    const QList<QWidget *> stack = m_stack;
    for (QWidget *view : stack) {
        if (!self)
            break;
        if (auto *text = qobject_cast<ZOTextView *>(view)) {
            printText(flow, *text->document(), width);
            continue;
        }
        const auto web = std::find_if(m_webViews.cbegin(), m_webViews.cend(),
                                      [view](ZWebView *candidate) { return candidate->widget() == view; });
        if (web != m_webViews.cend() && !printWeb(flow, **web))
            flow.ok = false;
    }
    painter.end();
    return flow.ok && self;
}

void ZOMessageView::printText(PrintFlow &flow, QTextDocument &text, int width)
{
    // Laid out at the view's width by the last layout.
    const double height = text.size().height();
    // Where lines lie (document pixels): a page ends between them.
    std::vector<std::pair<double, double>> lines;
    QAbstractTextDocumentLayout *layout = text.documentLayout();
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *blockLayout = block.layout();
        if (!blockLayout)
            continue;
        const double top = layout->blockBoundingRect(block).top() - blockLayout->boundingRect().top();
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            lines.emplace_back(top + line.y(), top + line.y() + line.height());
        }
    }
    std::sort(lines.begin(), lines.end());
    double from = 0;
    while (from < height) {
        double available = flow.pageHeight - flow.y;
        if (available < 1) {
            flow.newPage();
            available = flow.pageHeight;
        }
        double to = std::min(height, from + available);
        if (to < height) {
            // Before the first line the page would cut.
            for (const auto &[top, bottom] : lines) {
                if (top >= to)
                    break;
                if (top > from && bottom > to)
                    to = std::min(to, top);
            }
            if (to <= from) {
                // A line taller than what is left: on the next page, or cut
                // when it is taller than a page.
                if (flow.y > 0) {
                    flow.newPage();
                    continue;
                }
                to = std::min(height, from + available);
            }
        }
        flow.painter->save();
        flow.painter->scale(flow.scale, flow.scale);
        flow.painter->translate(0, flow.y - from);
        // Inside the slice by a hair: a line that only touches its edge
        // would be drawn (clipped away, yet its text in the document).
        text.drawContents(flow.painter, QRectF(0, from + sliceInset, width, std::max(0.0, to - from - 2 * sliceInset)));
        flow.painter->restore();
        flow.y += to - from;
        from = to;
        if (from < height)
            flow.newPage();
    }
}

bool ZOMessageView::printWeb(PrintFlow &flow, ZWebView &web)
{
    // The engine paginates the part itself, for pages of the printable
    // area. It goes on the page in use when enough of it is left (a page
    // of its own otherwise): its first page then leaves blank what is
    // printed above it.
    const double pointsPerPixel = 72.0 / logicalDpiY();
    const QSizeF points(flow.pageWidth * pointsPerPixel, flow.pageHeight * pointsPerPixel);
    const QPageLayout layout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF());
    if (flow.y > flow.pageHeight * maxSharedPageFraction)
        flow.newPage();
    const int above = int(std::ceil(flow.y));
    QPointer<ZOMessageView> self(this);
    const std::unique_ptr<ZWebPrintout> printout = web.printout(layout, above, printWaitMs);
    if (!self || !printout) {
        qWarning("message view: a web part of \"%s\" could not be printed", qPrintable(m_subject));
        return false;
    }
    // The engine would not leave the space (a page wider than the paper).
    if (above > 0 && printout->firstPageTop() < above)
        flow.newPage();
    const double dpi = std::min(maxWebPageDpi, double(flow.printer->resolution()));
    const QSize pixels(std::max(1, int(std::ceil(points.width() * dpi / 72.0))),
                       std::max(1, int(std::ceil(points.height() * dpi / 72.0))));
    for (int page = 0; page < printout->pageCount(); ++page) {
        if (page > 0)
            flow.newPage();
        const QImage image = printout->renderPage(page, pixels);
        if (image.isNull()) {
            qWarning("message view: page %d of a web part of \"%s\" could not be drawn", page + 1,
                     qPrintable(m_subject));
            return false;
        }
        // Below what is printed on the page already.
        const double top = flow.y / flow.pageHeight;
        const QRectF source(0, top * image.height(), image.width(), (1 - top) * image.height());
        const QRectF target(0, flow.y * flow.scale, flow.pageWidth * flow.scale,
                            (flow.pageHeight - flow.y) * flow.scale);
        flow.painter->drawImage(target, image, source);
    }
    // What follows starts on a new page: the engine's last page says not how
    // much of it is used.
    flow.y = flow.pageHeight;
    return true;
}
