/*
 * Checks how a split view stores the frames of its panes in the defaults and takes them back. A
 * fixture builds three panes of a known total size; most restoring tests put frame texts in the
 * defaults, restore by name and compare the panes. Setting a new autosave name restores at once
 * and has later resizes stored, after a delay or when the view is destroyed. Unusable values must
 * leave the panes as they were. Reading a single frame text and finding an enclosing split view
 * are checked on their own.
 */
#include "ZAppKit/views/ZSplitView.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZViewTestSupport.h"

#include <QLabel>

namespace {

QStringList frameTexts(std::initializer_list<QRect> frames)
{
    QStringList texts;
    for (const QRect &frame : frames)
        texts << ZSplitView::stringFromFrame(frame);
    return texts;
}

} // namespace

// Builds the split view inside each test that needs one, because some have to write the defaults
// first and one relies on destroying the view.
class ZSplitViewTest : public ZViewTest {
protected:
    // Three panes side by side (the platform's vertical split view), one
    // point between them, 500 high.
    std::unique_ptr<ZSplitView> makeSplit(Qt::Orientation orientation = Qt::Horizontal)
    {
        auto split = std::make_unique<ZSplitView>(orientation);
        split->setHandleWidth(1);
        for (int i = 0; i < 3; ++i) {
            auto *pane = new QLabel(split.get());
            // An explicit minimum replaces the label's own size hint as the lower limit, so panes
            // can get as narrow as 10. A minimum of 0 would count as unset.
            pane->setMinimumSize(1, 1);
            split->addWidget(pane);
        }
        // Two handles of 1 leave 900 of the 902 for the panes.
        split->resize(orientation == Qt::Horizontal ? QSize(902, 500) : QSize(500, 902));
        split->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(split.get()));
        return split;
    }
    QList<QRect> paneFrames(const ZSplitView &split)
    {
        QList<QRect> frames;
        for (int i = 0; i < split.count(); ++i)
            frames << split.widget(i)->geometry();
        return frames;
    }
    // Spelled out instead of taken from keyWithName, so a change to the stored key makes these
    // tests fail.
    const QString key = QStringLiteral("ZSplitView Position VerticalSplitView");
};

TEST_F(ZSplitViewTest, RestoresStoredWidths)
{
    defaults().setObject(frameTexts({{0, 0, 200, 500}, {201, 0, 300, 500}, {502, 0, 400, 500}}), key);
    auto split = makeSplit();
    split->setPositionAutosaveName(QStringLiteral("VerticalSplitView"));
    EXPECT_EQ(paneFrames(*split),
              (QList<QRect>{{0, 0, 200, 500}, {201, 0, 300, 500}, {502, 0, 400, 500}}));
}

