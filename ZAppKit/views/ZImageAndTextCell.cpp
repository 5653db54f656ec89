/*
 * Splits a cell into an image part and a text part, paints the image itself and leaves the text to
 * QStyledItemDelegate. Painting, size hint and editor placement each take the pixmap from image()
 * and fit it with imageSizeForHeight(); painting and editing then share divideFrame(), so an
 * editor opens where the text was drawn. initStyleOption() strips the decoration from the options
 * that the base class builds, which keeps the base from handling the image a second time.
 */
#include "ZAppKit/views/ZImageAndTextCell.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

ZImageAndTextCell::ZImageAndTextCell(QObject *parent) : QStyledItemDelegate(parent) {}

QSize ZImageAndTextCell::imageSizeForHeight(QSize natural, int cellHeight)
{
    if (natural.isEmpty() || natural.height() <= cellHeight)
        return natural;
    // A 50x40 image in a cell 18 high gets the scale 0.45 and becomes 22x18, the width being cut
    // to a whole number. A negative height gives scale 0 and an empty size, which counts as no
    // image.
    const double scale = double(std::max(cellHeight, 0)) / natural.height();
    return QSize(int(natural.width() * scale), cellHeight);
}

// For a cell at x 10 that is 100 wide, a 16-wide image gives an image part of 19 from x 10 and a
// text part of 81 from x 29; without an image the text gets 97 from x 13. Either result pointer
// may be null, and the text width stops at 0 in a narrow cell.
void ZImageAndTextCell::divideFrame(const QRect &cell, QSize imageSize, QRect *imagePart, QRect *textPart)
{
    const int imageWidth = imageSize.isEmpty() ? 0 : imageSize.width() + imageGap;
    const int split = imageSize.isEmpty() ? imageGap : imageWidth;
    if (imagePart)
        *imagePart = imageSize.isEmpty() ? QRect() : QRect(cell.x(), cell.y(), imageWidth, cell.height());
    if (textPart)
        *textPart = QRect(cell.x() + split, cell.y(), std::max(cell.width() - split, 0), cell.height());
}

void ZImageAndTextCell::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class calls this virtual method when it paints and measures. Since the decoration
    // size is emptied here, image() has to be given the view's own option, not one prepared by
    // this method.
    option->features &= ~QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon();
    option->decorationSize = QSize();
}

QPixmap ZImageAndTextCell::image(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::DecorationRole);
    switch (value.typeId()) {
    case QMetaType::QPixmap:
        return value.value<QPixmap>();
    case QMetaType::QImage:
        return QPixmap::fromImage(value.value<QImage>());
    case QMetaType::QIcon: {
        const QIcon icon = value.value<QIcon>();
        // Of several sizes the one with the largest area is taken; callers scale it down to the
        // cell.
        const QList<QSize> sizes = icon.availableSizes();
        // A scalable icon has no size of its own: the view's icon size stands in.
        const QSize natural = sizes.isEmpty() ? option.decorationSize
                                              : *std::max_element(sizes.cbegin(), sizes.cend(), [](QSize a, QSize b) {
                                                    return a.width() * a.height() < b.width() * b.height();
                                                });
        // Made at the view's density: on a 2x screen the icon's own detail,
        // not a 1x image stretched.
        return natural.isEmpty() ? QPixmap() : icon.pixmap(natural, devicePixelRatio(option));
    }
    default:
        return QPixmap();
    }
}

qreal ZImageAndTextCell::devicePixelRatio(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->devicePixelRatioF() : qApp->devicePixelRatio();
}

void ZImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QPixmap pixmap = image(option, index);
    // Layout is done in device-independent units: a 32x32 pixmap with a pixel ratio of 2 counts as
    // 16x16.
    const QSize size = imageSizeForHeight(pixmap.deviceIndependentSize().toSize(), option.rect.height());
    QRect imagePart;
    QRect textPart;
    divideFrame(option.rect, size, &imagePart, &textPart);
    if (!imagePart.isEmpty()) {
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The cell's own background (its colour, the selection) behind the image.
        QStyleOptionViewItem background = option;
        // This call fills in the index's background and also its text and features, so the
        // rectangle, text and flags are adjusted after it.
        initStyleOption(&background, index);
        background.rect = imagePart;
        background.text.clear();
        background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

        // Cutting the gap off the left leaves a place as wide as the image. In a cell at the
        // origin, 19 high, a 16x16 image gets x 11 - 8 = 3 and y 9.5 - 8 = 1.5, rounded up to 2 to
        // stay on whole points.
        const QRectF place = QRectF(imagePart).adjusted(imageGap, 0, 0, 0);
        const QPointF origin(std::ceil(std::max(0.0, place.center().x() - size.width() / 2.0)),
                             std::ceil(std::max(0.0, place.center().y() - size.height() / 2.0)));
        // Saved and restored so that the smoothing hint does not carry over to the text and the
        // cells painted later.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(QRectF(origin, QSizeF(size)), pixmap, QRectF(pixmap.rect()));
        painter->restore();
    }
    QStyleOptionViewItem text = option;
    text.rect = textPart;
    QStyledItemDelegate::paint(painter, text, index);
}

QSize ZImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The text alone decides the height, so a large image does not make rows taller. Text of 80x18
    // with a 32x36 image, fitted to 16x18, gives 99x18.
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    const QSize size = imageSizeForHeight(image(option, index).deviceIndependentSize().toSize(), text.height());
    return QSize(text.width() + (size.isEmpty() ? 0 : size.width()) + imageGap, text.height());
}

void ZImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    const QSize size = imageSizeForHeight(image(option, index).deviceIndependentSize().toSize(), option.rect.height());
    QStyleOptionViewItem text = option;
    divideFrame(option.rect, size, nullptr, &text.rect);
    QStyledItemDelegate::updateEditorGeometry(editor, text, index);
}
