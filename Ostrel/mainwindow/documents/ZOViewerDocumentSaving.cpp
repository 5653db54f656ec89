// ZOViewerDocument: Save As, page setup and printing. Saving is the preview
// pane's (four formats, written atomically); printing uses the
// application's one set of print settings.
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"

#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/viewer/view/ZOMessageView.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace {

ZOViewerDocument::PrintRenderer &printRenderer()
{
    static ZOViewerDocument::PrintRenderer renderer;
    return renderer;
}

// The view painted page after page, scaled to the page's width.
bool paintViewOntoPages(ZOMessageView *view, QPrinter &printer)
{
    view->sizeToFit();
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int width = qMax(1, view->width());
    const int height = qMax(1, view->height());
    const double scale = page.width() / width;
    const int slice = qMax(1, int(page.height() / scale));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int top = 0; top < height; top += slice) {
        if (top > 0 && !printer.newPage())
            break;
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -top);
        view->render(&painter, QPoint(0, top), QRegion(0, top, width, slice), QWidget::DrawChildren);
        painter.restore();
    }
    return painter.end();
}

} // namespace

void ZOViewerDocument::setPrintRenderer(PrintRenderer renderer)
{
    printRenderer() = std::move(renderer);
}

void ZOViewerDocument::saveDocumentAs(QObject *)
{
    if (!_message || !m_window) {
        QApplication::beep();
        return;
    }
    m_pane->runSavePanel(m_window);
}

void ZOViewerDocument::runPageLayout(QObject *)
{
    QPrinter printer;
    printer.setPageLayout(ostrel::printInfo().layout);
    QPageSetupDialog dialog(&printer, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ZPrintInfo info = ostrel::printInfo();
    info.layout = printer.pageLayout();
    ostrel::setPrintInfo(info);
}

void ZOViewerDocument::printDocument(QObject *)
{
    if (!_message || !m_window) {
        QApplication::beep();
        return;
    }
    QPrinter printer;
    printer.setPageLayout(ostrel::printInfo().layout);
    QPrintDialog dialog(&printer, m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printToPrinter(printer);
}

bool ZOViewerDocument::printToPrinter(QPrinter &printer)
{
    if (!m_window)
        makeWindow();
    ZOMessageView *view = messageView();
    if (!_message || !view)
        return false;
    // Web parts get a bounded time to finish; what is there then prints.
    const QPointer<ZOViewerDocument> guard(this);
    view->waitUntilFinishLoadingBeforeDate(QDeadlineTimer(printWaitMs));
    if (!guard)
        return false;
    view->stopLoading();
    printer.setDocName(displayName());
    printer.setCreator(QCoreApplication::applicationName());
    if (const PrintRenderer &renderer = printRenderer())
        return renderer(view, printer);
    return paintViewOntoPages(view, printer);
}