TEST_F(ZSplitViewTest, FramesThatDoNotFitTheOrientationAreIgnored)
{
    struct Case {
        const char *name;
        Qt::Orientation orientation;
        QStringList stored;
    };
    // Frames for panes side by side have to share y and height. In "neither" the second frame has
    // y 3 and height 400; in "mixed" two frames fit and the third lies below the second.
    const Case cases[] = {
        {"a single frame", Qt::Horizontal, frameTexts({{0, 0, 100, 500}})},
        {"one above the other, into panes side by side", Qt::Horizontal,
         frameTexts({{0, 0, 902, 100}, {0, 101, 902, 300}, {0, 402, 902, 100}})},
        {"side by side, into panes one above the other", Qt::Vertical,
         frameTexts({{0, 0, 100, 902}, {101, 0, 300, 902}, {402, 0, 100, 902}})},
        {"neither", Qt::Horizontal, frameTexts({{0, 0, 100, 500}, {101, 3, 300, 400}})},
        {"mixed", Qt::Horizontal, frameTexts({{0, 0, 100, 500}, {101, 0, 300, 500}, {101, 501, 300, 5}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(c.stored, key);
        auto split = makeSplit(c.orientation);
        const QList<QRect> before = paneFrames(*split);
        split->setPositionUsingName(QStringLiteral("VerticalSplitView"));
        EXPECT_EQ(paneFrames(*split), before);
    }
}

TEST_F(ZSplitViewTest, GarbledValuesAreIgnored)
{
    // Wrong in turn: a string instead of a list, a number as an entry, a missing height, a
    // negative width, a width far too large for an int and one that is not a number. One bad entry
    // spoils the list, even beside a readable frame.
    const QVariant cases[] = {
        QStringLiteral("{{0, 0}, {200, 500}}"),
        QVariantList{QStringLiteral("{{0, 0}, {200, 500}}"), 7},
        QVariantList{QStringLiteral("{{0, 0}, {200, 500}}"), QStringLiteral("{{201, 0}, {300}}")},
        QVariantList{QStringLiteral("{{0, 0}, {-200, 500}}"), QStringLiteral("{{201, 0}, {300, 500}}")},
        QVariantList{QStringLiteral("{{0, 0}, {1e300, 500}}"), QStringLiteral("{{201, 0}, {300, 500}}")},
        QVariantList{QStringLiteral("{{0, 0}, {nan, 500}}"), QStringLiteral("{{201, 0}, {300, 500}}")},
    };
    for (const QVariant &stored : cases) {
        SCOPED_TRACE(stored.toStringList().join(QLatin1Char('|')).toStdString());
        defaults().setObject(stored, key);
        auto split = makeSplit();
        const QList<QRect> before = paneFrames(*split);
        ZLogCapture log;
        split->setPositionUsingName(QStringLiteral("VerticalSplitView"));
        EXPECT_EQ(paneFrames(*split), before);
        EXPECT_TRUE(log.contains(QStringLiteral("ignoring the unreadable position")));
    }
}

TEST_F(ZSplitViewTest, FewerFramesThanPanesLeaveTheRestAtTheirSizes)
{
    defaults().setObject(frameTexts({{0, 0, 100, 500}, {101, 0, 500, 500}}), key);
    auto split = makeSplit();
    // Three times 300 plus two handles is the full 902, so the sizes apply unscaled. After
    // restoring, 100 + 500 + 300 is 900 again and the third pane can keep its size.
    split->setSizes({300, 300, 300});
    split->setPositionUsingName(QStringLiteral("VerticalSplitView"));
    EXPECT_EQ(split->sizes(), (QList<int>{100, 500, 300}));
}

TEST_F(ZSplitViewTest, AutosaveNameRestoresOnlyWhenItChanges)
{
    auto split = makeSplit();
    split->setPositionAutosaveName(QStringLiteral("VerticalSplitView"));
    split->setSizes({100, 100, 700});
    // Sizes set by setSizes are not stored by themselves, so they are saved explicitly.
    split->savePositionUsingName(QStringLiteral("VerticalSplitView"));
    EXPECT_EQ(defaults().objectForKey(key).toStringList(),
              frameTexts({{0, 0, 100, 500}, {101, 0, 100, 500}, {202, 0, 700, 500}}));

    split->setSizes({300, 300, 300});
    split->setPositionAutosaveName(QStringLiteral("VerticalSplitView"));
    EXPECT_EQ(split->sizes(), (QList<int>{300, 300, 300})) << "the same name does not restore";
    defaults().setObject(frameTexts({{0, 0, 50, 500}, {51, 0, 50, 500}, {102, 0, 800, 500}}),
                         ZSplitView::keyWithName(QStringLiteral("Other")));
    split->setPositionAutosaveName(QStringLiteral("Other"));
    EXPECT_EQ(split->sizes(), (QList<int>{50, 50, 800}));
    EXPECT_EQ(defaults().objectForKey(key).toStringList(),
              frameTexts({{0, 0, 100, 500}, {101, 0, 100, 500}, {202, 0, 700, 500}}))
        << "sizes set by the program are not a resize";

    split->setPositionAutosaveName(QString());
    split->resize(1002, 500);
    // That nothing is stored can be shown just by waiting, here for twice the write delay, so that
    // a pending write would have landed.
    zSpinFor(2 * ZPendingDefault::writeDelayMs);
    EXPECT_EQ(defaults().objectForKey(ZSplitView::keyWithName(QStringLiteral("Other"))).toStringList(),
              frameTexts({{0, 0, 50, 500}, {51, 0, 50, 500}, {102, 0, 800, 500}}))
        << "without a name nothing is stored";
}

TEST_F(ZSplitViewTest, ResizesAreStoredUnderTheName)
{
    {
        auto split = makeSplit();
        split->setPositionAutosaveName(QStringLiteral("VerticalSplitView"));
        split->setSizes({200, 300, 400});
        split->resize(1002, 500);
        // The write is delayed, and three entries show that it has landed. The widths are left
        // unchecked here because the splitter shares out the extra 100 itself.
        EXPECT_TRUE(zWaitUntil([&] { return defaults().objectForKey(key).toStringList().size() == 3; }));
        // The sum of 1000 fits 1002 less two handles, so the widths stay exact and the next resize
        // changes just the height. The block then ends without waiting, which leaves the pending
        // write to the view's destruction.
        split->setSizes({10, 10, 980});
        split->resize(1002, 400); // stored when the split view goes
    }
    EXPECT_EQ(defaults().objectForKey(key).toStringList(),
              frameTexts({{0, 0, 10, 400}, {11, 0, 10, 400}, {22, 0, 980, 400}}));
}

TEST_F(ZSplitViewTest, OldValueUnderTheBareNameMoves)
{
    const QStringList stored = frameTexts({{0, 0, 200, 500}, {201, 0, 300, 500}, {502, 0, 400, 500}});
    defaults().setObject(stored, QStringLiteral("VerticalSplitView"));
    defaults().setObject(QStringList{"not", "frames"}, QStringLiteral("HorizontalSplitView"));
    auto split = makeSplit();
    // The old value is applied, written under the prefixed key and removed from the bare name.
    split->setPositionUsingName(QStringLiteral("VerticalSplitView"));
    EXPECT_EQ(split->sizes(), (QList<int>{200, 300, 400}));
    EXPECT_EQ(defaults().objectForKey(key).toStringList(), stored);
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("VerticalSplitView")).isValid());
    split->setPositionUsingName(QStringLiteral("HorizontalSplitView"));
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("HorizontalSplitView")).isValid())
        << "a value that is not frames is some other setting: it stays";
}

