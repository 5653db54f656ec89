/*
 * Collects the page layout and background of a saved message and splices them into finished RTF.
 * The first function reads the settings into a plain struct, and the second works from that struct
 * and the given bytes alone. Data it cannot place is left out, so the worst outcome is the
 * unchanged text.
 */
#include "Ostrel/mainwindow/preview/ZRTFDocumentAttributes.h"

#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>

namespace {

// A point has 20 twips: a width of 595.3 points becomes 11906. Rounded, since RTF takes whole
// numbers only.
QByteArray twips(double points)
{
    return QByteArray::number(qint64(std::lround(points * 20)));
}

} // namespace

namespace ostrel {

ZRTFDocumentAttributesValues ZRTFDocumentAttributes(bool rtfd)
{
    ZRTFDocumentAttributesValues values;
    values.isRTFD = rtfd;
    const QPageLayout &layout = printInfo().layout;
    values.paperSize = layout.fullRect(QPageLayout::Point).size();
    values.margins = layout.margins(QPageLayout::Point);
    // Without viewer settings, or with a background equal to the palette's, the colour stays
    // invalid and no background is written.
    if (const auto view = ZViewProperty::sharedProperty())
        if (const auto viewer = view->messageViewerProperty()) {
            const QColor background = viewer->backgroundColor();
            if (background.isValid() && background != QGuiApplication::palette().color(QPalette::Base))
                values.backgroundColor = background;
        }
    return values;
}

QByteArray RTFWithDocumentAttributes(const QByteArray &rtf, const ZRTFDocumentAttributesValues &attributes)
{
    if (!rtf.startsWith("{\\rtf1"))
        return rtf;
    QByteArray words;
    if (attributes.paperSize.isValid())
        words += "\\paperw" + twips(attributes.paperSize.width()) + "\\paperh" + twips(attributes.paperSize.height());
    words += "\\margl" + twips(attributes.margins.left()) + "\\margr" + twips(attributes.margins.right()) +
             "\\margt" + twips(attributes.margins.top()) + "\\margb" + twips(attributes.margins.bottom());
    if (attributes.backgroundColor.isValid()) {
        // The document background as a fill colour (0x00BBGGRR), which word
        // processors read; \viewbksp shows it.
        const QColor &c = attributes.backgroundColor;
        // Blue is the high byte and red the low one: red 255, green 128, blue 0 gives 128 * 256 +
        // 255 = 33023.
        const qint64 bgr = (qint64(c.blue()) << 16) | (qint64(c.green()) << 8) | qint64(c.red());
        words += "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst{\\sp{\\sn fillColor}{\\sv " +
                 QByteArray::number(bgr) + "}}}}}";
    }
    words += '\n';
    // After the header's tables: the first "\n" following the colour table,
    // which the writer always writes.
    const qsizetype tables = rtf.indexOf("{\\colortbl");
    const qsizetype at = tables < 0 ? -1 : rtf.indexOf('\n', tables);
    // No colour table, or no line end after it, leaves no known place to insert at.
    if (at < 0)
        return rtf;
    QByteArray out = rtf;
    out.insert(at + 1, words);
    return out;
}

} // namespace ostrel
