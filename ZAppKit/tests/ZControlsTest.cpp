/*
 * Tests three small pieces of the user interface: a progress indicator that can be clicked, a
 * button that takes dropped files, and a lookup of label names and colours. Both controls send
 * their action, a selector such as "indicatorClicked:", to a target object. ActionTarget plays
 * that target and records what it saw, so the tests simulate input or call the drop methods
 * directly and then read the record. The action has to be set and answered by the target, or
 * clicks do nothing and drops are refused.
 */
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/controls/ZFileDroppableButton.h"
#include "ZAppKit/controls/ZLabelColors.h"

#include "TestSupport/ZLogCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The Q_OBJECT macro gives the slots the meta-object through which they can be reached by name.
// Because the class lives in a .cpp file, the .moc include at the end is needed to build it.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    int clicks = 0;
    QObject *lastSender = nullptr;
    QStringList seenFiles;
    QList<QUrl> seenURLs;
public Q_SLOTS:
    void indicatorClicked(QObject *sender)
    {
        ++clicks;
        lastSender = sender;
    }
    void addAttachments(QObject *sender)
    {
        // Copies the lists while the action runs, since the button empties them once the action is
        // over.
        auto *button = qobject_cast<ZFileDroppableButton *>(sender);
        seenFiles = button->filenames();
        seenURLs = button->URLs();
    }
};

// Starts do not add up: after two of them a single stop ends the animation, and a further stop
// changes nothing.
TEST(ZAKProgressIndicatorTest, AnimatingIsCountedOnce)
{
    ZAKProgressIndicator indicator;
    indicator.startAnimation();
    indicator.startAnimation();
    EXPECT_TRUE(indicator.isAnimating());
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimating());
    indicator.stopAnimation();
    EXPECT_FALSE(indicator.isAnimating());
}