TEST_F(ZSplitViewTest, FrameTextsReadBack)
{
    struct Case {
        const char *text;
        std::optional<QRectF> frame;
    };
    // Spaces around the text and after commas are optional, and exponents are read, so 3e2 is 300.
    // A missing brace, trailing text, an empty number and values that are not finite are refused;
    // 1e999 overflows a double.
    const Case cases[] = {
        {"{{0, 0}, {200, 500}}", QRectF(0, 0, 200, 500)},
        {" {{1.5,-2},{3e2, 0.25}} ", QRectF(1.5, -2, 300, 0.25)},
        {"{{0, 0}, {200, 500}", std::nullopt},
        {"{{0, 0}, {200, 500}} x", std::nullopt},
        {"{0, 0, 200, 500}", std::nullopt},
        {"{{0, 0}, {inf, 500}}", std::nullopt},
        {"{{0, 0}, {1e999, 500}}", std::nullopt},
        {"{{, 0}, {1, 500}}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZSplitView::frameFromString(QString::fromLatin1(c.text)), c.frame);
    }
    EXPECT_EQ(ZSplitView::stringFromFrame(QRectF(1, 2.5, 300, 4)), QStringLiteral("{{1, 2.5}, {300, 4}}"));
    // Without a name there is no key at all, not a bare prefix.
    EXPECT_TRUE(ZSplitView::keyWithName(QString()).isNull());
}

TEST_F(ZSplitViewTest, EnclosingSplitViewIsTheNearestOfAnyKind)
{
    ZSplitView outer;
    auto *inner = new QSplitter(&outer);
    outer.addWidget(inner);
    auto *pane = new QLabel(inner);
    inner->addWidget(pane);
    // Lies inside a pane without being one, so the search has to climb more than one parent.
    auto *deep = new QLabel(pane);
    EXPECT_EQ(zak::enclosingSplitView(pane), inner);
    EXPECT_EQ(zak::enclosingSplitView(deep), inner);
    // The search starts at the parent, so a split view does not find itself.
    EXPECT_EQ(zak::enclosingSplitView(inner), &outer);
    EXPECT_EQ(zak::enclosingSplitView(&outer), nullptr);
    EXPECT_EQ(zak::enclosingSplitView(nullptr), nullptr);
}
