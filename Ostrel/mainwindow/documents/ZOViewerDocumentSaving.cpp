// ZOViewerDocument: Save As, page setup and printing. Saving is the preview
// pane's (four formats, written atomically); printing uses the
// application's one set of print settings.
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"

#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/viewer/view/ZOMessageView.h"

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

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
    printer.setDocName(displayName());
    printer.setCreator(QCoreApplication::applicationName());
    // A printable copy in the printer font; its web parts get a bounded
    // time to load, then what is there prints.
    return view->printMessage(&printer);
}
