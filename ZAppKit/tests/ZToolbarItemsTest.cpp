/*
 * Checks that a toolbar item and the things that show it, its widget or button and its menu form,
 * stay in step. Validation runs when validate() is called: the item asks its target and hands the
 * answer on to all of them. The item with a button also passes on its label, target, action and
 * image, and takes its minimum and maximum size from the button.
 */
#include "ZAppKit/controls/ZToolbarItems.h"

#include <QLineEdit>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Gives a settable answer and counts the questions, so a test can tell an item that was refused
// from one that never asked.
class Validator : public QObject, public ZToolbarItemValidator {
public:
    bool answer = false;
    int asked = 0;
    bool validateToolbarItem(QAction *) override
    {
        ++asked;
        return answer;
    }
};

QIcon redImage()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(ZToolbarItemsTest, CustomItemLetsItsTargetDecide)
{
    Validator validator;
    ZCustomToolbarItem item(QStringLiteral("Search"));
    EXPECT_EQ(item.objectName(), QStringLiteral("Search"));
    item.setTarget(&validator);
    item.validate();
    EXPECT_EQ(validator.asked, 0) << "an item without a view keeps its own state";

    // The item takes ownership of its default widget, so the field is not deleted here.
    auto *view = new QLineEdit;
    item.setDefaultWidget(view);
    // The refusal comes first because widgets start out enabled; the second round then shows that
    // a yes enables them again.
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        validator.answer = answer;
        item.validate();
        EXPECT_EQ(item.isEnabled(), answer);
        EXPECT_EQ(view->isEnabled(), answer);
        EXPECT_EQ(item.menuFormRepresentation()->isEnabled(), answer);
    }
    // This target cannot validate. The item is disabled by hand first, so a validation that
    // wrongly fell back to "enabled" would be seen.
    QObject plainTarget;
    item.setTarget(&plainTarget);
    item.setEnabled(false);
    item.validate();
    EXPECT_FALSE(item.isEnabled());
}

TEST(ZToolbarItemsTest, DroppableItemCarriesItsButton)
{
    Validator validator;
    PWLFileDroppableToolbarItem item(QStringLiteral("Attach"));
    ZFileDroppableToolbarButton *button = item.button();
    EXPECT_EQ(item.defaultWidget(), button);
    EXPECT_EQ(button->toolbarItem(), &item);
    EXPECT_EQ(button->size(), QSize(32, 32));
    EXPECT_EQ(item.minSize(), QSize(32, 32));

    item.setLabel(QStringLiteral("Attach"));
    item.setItemTarget(&validator);
    item.setAction(zsel("attachFiles:"));
    item.setImage(redImage());
    EXPECT_EQ(item.menuFormRepresentation()->text(), QStringLiteral("Attach"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Attach")) << "an image-only button is named by its label";
    EXPECT_EQ(button->target(), &validator);
    EXPECT_EQ(button->action(), zsel("attachFiles:"));
    EXPECT_EQ(button->icon().availableSizes(), redImage().availableSizes());

    validator.answer = false;
    item.validate();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(item.menuFormRepresentation()->isEnabled());

    // Small scales the icon the button shows down to 24 pixels, while the original image keeps its
    // 32, so no detail is lost by changing sizes.
    button->setControlSize(ZFileDroppableToolbarButton::ControlSize::Small);
    EXPECT_EQ(item.minSize(), QSize(24, 24));
    EXPECT_EQ(item.maxSize(), QSize(24, 24));
    EXPECT_EQ(button->icon().availableSizes().value(0), QSize(24, 24));
    EXPECT_EQ(button->originalImage().availableSizes(), redImage().availableSizes());
    button->setControlSize(ZFileDroppableToolbarButton::ControlSize::Regular);
    EXPECT_EQ(item.minSize(), QSize(32, 32));
}

TEST(ZToolbarItemsTest, OddSizedButtonKeepsItsControlSize)
{
    ZFileDroppableToolbarButton button;
    // 40 by 30 matches neither the 32 nor the 24 pixel square, and a request for Small is then
    // ignored.
    button.resize(40, 30);
    button.setControlSize(ZFileDroppableToolbarButton::ControlSize::Small);
    EXPECT_EQ(button.controlSize(), ZFileDroppableToolbarButton::ControlSize::Regular);
}

} // namespace
