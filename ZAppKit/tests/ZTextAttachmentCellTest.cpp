/*
 * Checks how an attachment is measured and drawn in a text document, and how points in a QTextEdit
 * map to character indexes and back. The attachment test registers the cell with a document,
 * fetches it through the layout as Qt would, then changes the caption in one character format and
 * asks for the size again. The second test measures the first character and derives its points
 * from that, so it does not depend on margins. Both use a fixed test font to make widths
 * predictable.
 */
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZAppKit/text/ZTextViewExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "ZTextTestSupport.h"

TEST(ZTextAttachmentCell, ShowsTheIconWithItsCaptionBelow)
{
    QTextDocument document;
    document.setDefaultFont(zTestFixedFont());
    // Must come before handlerForObject below, which finds the cell only once it is registered for
    // the object type.
    ZTextAttachmentCell::registerWithDocument(&document);
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QTextCharFormat attachment;
    zak::swapAttachmentCellWithAttributedString(&attachment, QString(), icon);
    zak::appendAttachment(&document, attachment);
    auto *cell = document.documentLayout()->handlerForObject(zak::ZTextAttachmentObjectType);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->intrinsicSize(&document, 0, attachment), QSizeF(32, 32)) << "no caption: the icon's size";
    zak::setAllowsTextAttachmentView(&attachment, true);
    EXPECT_FALSE(zak::allowsTextAttachmentView(attachment)) << "the cell draws it; there are no attachment views";

    const QFontMetricsF metrics(zTestFixedFont());
    struct Case {
        const char *caption;
        qreal width;
    };
    // The width is the larger of icon and caption: one letter is narrower than the icon and leaves
    // 32, while the long name sets the width itself.
    const Case cases[] = {{"a", 32}, {"a-long-report-name.pdf", metrics.horizontalAdvance(QStringLiteral("a-long-report-name.pdf"))}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        zak::swapAttachmentCellWithAttributedString(&attachment, QString::fromLatin1(c.caption));
        EXPECT_EQ(cell->intrinsicSize(&document, 0, attachment),
                  QSizeF(c.width, 32 + metrics.height() + ZTextAttachmentCell::captionGap))
            << "the icon is kept and the caption adds its height and the gap";
    }

    // The format still holds the last case's long caption, so the canvas is wider than the icon
    // and the centring can be seen.
    const QSizeF size = cell->intrinsicSize(&document, 0, attachment);
    QImage canvas(size.toSize(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter painter(&canvas);
        cell->drawObject(&painter, QRectF(QPointF(0, 0), size), &document, 0, attachment);
    }
    EXPECT_EQ(canvas.pixelColor(int(size.width() / 2), 16), QColor(Qt::red)) << "the icon centred above";
    bool captionDrawn = false;
    for (int x = 0; x < canvas.width() && !captionDrawn; ++x) {
        // Starts beneath the icon and the gap, so the icon's own pixels cannot pass for text on
        // the white ground.
        for (int y = 32 + ZTextAttachmentCell::captionGap; y < canvas.height(); ++y)
            captionDrawn = captionDrawn || canvas.pixelColor(x, y).lightness() < 128;
    }
    EXPECT_TRUE(captionDrawn) << "the caption below it";
}

TEST(ZTextViewExtensions, CharacterIndexesAndRectanglesOfPoints)
{
    QTextEdit view;
    view.document()->setDefaultFont(zTestFixedFont());
    view.setLineWrapMode(QTextEdit::NoWrap);
    // Indexes: a is 0, b is 1, the first line break 2, c is 3, d is 4 and the second break 5.
    // Position 6 is the empty line after it.
    view.setPlainText(QStringLiteral("ab\ncd\n"));
    view.resize(300, 200);
    view.show();
    const QFontMetricsF metrics(zTestFixedFont());
    const qreal advance = metrics.horizontalAdvance(u'a');
    const QRect a = zak::boundingRectForCharacterRange(&view, ZRange(0, 1));
    ASSERT_FALSE(a.isNull());
    const int firstLine = a.center().y();
    const QRect c = zak::boundingRectForCharacterRange(&view, ZRange(3, 1));
    const int secondLine = c.center().y();
    const int left = a.left();

    struct Case {
        const char *name;
        QPoint point;
        qint64 index;
    };
    // The index is the nearest gap between characters, so the right half of a gives 1. Past the
    // end of a line it is the position of that line's break, 2 here, not the start of the next
    // line.
    const Case cases[] = {
        {"left half of a", QPoint(left + int(advance * 0.25), firstLine), 0},
        {"right half of a", QPoint(left + int(advance * 0.75), firstLine), 1},
        {"beyond the first line's end", QPoint(left + int(advance * 10), firstLine), 2},
        {"start of the second line", QPoint(left + 1, secondLine), 3},
        {"on the empty last line", QPoint(left + int(advance * 5), secondLine + int(metrics.height())), 6},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(zak::characterIndexForPoint(&view, k.point), k.index);
    }
    // A strip two pixels high through the middle of the first line takes in a and b but not the
    // line break.
    EXPECT_EQ(zak::characterRangeForBoundingRect(&view, QRect(0, firstLine - 1, 300, 2)), ZRange(0, 2));
    // The range starts inside the text but would end at 14, beyond its length of 6; it is refused,
    // not shortened.
    EXPECT_TRUE(zak::boundingRectForCharacterRange(&view, ZRange(5, 9)).isNull()) << "outside the text";
}
