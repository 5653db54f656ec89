/*
 * Keeps a PDF in memory and draws its pages as images. fromPDF is the one way in: it builds the
 * object, opens the buffer, loads the document and hands the object out only when the reader is
 * ready with at least one page, so the other methods can count on a loaded document.
 */
#include "PlugIns/ZWebKit/view/ZWKPrintout.h"

#include <QPdfDocument>

namespace zwk {

// The buffer reads the member copy, not the argument. The document is declared after the buffer,
// so it is destroyed before the device it reads.
ZWKPrintout::ZWKPrintout(const QByteArray &pdf) : m_pdf(pdf), m_buffer(&m_pdf), m_document(new QPdfDocument)
{
}

ZWKPrintout::~ZWKPrintout() = default;

std::unique_ptr<ZWKPrintout> ZWKPrintout::fromPDF(const QByteArray &pdf, int firstPageTop)
{
    std::unique_ptr<ZWKPrintout> printout(new ZWKPrintout(pdf));
    printout->m_firstPageTop = firstPageTop;
    if (pdf.isEmpty() || !printout->m_buffer.open(QIODevice::ReadOnly)) {
        qWarning("web view: the engine printed nothing");
        return nullptr;
    }
    // The whole document is in memory: the reader has it at once.
    printout->m_document->load(&printout->m_buffer);
    if (printout->m_document->status() != QPdfDocument::Status::Ready || printout->m_document->pageCount() <= 0) {
        qWarning("web view: the engine's printout cannot be read (status %d)",
                 int(printout->m_document->status()));
        return nullptr;
    }
    return printout;
}

int ZWKPrintout::pageCount() const
{
    return m_document->pageCount();
}

QSizeF ZWKPrintout::pageSize(int index) const
{
    return m_document->pagePointSize(index);
}

QImage ZWKPrintout::renderPage(int index, QSize pixels) const
{
    if (index < 0 || index >= pageCount() || pixels.isEmpty())
        return {};
    return m_document->render(index, pixels);
}

} // namespace zwk
