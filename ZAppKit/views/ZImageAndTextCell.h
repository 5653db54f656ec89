#pragma once
// ZImageAndTextCell: the cell of a list that shows an image at its left and
// the text after it (the folder and account icons of the folder tree, the
// record icons of the address picker). The image is the model's decoration
// of the index (a QIcon, QPixmap or QImage). An image taller than the cell is
// scaled down to the cell's height in proportion; it takes its width plus 3
// points at the cell's left, centred after a 3-point gap, and the text is
// drawn, sized and edited in the rest as Qt's own delegate does it. Without
// an image the text starts 3 points in. An icon is drawn from a pixmap made at
// the view's device pixel ratio. Main thread only.

#include <QStyledItemDelegate>

class ZImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int imageGap = 3;

    explicit ZImageAndTextCell(QObject *parent = nullptr);

    // An image of the natural size in a cell of the height: the same size,
    // or scaled down in proportion when it is taller.
    static QSize imageSizeForHeight(QSize natural, int cellHeight);
    // The image part (empty for an empty image size) and the text part of a cell.
    static void divideFrame(const QRect &cell, QSize imageSize, QRect *imagePart, QRect *textPart);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    // Leaves the decoration out: the text part is drawn without it.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // The image of the index at its natural size; null without one.
    QPixmap image(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static qreal devicePixelRatio(const QStyleOptionViewItem &option);
};
