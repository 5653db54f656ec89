#pragma once
// A web part printed by the engine: the PDF it made, read back to draw its
// pages into the printed message (the engine prints a page only on its own;
// the message's header and text parts go on the same sheets). Main thread
// only.

#include "ZAppKit/web/ZWebView.h"

#include <QBuffer>
#include <QByteArray>
#include <memory>

class QPdfDocument;

namespace zwk {

class ZWKPrintout : public ZWebPrintout {
public:
    // Null when the bytes are no document the reader takes (logged).
    static std::unique_ptr<ZWKPrintout> fromPDF(const QByteArray &pdf, int firstPageTop);
    ~ZWKPrintout() override;

    int pageCount() const override;
    QSizeF pageSize(int index) const override;
    QImage renderPage(int index, QSize pixels) const override;
    int firstPageTop() const override { return m_firstPageTop; }

private:
    ZWKPrintout(const QByteArray &pdf);

    QByteArray m_pdf;
    QBuffer m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
    int m_firstPageTop = 0;
};

} // namespace zwk
