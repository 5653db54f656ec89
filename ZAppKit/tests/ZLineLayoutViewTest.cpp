#include "ZAppKit/views/ZLineLayoutView.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZRange.h"
#include "TestSupport/ZTestExceptions.h"
#include "TestSupport/ZTestWait.h"

#include <QApplication>
#include <QStyleOption>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Colours : public QObject, public ZLineLayoutViewBackgroundColor {
public:
    QColor lineLayoutViewBackgroundColorForSubviewAtIndex(ZLineLayoutView *, qint64 index) override
    {
        return index == 1 ? QColor(Qt::blue) : QColor();
    }
};

// A line of three subviews 20, 30 and 40 points long, the view 100 across.
class ZLineLayoutViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.resize(100, 10);
        for (int length : {20, 30, 40}) {
            auto *view = new QWidget;
            view->resize(length, length);
            line.addSubview(view);
            views.append(view);
        }
        line.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    }
    QList<int> tops() const
    {
        QList<int> list;
        for (QWidget *view : line.subviews())
            list << view->y();
        return list;
    }
    // Gives the subviews widths of 20, 30 and 40 again, for a row.
    void acrossWidths()
    {
        line.resize(10, 50);
        for (int i = 0; i < 3; ++i)
            views.at(i)->resize(20 + 10 * i, 50);
        line.noteSubviewSizeChanged();
    }
    QColor gridColor() const
    {
        QStyleOption option;
        option.initFrom(&line);
        return QColor::fromRgba(QRgb(line.style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &line)));
    }

    ZLineLayoutView line;
    QList<QWidget *> views;
};

} // namespace

TEST_F(ZLineLayoutViewTest, StacksSubviewsWithGapsForTheGrid)
{
    EXPECT_EQ(line.size(), QSize(100, 90));
    EXPECT_EQ(tops(), (QList<int>{0, 20, 50}));
    EXPECT_EQ(views.at(1)->geometry(), QRect(0, 20, 100, 30)) << "each spans the width";
    line.setDrawsGrid(true);
    EXPECT_EQ(line.size(), QSize(100, 93));
    EXPECT_EQ(tops(), (QList<int>{0, 21, 52}));
    line.setBackgroundColor(Qt::white);
    const QImage image = line.grab().toImage();
    const QColor grid = gridColor();
    ASSERT_NE(grid, QColor(Qt::white));
    for (int y : {20, 51, 92})
        EXPECT_EQ(image.pixelColor(50, y), grid) << y;
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::white));

    EXPECT_EQ(line.indexOfSubviewAtPoint(QPoint(5, 51)), ZNotFound) << "a grid line is no subview";
    EXPECT_EQ(line.indexOfSubviewAtPoint(QPoint(5, 60)), 2);
    EXPECT_EQ(line.indexOfSubviewAtPoint(QPoint(5, 200)), ZNotFound);
    EXPECT_EQ(line.rectOfSubviewAtIndex(1), QRect(0, 21, 100, 30));
    EXPECT_EQ(zRaisedName([&] { line.rectOfSubviewAtIndex(3); }), NSRangeException);
}

TEST_F(ZLineLayoutViewTest, RemovingASubviewClosesTheGapAtOnce)
{
    delete views.takeAt(1);
    EXPECT_EQ(tops(), (QList<int>{0, 20}));
    EXPECT_EQ(line.height(), 60);
    views.at(1)->setParent(nullptr);
    std::unique_ptr<QWidget> taken(views.takeAt(1));
    EXPECT_EQ(line.height(), 20);
    delete views.takeAt(0);
    EXPECT_EQ(line.size(), QSize(100, 0)) << "the width stays";
}

TEST_F(ZLineLayoutViewTest, SubviewsGoWhereTheyAreAdded)
{
    auto *first = new QWidget;
    first->resize(10, 5);
    line.addSubview(first, ZLineLayoutView::Position::Below, views.at(0));
    auto *afterMiddle = new QWidget;
    afterMiddle->resize(10, 7);
    line.addSubview(afterMiddle, ZLineLayoutView::Position::Above, views.at(1));
    EXPECT_EQ(line.subviews(), (QList<QWidget *>{first, views.at(0), views.at(1), afterMiddle, views.at(2)}));
    EXPECT_EQ(tops(), (QList<int>{0, 5, 25, 55, 62}));
    EXPECT_TRUE(afterMiddle->isVisible());
    views.at(0)->raise();
    EXPECT_EQ(line.subviews().at(1), views.at(0)) << "raising does not reorder the line";

    auto *child = new QWidget(&line); // made with the view as parent
    child->resize(10, 8);
    EXPECT_TRUE(zWaitUntil([&] { return line.height() == 110; }));
    EXPECT_EQ(child->y(), 102);

    views.at(2)->resize(100, 4);
    line.noteSubviewSizeChanged();
    EXPECT_EQ(line.height(), 74);
}

TEST_F(ZLineLayoutViewTest, HorizontalLinesStackAcross)
{
    line.setVertical(false);
    EXPECT_EQ(line.width(), 300) << "the column made every subview as wide as the view";
    acrossWidths();
    EXPECT_EQ(line.size(), QSize(90, 50));
    EXPECT_EQ(views.at(2)->geometry(), QRect(50, 0, 40, 50));
}

TEST_F(ZLineLayoutViewTest, BackgroundsComeFromTheAlternationAndTheDelegate)
{
    const QList<QColor> alternating = {QApplication::palette().color(QPalette::Base),
                                       QApplication::palette().color(QPalette::AlternateBase)};
    ASSERT_NE(alternating.at(0), alternating.at(1));
    line.setBackgroundColor(Qt::red);
    line.setUsesAlternatingRowBackgroundColors(true);
    QImage image = line.grab().toImage();
    EXPECT_EQ(image.pixelColor(50, 10), alternating.at(0));
    EXPECT_EQ(image.pixelColor(50, 30), alternating.at(1));
    EXPECT_EQ(image.pixelColor(50, 70), alternating.at(0));

    Colours colours;
    line.setDelegate(&colours);
    image = line.grab().toImage();
    EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(50, 70), alternating.at(0)) << "no colour from the delegate falls back";

    line.setVertical(false);
    acrossWidths();
    image = line.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 25), QColor(Qt::red)) << "no alternation across";
    EXPECT_EQ(image.pixelColor(30, 25), QColor(Qt::blue)) << "the delegate's colour either way";
}

TEST_F(ZLineLayoutViewTest, EnclosingLineLayoutViewIsTheNearest)
{
    auto *inner = new ZLineLayoutView;
    line.addSubview(inner);
    auto *row = new QWidget;
    inner->addSubview(row);
    auto *label = new QWidget(row);
    EXPECT_EQ(zak::enclosingLineLayoutView(label), inner);
    EXPECT_EQ(zak::enclosingLineLayoutView(inner), &line);
    EXPECT_EQ(zak::enclosingLineLayoutView(&line), nullptr);
}
