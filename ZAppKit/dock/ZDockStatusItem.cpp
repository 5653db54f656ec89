/*
 * Computes and paints a badge, made of two end caps, a tiled centre, an icon and a text, in one
 * corner of an application icon. layoutWithApplicationIconImageSize does all the geometry and
 * drawWithApplicationIconImageSize paints the rectangles it returns, so the layout can be examined
 * without a painter. The centre piece's height sets the default font size and the least height of
 * the badge. A hidden item, or one with neither icon nor text, gives a layout whose drawn flag is
 * not set, and nothing is painted.
 */
#include "ZAppKit/dock/ZDockStatusItem.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

// A centre piece of this size stands in when there is no centre image.
constexpr QSizeF defaultCentreSize(25, 50);

// In device-independent units: 64 pixels at a ratio of 2 count as 32.
QSizeF sizeOf(const QImage &image)
{
    return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize();
}

} // namespace

void ZDockStatusItem::setIconTextSpacing(double spacing)
{
    // Negative spacing becomes 0, so icon and text cannot be made to overlap.
    _iconTextSpacing = std::max(spacing, 0.0);
}

void ZDockStatusItem::setEdgePadding(double padding)
{
    _edgePadding = std::max(padding, 0.0);
}

void ZDockStatusItem::setFontFraction(double fraction)
{
    _fontFraction = std::clamp(fraction, 0.0, 1.0);
}

QFont ZDockStatusItem::textFont(double centreHeight) const
{
    // A font set in the attributes is used as it is; the font fraction then has no effect.
    if (_attributes.font)
        return *_attributes.font;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    // Pixels, not points: the badge is measured in pixels of the icon image.
    const int size = int(std::floor(_fontFraction * centreHeight));
    // A fraction of 0.5 and a height of 50 give 25 pixels. setPixelSize needs a positive number,
    // so at 0 the system font keeps its own size.
    if (size > 0)
        font.setPixelSize(size);
    return font;
}

ZDockStatusItem::Layout ZDockStatusItem::layoutWithApplicationIconImageSize(QSizeF iconSize,
                                                                          Position position) const
{
    Layout layout;
    if (_isHidden || (_iconImage.isNull() && _text.isEmpty()))
        return layout;
    const double W = iconSize.width();
    const double H = iconSize.height();
    const QSizeF left = sizeOf(_leftBackgroundImage);
    const QSizeF right = sizeOf(_rightBackgroundImage);
    const QSizeF centre = _centerBackgroundImage.isNull() ? defaultCentreSize : sizeOf(_centerBackgroundImage);
    QSizeF icon = sizeOf(_iconImage);
    QSizeF text(0, 0);
    layout.font = textFont(centre.height());
    if (!_text.isEmpty())
        text = QFontMetricsF(layout.font).size(Qt::TextSingleLine, _text);

    // Captures by reference, so the call made after the icon has been dropped measures the text
    // alone. The spacing counts when both are present.
    auto contentWidth = [&] {
        double w = icon.width() + text.width();
        if (text.width() > 0 && icon.width() > 0)
            w += _iconTextSpacing;
        return w;
    };
    double badgeWidth = contentWidth() + 2 * _edgePadding;
    // Too wide for the application icon, the badge gives up its icon. With W 128, icon 40, text
    // 80, spacing 4 and padding 10, 144 is too much, and without the icon it is 100.
    if (badgeWidth > W) {
        icon = QSizeF(0, 0);
        badgeWidth = 2 * _edgePadding + text.width();
    }
    // Never narrower than both caps together, which would otherwise overlap.
    badgeWidth = std::max(std::ceil(badgeWidth), left.width() + right.width());
    const double badgeHeight = std::max(icon.height(), centre.height());

    // Worked out with the origin at the bottom left, then turned over.
    const bool top = position == Position::TopLeft || position == Position::TopRight;
    const bool rightSide = position == Position::TopRight || position == Position::BottomRight;
    const double x = rightSide ? W - badgeWidth : 0;
    const double y = top ? H - badgeHeight : 0;
    // For H 128 and a badge 50 high, a top position has y = 78, which turns into 128 - 78 - 50 =
    // 0, the upper edge in painter coordinates.
    auto flipped = [H](double bx, double by, double w, double h) {
        return QRectF(bx, H - by - h, w, h);
    };
    layout.drawn = true;
    layout.badge = flipped(x, y, badgeWidth, badgeHeight);
    layout.leftCap = flipped(x, y, left.width(), left.height());
    if (!_centerBackgroundImage.isNull()) {
        const double end = x + badgeWidth - right.width();
        // Tiles the space between the caps and narrows the last piece: 80 wide with a centre of 25
        // gives 25, 25, 25 and 5.
        for (double px = x + left.width(); px < end;) {
            const double w = std::min(centre.width(), end - px);
            layout.centrePieces.append(flipped(px, y, w, centre.height()));
            px += w;
        }
    }
    layout.rightCap = flipped(x + badgeWidth - right.width(), y, right.width(), right.height());
    double start = x + std::ceil((badgeWidth - contentWidth()) / 2);
    if (icon.width() > 0) {
        layout.icon = flipped(start, y + std::floor((badgeHeight - icon.height()) / 2),
                              icon.width(), icon.height());
        start += _iconTextSpacing;
    }
    // The icon's width is added here and is 0 if it was dropped, so the text then begins at start.
    if (text.width() > 0)
        layout.text = flipped(start + icon.width(), y + std::floor((badgeHeight - text.height()) / 2),
                              text.width(), text.height());
    return layout;
}

void ZDockStatusItem::drawWithApplicationIconImageSize(QPainter &painter, QSizeF size,
                                                       Position position) const
{
    const Layout layout = layoutWithApplicationIconImageSize(size, position);
    if (!layout.drawn)
        return;
    // The caller's painter gets its mode, opacity, font and pen back at restore.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    if (!_leftBackgroundImage.isNull())
        painter.drawImage(layout.leftCap.topLeft(), _leftBackgroundImage);
    // The source of a piece is in the image's own pixels.
    const qreal ratio = _centerBackgroundImage.devicePixelRatio();
    // A narrowed piece shows the left part of the image uncompressed: 5 wide at a ratio of 2 reads
    // 10 source pixels.
    for (const QRectF &piece : layout.centrePieces)
        painter.drawImage(piece, _centerBackgroundImage,
                          QRectF(0, 0, piece.width() * ratio, piece.height() * ratio));
    if (!_rightBackgroundImage.isNull())
        painter.drawImage(layout.rightCap.topLeft(), _rightBackgroundImage);
    // A dropped icon left its rectangle empty in the layout, so it is skipped here although the
    // image still exists.
    if (!layout.icon.isEmpty())
        painter.drawImage(layout.icon.topLeft(), _iconImage);
    if (!layout.text.isEmpty()) {
        painter.setFont(layout.font);
        painter.setPen(_attributes.foregroundColor.value_or(QColor(Qt::black)));
        painter.drawText(layout.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, _text);
    }
    painter.restore();
}
