#pragma once
// Attachments of styled text shown as their icon with a caption below it.
// An attachment is U+FFFC whose character format has the object type
// ZTextAttachmentObjectType and carries the icon (a QImage) and, optionally,
// the caption (plain text, drawn in the document's font); the cell draws such
// objects once registered with the document's layout. Main thread only.

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

class QImage;
class QTextDocument;

namespace zak {
inline constexpr int ZTextAttachmentObjectType = QTextFormat::UserObject + 0x41;
inline constexpr int ZTextAttachmentImageProperty = QTextFormat::UserProperty + 0x41;
inline constexpr int ZTextAttachmentCaptionProperty = QTextFormat::UserProperty + 0x42;

// Makes the format an attachment shown with the caption and the image; a
// null caption shows none. The second form keeps the format's image.
void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption,
                                            const QImage &image);
void swapAttachmentCellWithAttributedString(QTextCharFormat *attachment, const QString &caption);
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
