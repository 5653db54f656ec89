// ZOEditorDocument, continued: page setup and printing. Both dialogs are
// window-modal on the composer window and use the application's one set of
// print settings. What prints is a copy of the text in the viewer settings'
// printer font, laid out on the printable size of those settings, pictures
// wider than the page scaled down to its width.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {

// Draws the document's attachments with the handler it had, shrunk to the
// page's width and height when larger, keeping their proportions.
class ZPrintedAttachmentCell : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    ZPrintedAttachmentCell(QTextDocument *document, QObject *cell)
        : QObject(document), m_cell(cell), m_drawer(qobject_cast<QTextObjectInterface *>(cell))
    {
    }

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override
    {
        if (!m_cell || !m_drawer) return {};
        const QSizeF size = m_drawer->intrinsicSize(document, position, format);
        return size * scaleFor(document, size);
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override
    {
        if (!m_cell || !m_drawer) return;
        const QSizeF natural = m_drawer->intrinsicSize(document, position, format);
        const qreal scale = scaleFor(document, natural);
        painter->save();
        painter->translate(rect.topLeft());
        painter->scale(scale, scale);
        m_drawer->drawObject(painter, QRectF(QPointF(0, 0), rect.size() / scale), document, position, format);
        painter->restore();
    }

private:
    static qreal scaleFor(const QTextDocument *document, const QSizeF &size)
    {
        const qreal margin = 2 * document->documentMargin();
        const QSizeF page = document->pageSize();
        qreal scale = 1;
        if (size.width() > 0 && page.width() - margin > 0)
            scale = std::min(scale, (page.width() - margin) / size.width());
        if (size.height() > 0 && page.height() - margin > 0)
            scale = std::min(scale, (page.height() - margin) / size.height());
        return scale;
    }

    QPointer<QObject> m_cell; // owned by the document, like this one
    QTextObjectInterface *m_drawer;
};

// Points in the pixels of the text layout's device (the screen's).
QSizeF pointsInLayoutPixels(const QTextDocument &document, QSizeF points)
{
    const QPaintDevice *device = document.documentLayout()->paintDevice();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpiX = device ? device->logicalDpiX() : screen ? std::round(screen->logicalDotsPerInchX()) : 96;
    const qreal dpiY = device ? device->logicalDpiY() : screen ? std::round(screen->logicalDotsPerInchY()) : 96;
    return {points.width() * dpiX / 72.0, points.height() * dpiY / 72.0};
}

} // namespace

std::unique_ptr<QTextDocument> ZOEditorDocument::attributedStringForPrint()
{
    std::unique_ptr<QTextDocument> text(undoDocument()->clone());
    text->setUndoRedoEnabled(false);
    const QFont font = ZViewProperty::sharedProperty()->messageViewerProperty()->printerFont();
    text->setDefaultFont(font);
    QTextCursor all(text.get());
    all.select(QTextCursor::Document);
    QTextCharFormat printerFont;
    printerFont.setFont(font, QTextCharFormat::FontPropertiesAll);
    all.mergeCharFormat(printerFont);
    return text;
}

bool ZOEditorDocument::printToPrinter(QPrinter &printer)
{
    if (m_window) setIsVisible(true);
    std::unique_ptr<QTextDocument> text = attributedStringForPrint();
    // The attachments draw as in the text, with their own handler scaled.
    ZTextAttachmentCell::registerWithDocument(text.get());
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    if (QObject *cell = dynamic_cast<QObject *>(layout->handlerForObject(zak::ZTextAttachmentObjectType)))
        layout->registerHandler(zak::ZTextAttachmentObjectType, new ZPrintedAttachmentCell(text.get(), cell));
    // The page is the printable size: the shared settings' unless the print
    // dialog chose another paper. One point of text is one point on paper.
    text->setDocumentMargin(0);
    text->setPageSize(pointsInLayoutPixels(*text, printer.pageLayout().paintRect(QPageLayout::Point).size()));
    printer.setDocName(displayName());
    printer.setCreator(QCoreApplication::applicationName());
    QPainter probe;
    if (!probe.begin(&printer)) {
        ZLog("%@: %@", QStringLiteral("-[ZOEditorDocument printDocument:]"), QStringLiteral("the printer did not start"));
        return false;
    }
    probe.end();
    text->print(&printer);
    return true;
}

void ZOEditorDocument::runPageLayout(QObject *)
{
    if (!m_window) makeWindow();
    if (!m_window) return;
    setIsVisible(true);
    auto printer = std::make_shared<QPrinter>();
    printer->setPageLayout(ostrel::printInfo().layout);
    auto *dialog = new QPageSetupDialog(printer.get(), m_window);
    dialog->setObjectName(QStringLiteral("pageLayoutSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [printer](int result) {
        if (result != QDialog::Accepted) return;
        ZPrintInfo info = ostrel::printInfo();
        info.layout = printer->pageLayout();
        ostrel::setPrintInfo(info);
    });
    dialog->open();
}

void ZOEditorDocument::printDocument(QObject *)
{
    if (!m_window) makeWindow();
    if (!m_window) return;
    setIsVisible(true);
    auto printer = std::make_shared<QPrinter>();
    printer->setPageLayout(ostrel::printInfo().layout);
    printer->setDocName(displayName());
    auto *dialog = new QPrintDialog(printer.get(), m_window);
    dialog->setObjectName(QStringLiteral("printSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ZOEditorDocument> self(this);
    connect(dialog, &QDialog::finished, this, [self, printer](int result) {
        if (result != QDialog::Accepted || !self) return;
        self->printToPrinter(*printer);
    });
    dialog->open();
}

#include "ZOEditorDocumentPrinting.moc"
