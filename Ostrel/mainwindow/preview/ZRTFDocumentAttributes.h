#pragma once
// ZRTFDocumentAttributes: the page a saved message's RTF or RTFD keeps: the
// paper size and the four margins of the program's print settings, and the
// viewer's background colour when it is not the desktop's text background.
// RTFWithDocumentAttributes writes them into the RTF the text writer made,
// as RTF's document-formatting words (twentieths of a point). Main thread
// only (the print settings and the viewer settings belong to it).

#include <QByteArray>
#include <QColor>
#include <QMarginsF>
#include <QSizeF>

struct ZRTFDocumentAttributesValues {
    bool isRTFD = false;
    QSizeF paperSize;  // points
    QMarginsF margins; // points: left, top, right, bottom
    QColor backgroundColor; // invalid: none
};

namespace ostrel {

ZRTFDocumentAttributesValues ZRTFDocumentAttributes(bool rtfd);
// The RTF with the attributes after its font and colour tables; RTF that
// does not start as the writer's ("{\rtf1") comes back unchanged.
QByteArray RTFWithDocumentAttributes(const QByteArray &rtf, const ZRTFDocumentAttributesValues &attributes);

} // namespace ostrel