TEST(ZAKProgressIndicatorTest, ClicksSendTheActionOnlyWhenReleasedInside)
{
    struct Case {
        const char *name;
        bool animating;
        bool displayedWhenStopped;
        bool hasAction;
        QPoint release;
        int clicks;
    };
    // The indicator is 100 by 16, so a release at (10, 5) is inside and one at (500, 5) outside.
    // An indicator that is stopped and not displayed then takes no clicks, but animating makes it
    // clickable again.
    const Case cases[] = {
        {"inside", false, true, true, QPoint(10, 5), 1},
        {"released outside", false, true, true, QPoint(500, 5), 0},
        {"hidden when stopped", false, false, true, QPoint(10, 5), 0},
        {"hidden when stopped but animating", true, false, true, QPoint(10, 5), 1},
        {"no action", false, true, false, QPoint(10, 5), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionTarget target;
        ZAKProgressIndicator indicator;
        indicator.resize(100, 16);
        indicator.setTarget(&target);
        if (c.hasAction)
            indicator.setAction(zsel("indicatorClicked:"));
        indicator.setDisplayedWhenStopped(c.displayedWhenStopped);
        if (c.animating)
            indicator.startAnimation();
        QTest::mousePress(&indicator, Qt::LeftButton, {}, QPoint(10, 5));
        // Moving within the indicator while the button is held must not cancel the click.
        QTest::mouseMove(&indicator, QPoint(40, 8));
        QTest::mouseRelease(&indicator, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(target.clicks, c.clicks);
        // Without a click the sender stays null, so it is compared only in the cases that expect
        // one.
        if (c.clicks) {
            EXPECT_EQ(target.lastSender, &indicator);
        }
    }
}

TEST(ZAKProgressIndicatorTest, SpaceAndReturnClickItWhileItCanBeClicked)
{
    ActionTarget target;
    QWidget window;
    auto *before = new QWidget(&window);
    // A plain QWidget takes no focus by default and could not be the starting point for Tab.
    before->setFocusPolicy(Qt::StrongFocus);
    auto *indicator = new ZAKProgressIndicator(&window);
    indicator->setGeometry(0, 20, 100, 16);
    indicator->setTarget(&target);
    // Makes the indicator clickable only while it animates, which the steps below switch on and
    // off.
    indicator->setDisplayedWhenStopped(false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    indicator->setAction(zsel("indicatorClicked:"));
    // Sent to the window and not to a widget, so the key goes to whatever holds the focus, as real
    // typing does.
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_FALSE(indicator->hasFocus()) << "not reached while it draws nothing";
    indicator->startAnimation();
    // The first Tab may have moved the focus, so it is put back to give the second one the same
    // start.
    before->setFocus();
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(indicator->hasFocus()) << "Tab reaches it while it can be clicked";
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(window.windowHandle(), key);
    // One click each for Space, Return and Enter.
    EXPECT_EQ(target.clicks, 3);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(target.clicks, 3) << "a key with a modifier is not a click";
    indicator->stopAnimation();
    // Sent straight to the indicator, so the result does not depend on where the focus is after
    // the stop.
    QTest::keyClick(indicator, Qt::Key_Space);
    EXPECT_EQ(target.clicks, 3) << "stopped and not displayed: nothing to click";

    indicator->startAnimation();
    before->setFocus();
    QTest::mouseClick(indicator, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(target.clicks, 4);
    EXPECT_TRUE(before->hasFocus()) << "a click leaves the focus where it was";
}

class ZFileDroppableButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = makeFile(QStringLiteral("notes.txt"));
        // Differs from notes.txt only in case, for the rule that extensions are compared exactly.
        // This needs a file system that tells the two names apart.
        upperFile = makeFile(QStringLiteral("NOTES.TXT"));
        folder = dir.filePath(QStringLiteral("folder"));
        QDir().mkpath(folder);
        package = dir.filePath(QStringLiteral("Tool.app"));
        QDir().mkpath(package);
        // The file stays empty: its presence inside the .app folder is enough for the tests that
        // need a package.
        QFile plist(package + QStringLiteral("/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        button.setTarget(&target);
        button.setAction(zsel("addAttachments:"));
    }
    // Opening for writing creates an empty file; the full path is returned for use in drops.
    QString makeFile(const QString &name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    QTemporaryDir dir;
    QString file, upperFile, folder, package;
    ActionTarget target;
    // Declared after the target it points to, so it is destroyed before it.
    ZFileDroppableButton button;
};

TEST_F(ZFileDroppableButtonTest, AcceptsDropsByItsRules)
{
    struct Case {
        const char *name;
        QStringList paths;
        // Runs after the target and action are set, so a case can replace either of them.
        std::function<void(ZFileDroppableButton &)> configure;
        bool accepted;
    };
    const QString missing = dir.filePath(QStringLiteral("gone.txt"));
    // The cases start from the defaults: one item at a time, files accepted, folders not, and a
    // package counted as a file. Treating packages as directories therefore refuses Tool.app,
    // because directories are still not allowed. "TXT" does not match the listed "txt", and an
    // empty list of paths is refused.
    const Case cases[] = {
        {"one file", {file}, [](ZFileDroppableButton &) {}, true},
        {"two files, single drops", {file, upperFile}, [](ZFileDroppableButton &) {}, false},
        {"two files, multiple drops", {file, upperFile},
         [](ZFileDroppableButton &b) { b.setAllowsMultipleDrops(true); }, true},
        {"folder by default", {folder}, [](ZFileDroppableButton &) {}, false},
        {"folder allowed", {folder}, [](ZFileDroppableButton &b) { b.setCanDropDirectories(true); }, true},
        {"package as file", {package}, [](ZFileDroppableButton &) {}, true},
        {"package as folder", {package},
         [](ZFileDroppableButton &b) { b.setTreatsFilePackagesAsDirectories(true); }, false},
        {"files refused", {file}, [](ZFileDroppableButton &b) { b.setCanDropFiles(false); }, false},
        {"extension listed", {file},
         [](ZFileDroppableButton &b) { b.setAllowedFileTypes(QStringList{QStringLiteral("txt")}); }, true},
        {"extension compared exactly", {upperFile},
         [](ZFileDroppableButton &b) { b.setAllowedFileTypes(QStringList{QStringLiteral("txt")}); }, false},
        {"no operation", {file}, [](ZFileDroppableButton &b) { b.setDragOperation({}); }, false},
        {"disabled", {file}, [](ZFileDroppableButton &b) { b.setEnabled(false); }, false},
        {"nobody answers the action", {file},
         [](ZFileDroppableButton &b) { b.setAction(zsel("noSuchAction:")); }, false},
        {"no target, nothing in the chain", {file},
         [](ZFileDroppableButton &b) { b.setTarget(nullptr); }, false},
        {"nothing dragged", {}, [](ZFileDroppableButton &) {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each case, so that settings do not carry over to the next.
        ZFileDroppableButton b;
        b.setTarget(&target);
        b.setAction(zsel("addAttachments:"));
        c.configure(b);
        EXPECT_EQ(b.dropActionForPaths(c.paths), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
    }
}

TEST_F(ZFileDroppableButtonTest, UnreadableItemIsRefusedWithALogLine)
{
    ZLogCapture log;
    // The name is never created in the temporary folder, so the item cannot be read.
    EXPECT_EQ(button.dropActionForPaths({dir.filePath(QStringLiteral("gone.txt"))}),
              Qt::IgnoreAction);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "-[ZFileDroppableButton(NSDraggingDestination) draggingEntered:]: ")));
}

TEST_F(ZFileDroppableButtonTest, FilenamesLiveOnlyDuringTheAction)
{
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(file, link));
    button.setAllowsMultipleDrops(true);
    button.performDropOfPaths({link, upperFile});
    // The link is replaced by the real path of notes.txt, while the second path is an ordinary
    // file and arrives as it was given. The order of the drop is kept.
    EXPECT_EQ(target.seenFiles, (QStringList{QFileInfo(file).canonicalFilePath(), upperFile}));
    ASSERT_EQ(target.seenURLs.size(), 2);
    EXPECT_EQ(target.seenURLs[1], QUrl::fromLocalFile(upperFile));
    EXPECT_TRUE(button.filenames().isEmpty());
    EXPECT_TRUE(button.URLs().isEmpty());

    // With resolving off, the path of the link itself is handed on.
    button.setResolvesAliases(false);
    button.performDropOfPaths({link});
    EXPECT_EQ(target.seenFiles, QStringList{link});
}

TEST(PWLGetLabelTest, AnswersTheTableAndStoresNothingOutsideIt)
{
    QColor colour;
    QString name;
    EXPECT_TRUE(PWLGetLabel(6, &colour, &name));
    EXPECT_EQ(name, QStringLiteral("Red"));
    // 0xfc615d stands for red 252, green 97 and blue 93.
    EXPECT_EQ(colour, QColor::fromRgb(0xfc615d));
    // A null colour pointer is allowed when just the name is wanted.
    EXPECT_TRUE(PWLGetLabel(2, nullptr, &name));
    EXPECT_EQ(name, QStringLiteral("Green"));
    for (qint16 label : {qint16(-1), qint16(8)}) {
        SCOPED_TRACE(label);
        // Set anew for each label, so that a write during one refused call cannot hide behind the
        // other.
        QString untouched = QStringLiteral("kept");
        EXPECT_FALSE(PWLGetLabel(label, &colour, &untouched));
        EXPECT_EQ(untouched, QStringLiteral("kept"));
    }
}

} // namespace

#include "ZControlsTest.moc"
