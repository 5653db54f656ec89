#include "ZAppKit/views/ZImageAndTextCell.h"
#include "ZViewTestSupport.h"

#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

TEST(ZImageAndTextCell, DividesTheCellBetweenImageAndText)
{
    EXPECT_EQ(ZImageAndTextCell::imageSizeForHeight(QSize(32, 32), 16), QSize(16, 16));
    EXPECT_EQ(ZImageAndTextCell::imageSizeForHeight(QSize(40, 20), 10), QSize(20, 10));
    EXPECT_EQ(ZImageAndTextCell::imageSizeForHeight(QSize(12, 12), 16), QSize(12, 12)) << "never enlarged";

    QRect image, text;
    ZImageAndTextCell::divideFrame(QRect(10, 5, 200, 16), QSize(16, 16), &image, &text);
    EXPECT_EQ(image, QRect(10, 5, 19, 16)) << "the image's width and 3 points";
    EXPECT_EQ(text, QRect(29, 5, 181, 16));
    ZImageAndTextCell::divideFrame(QRect(10, 5, 200, 16), QSize(), &image, &text);
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(text, QRect(13, 5, 197, 16)) << "without an image the text is indented by 3 points";
}

TEST(ZImageAndTextCell, DrawsTheImageScaledIntoTheRowBesideTheText)
{
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QIcon(red), QStringLiteral("Inbox")));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("Plain")));
    QTableView view;
    view.setModel(&model);
    ZImageAndTextCell cell;
    view.setItemDelegate(&cell);
    view.setShowGrid(false);
    zShowWithVisibleRows(&view, 2, 16);
    view.setColumnWidth(0, 200);
    view.selectionModel()->clearCurrentIndex();

    const QImage image = view.viewport()->grab().toImage();
    QRect drawn;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 60; ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red))
                drawn |= QRect(x, y, 1, 1);
    EXPECT_EQ(drawn, QRect(3, 0, 16, 16)) << "16 by 16, after the 3-point gap";

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 200, 16);
    QStyledItemDelegate plain;
    const QSize withImage = cell.sizeHint(option, model.index(0, 0));
    EXPECT_EQ(withImage.height(), plain.sizeHint(option, model.index(1, 0)).height())
        << "a tall image does not make the row taller";
    EXPECT_EQ(cell.sizeHint(option, model.index(1, 0)).width(), plain.sizeHint(option, model.index(1, 0)).width() + 3);

    QLineEdit editor(view.viewport());
    cell.updateEditorGeometry(&editor, option, model.index(0, 0));
    EXPECT_GE(editor.x(), 19) << "text is edited beside the image";
}
