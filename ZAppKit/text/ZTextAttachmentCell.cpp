/*
 * Makes character formats that stand for attachments, and sizes and paints them when the text is
 * laid out. What an attachment shows travels in the properties of its format; the cell keeps no
 * state, so one cell serves a whole document. The layout asks intrinsicSize for the space and
 * later passes a frame to drawObject. Both use the same caption measure and the same zoom, and
 * must go on doing so for the drawing to fit its frame. A document's layout draws attachments only
 * after registerWithDocument.
 */
#include "ZAppKit/text/ZTextAttachmentCell.h"

#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QtEndian>
#include <QTextDocument>

namespace {

QImage imageOf(const QTextFormat &format)
{
    return format.property(zak::ZTextAttachmentImageProperty).value<QImage>();
}

// Null when the property is absent, which means no caption. An empty but non-null string still
// counts as one and takes up a line and the gap.
QString captionOf(const QTextFormat &format)
{
    return format.property(zak::ZTextAttachmentCaptionProperty).toString();
}

// The type is checked because a missing property would otherwise yield a default-constructed font
// instead of the document's.
QFont captionFont(const QTextDocument *document, const QTextFormat &format)
{
    const QVariant font = format.property(zak::ZTextAttachmentCaptionFontProperty);
    return font.typeId() == QMetaType::QFont ? font.value<QFont>() : document->defaultFont();
}

QSizeF captionSize(const QTextDocument *document, const QTextFormat &format, const QString &caption)
{
    const QFontMetricsF metrics(captionFont(document, format));
    return QSizeF(metrics.horizontalAdvance(caption), metrics.height());
}

// Packs the first four characters with the first one highest: "macs" becomes 0x6D616373. The code
// must have at least four.
quint32 fourCC(const char *code)
{
    return qFromBigEndian<quint32>(code);
}

// The icon the file shows, from the theme; the style's file or folder icon
// when the theme has none.
QImage iconOf(const ZFileWrapper &wrapper)
{
    const QSize size(32, 32);
    const QString extension = zb::pathExtension(wrapper.preferredFilename());
    QPixmap icon;
    if (wrapper.isDirectory()) {
        icon = extension.compare(u"app", Qt::CaseInsensitive) == 0
                   ? zak::iconWithSize(size, fourCC("macs"), fourCC("APPL"), QString(), QString())
                   : zak::folderIconWithSize(size);
    } else {
        // The Finder info starts with the type, followed by the creator, four big-endian bytes
        // each. With fewer than 8 bytes both stay 0. Note that iconWithSize takes the creator
        // first.
        const QByteArray info = wrapper.fileAttributes().value(ZFinderInfoAttribute).toByteArray();
        const quint32 type = info.size() >= 8 ? qFromBigEndian<quint32>(info.constData()) : 0;
        const quint32 creator = info.size() >= 8 ? qFromBigEndian<quint32>(info.constData() + 4) : 0;
        icon = zak::iconWithSize(size, creator, type, extension, QString());
    }
    // The style needs an application object; without one the icon stays null, and the attachment
    // has no picture.
    if (icon.isNull() && qApp)
        icon = QApplication::style()
                   ->standardIcon(wrapper.isDirectory() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon)
                   .pixmap(size);
    return icon.toImage();
}

// The size at the actual size of the document.
QSizeF unscaledSize(const QTextDocument *document, const QTextFormat &format)
{
    // An icon made on a 2x screen has twice the pixels, not twice the size.
    const QSizeF icon = imageOf(format).deviceIndependentSize();
    const QString caption = captionOf(format);
    if (caption.isNull())
        return icon;
    // An icon of 32 by 32 with a caption of 50 by 14 takes 50 by 49: 32 + 14 + 3.
    const QSizeF text = captionSize(document, format, caption);
    return QSizeF(std::max(icon.width(), text.width()), icon.height() + text.height() + ZTextAttachmentCell::captionGap);
}

// The zoom the document is laid out at: a zoomed text view lays it out for a
// device of a higher resolution than the screen's, as images are sized.
qreal zoomOf(const QTextDocument *document)
{
    const QPaintDevice *device = document->documentLayout()->paintDevice();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a device or a usable screen resolution there is no ratio to form, so the size stays
    // as it is. Otherwise a device of 144 dpi on a 96 dpi screen gives 1.5.
    if (!device || !screen || screen->logicalDotsPerInchY() <= 0)
        return 1;
    return device->logicalDpiY() / screen->logicalDotsPerInchY();
}

} // namespace

