#pragma once
// Attachments of styled text shown as their icon with a caption below it.
// An attachment is U+FFFC whose character format has the object type
// ZTextAttachmentObjectType and carries the icon (a QImage) and, optionally,
// the caption (plain text, drawn in the document's font); the cell draws such
// objects once registered with the document's layout. Main thread only.

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>
#include <memory>

class QImage;
class QTextDocument;
class ZFileWrapper;

namespace zak {
inline constexpr int ZTextAttachmentObjectType = QTextFormat::UserObject + 0x41;
inline constexpr int ZTextAttachmentImageProperty = QTextFormat::UserProperty + 0x41;
inline constexpr int ZTextAttachmentCaptionProperty = QTextFormat::UserProperty + 0x42;
// The attachment's file, a std::shared_ptr<ZFileWrapper>.
inline constexpr int ZTextAttachmentFileWrapperProperty = QTextFormat::UserProperty + 0x43;
// The caption's font (a QFont) and colour (a QColor); without them the
// caption takes the document's font and the palette's text colour.
inline constexpr int ZTextAttachmentCaptionFontProperty = QTextFormat::UserProperty + 0x44;
inline constexpr int ZTextAttachmentCaptionColorProperty = QTextFormat::UserProperty + 0x45;

// An attachment of the file: its 32-pixel icon (by kind, Finder type and
// extension), no caption; a format naming no object for a null wrapper.
QTextCharFormat textAttachmentWithFileWrapper(const std::shared_ptr<ZFileWrapper> &wrapper);
// The attachment's file wrapper; null when it has none.
std::shared_ptr<ZFileWrapper> fileWrapperOfAttachment(const QTextFormat &attachment);

// Makes the format an attachment shown with the caption and the image; a
// null caption shows none. The second form keeps the format's image.
void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption,
                                            const QImage &image);
void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption);

// Some platforms can draw an attachment with a view of its own instead of
// its cell. Qt's text layout has no such views: every attachment is drawn by
// its cell, so the switch changes nothing and the question answers false.
void setAllowsTextAttachmentView(QTextCharFormat *attachment, bool allows);
bool allowsTextAttachmentView(const QTextFormat &attachment);
} // namespace zak

class ZTextAttachmentCell : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The space between the icon and the caption, and above the caption.
    static constexpr int captionGap = 3;

    // Has the document's layout draw its attachments with a cell owned by the
    // document.
    static void registerWithDocument(QTextDocument *document);

    // The icon's size; with a caption, as wide as the wider of the two and as
    // high as both and the gap.
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    // The caption along the bottom edge, the icon centred above it.
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    explicit ZTextAttachmentCell(QObject *parent) : QObject(parent) {}
};