namespace zak {

QTextCharFormat textAttachmentWithFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper)
{
    QTextCharFormat attachment;
    if (!wrapper)
        return attachment;
    // The null caption removes the caption property, and the call also sets the object type that
    // makes the format an attachment.
    swapAttachmentCellWithAttributedString(&attachment, QString(), iconOf(*wrapper));
    attachment.setProperty(ZTextAttachmentFileWrapperProperty, QVariant::fromValue(wrapper));
    return attachment;
}

// A format without the property gives a null pointer; otherwise the caller shares ownership with
// the format.
std::shared_ptr<ZFileWrapper> fileWrapperOfAttachment(const QTextFormat &attachment)
{
    return attachment.property(ZTextAttachmentFileWrapperProperty).value<std::shared_ptr<ZFileWrapper>>();
}

// Touches only the object type, image and caption, so a file wrapper, caption font or colour
// already in the format survives. A null caption clears the property instead of storing a null
// string.
void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption, const QImage &image)
{
    attachment->setObjectType(ZTextAttachmentObjectType);
    attachment->setProperty(ZTextAttachmentImageProperty, image);
    if (caption.isNull())
        attachment->clearProperty(ZTextAttachmentCaptionProperty);
    else
        attachment->setProperty(ZTextAttachmentCaptionProperty, caption);
}

void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption)
{
    swapAttachmentCellWithAttributedString(attachment, caption, imageOf(*attachment));
}

void setAllowsTextAttachmentView(QTextCharFormat *, bool) {}

bool allowsTextAttachmentView(const QTextFormat &)
{
    return false;
}

} // namespace zak

void ZTextAttachmentCell::registerWithDocument(QTextDocument *document)
{
    if (!document)
        return;
    // The document is the cell's parent and deletes it. The handler belongs to the current layout,
    // so a document given another layout has to be registered again.
    document->documentLayout()->registerHandler(zak::ZTextAttachmentObjectType, new ZTextAttachmentCell(document));
}

// Scales the finished size, so caption and icon grow alike: 50 by 49 at zoom 1.5 becomes 75 by
// 73.5.
QSizeF ZTextAttachmentCell::intrinsicSize(QTextDocument *document, int, const QTextFormat &format)
{
    return unscaledSize(document, format) * zoomOf(document);
}

void ZTextAttachmentCell::drawObject(QPainter *painter, const QRectF &frame, QTextDocument *document, int,
                                     const QTextFormat &format)
{
    // Drawn at the actual size, then scaled by the zoom.
    const qreal zoom = zoomOf(document);
    painter->save();
    painter->translate(frame.topLeft());
    painter->scale(zoom, zoom);
    // Dividing by the zoom undoes the scaling of intrinsicSize, so everything below works in
    // unscaled units.
    const QRectF rect(QPointF(0, 0), frame.size() / zoom);
    const QImage image = imageOf(format);
    const QString caption = captionOf(format);
    QRectF iconArea = rect;
    if (!caption.isNull()) {
        const QSizeF text = captionSize(document, format, caption);
        // The strip at the bottom holds the gap and then the text. In a height of 49 with text 14
        // high it starts at 32, and the text at 35.
        const QRectF strip(rect.left(), rect.bottom() - text.height() - captionGap, rect.width(),
                           text.height() + captionGap);
        // The inner save keeps the caption's font and pen from outlasting the caption.
        painter->save();
        painter->setFont(captionFont(document, format));
        // Without a valid colour the pen stays as the layout set it.
        const QVariant color = format.property(zak::ZTextAttachmentCaptionColorProperty);
        if (color.typeId() == QMetaType::QColor && color.value<QColor>().isValid())
            painter->setPen(color.value<QColor>());
        // The extra unit of width leaves room for rounding in the measured width.
        painter->drawText(QRectF(strip.left(), strip.top() + captionGap, text.width() + 1, text.height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
        painter->restore();
        // The icon is centred in what remains above the strip.
        iconArea.setBottom(strip.top());
    }
    if (!image.isNull()) {
        const QSizeF size = image.deviceIndependentSize();
        // Rounded up to whole units, and held at 0 when the icon is larger than its area. A 32
        // wide icon in a width of 50 starts at 25 - 16 = 9.
        const QPointF origin(std::ceil(std::max(0.0, iconArea.center().x() - size.width() / 2)),
                             std::ceil(std::max(0.0, iconArea.center().y() - size.height() / 2)));
        painter->drawImage(QRectF(origin, size), image);
    }
    painter->restore();
}
