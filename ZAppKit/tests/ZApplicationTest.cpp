/*
 * Drives the shared ZApplication with simulated clicks and key presses and checks what happens
 * around the dispatch of an event. A delegate hears of an event before and after it when the
 * event's type is in the registered mask, and an exception that leaves a handler ends up as an
 * alert text. The fixture replaces the alert's presenter with one that only stores message and
 * button, so nothing blocks. The application object outlives the tests, so delegate, mask and
 * presenter are reset after each of them. The last test covers keys that reach a window's
 * delegate.
 */
#include "ZAppKit/application/ZApplication.h"

#include "Platform/core/ZException.h"
#include "ZAppKit/application/ZApplicationDelegate.h"
#include "ZAppKit/application/ZEventTypes.h"
#include "ZAppKit/application/ZWindow.h"
#include "TestSupport/ZTestWait.h"

#include <QKeyEvent>
#include <optional>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Qt Widgets is built without exception support: the frames an exception
// crosses on its way to the application object do not free what they hold
// (a copied mouse event, a guarded pointer's count). Those bytes are Qt's,
// not ours, so the leak check ignores what this fixture's widgets allocate.
struct IgnoreQtUnwindingLeaks {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabler;
#endif
};

// Implements only the did-process hook.
class DidOnly : public QObject, public ZApplicationDidProcessEvent {
public:
    void applicationDidProcessEvent(ZApplication *, QEvent *event) override
    {
        types << zak::eventType(event);
        // Runs after the type has been noted, so an event whose callback clears the mask is still
        // in the list.
        if (onDid)
            onDid();
    }
    QList<int> types;
    std::function<void()> onDid;
};

// Implements all three hooks.
class AllHooks : public QObject,
                 public ZApplicationWillProcessEvent,
                 public ZApplicationDidProcessEvent,
                 public ZApplicationShouldHandleRuntimeException {
public:
    void applicationWillProcessEvent(ZApplication *, QEvent *event) override
    {
        log << QStringLiteral("will %1").arg(zak::eventType(event));
        // Logged before throwing, so the log shows that the hook was reached even when it fails.
        if (throwInWill)
            throw ZException(NSGenericException, QStringLiteral("from the will hook"));
    }
    void applicationDidProcessEvent(ZApplication *, QEvent *event) override
    {
        log << QStringLiteral("did %1").arg(zak::eventType(event));
    }
    bool applicationShouldHandleRuntimeException(ZApplication *, const ZException &e) override
    {
        log << QStringLiteral("should %1").arg(e.reason());
        // The answer decides whether the exception is shown as an alert; it is logged either way.
        return showAlerts;
    }
    QStringList log;
    bool throwInWill = false;
    bool showAlerts = true;
};

// A button whose click handler throws, and which counts the clicks it saw.
class ThrowingButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    int presses = 0;
    bool throwOnPress = true;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Counted before the throw, so the count tells whether the press was delivered, whatever
        // the handler does next.
        ++presses;
        if (throwOnPress)
            throw ZException(NSInvalidArgumentException, QStringLiteral("the <b>widget</b> broke"));
        QPushButton::mousePressEvent(event);
    }
};

class ZApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ignoreLeaks.emplace();
        app = ZApplication::sharedApplication();
        ASSERT_NE(app, nullptr);
        // The presenter captures this fixture, which the application object outlives. TearDown has
        // to remove it.
        app->setRuntimeExceptionPresenter([this](const QString &message, const QString &button) {
            alerts << message;
            buttons << button;
        });
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        button = new ThrowingButton(QStringLiteral("Press"), content);
        layout->addWidget(button);
        window.setCentralWidget(content);
        window.resize(200, 100);
        window.show();
        // The clicks are aimed at the native window, which must be on screen before it can receive
        // them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        app->setDelegate(nullptr);
        app->registerNoticeEventMatchingMask(0);
        app->setRuntimeExceptionPresenter(nullptr);
    }
    void click()
    {
        // Sent to the window and not to the button, so the event takes the normal route through
        // the application object, where hooks and exception handling sit. The button's centre
        // therefore has to be given in window coordinates.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&window, button->rect().center()));
    }
    void pressKey() { QTest::keyClick(window.windowHandle(), Qt::Key_A); }

    // The first member, so it is destroyed last: the leak check stays off until the window and its
    // widgets are gone.
    std::optional<IgnoreQtUnwindingLeaks> ignoreLeaks;
    ZApplication *app = nullptr;
    ZWindow window;
    ThrowingButton *button = nullptr;
    QStringList alerts;
    QStringList buttons;
};

} // namespace

TEST_F(ZApplicationTest, DidProcessHookSeesEachNoticedClickOnce)
{
    DidOnly delegate;
    app->setDelegate(&delegate);
    app->registerNoticeEventMatchingMask(ZEventMaskFromType(ZLeftMouseDown));
    button->throwOnPress = false;
    click();
    EXPECT_EQ(button->presses, 1);
    // A click is a press and a release. Just the press is in the mask, so one entry is expected.
    EXPECT_EQ(delegate.types, QList<int>{ZLeftMouseDown}) << "one call for one click";
    pressKey();
    EXPECT_EQ(delegate.types, QList<int>{ZLeftMouseDown}) << "a key press is not in the mask";

    // A hook that changes the mask takes effect at once.
    delegate.onDid = [this] { app->registerNoticeEventMatchingMask(0); };
    // The first click adds the second entry, and its callback then clears the mask. The second
    // click adds nothing, which leaves two entries in all.
    click();
    click();
    EXPECT_EQ(delegate.types, (QList<int>{ZLeftMouseDown, ZLeftMouseDown}));
}

TEST_F(ZApplicationTest, WillAndDidSurroundTheDispatch)
{
    AllHooks delegate;
    app->setDelegate(&delegate);
    app->registerNoticeEventMatchingMask(ZEventMaskFromType(ZKeyDown) |
                                         ZEventMaskFromType(ZKeyUp));
    pressKey();
    // A key click is a press (10) and a release (11). The order shows that the did hook of one
    // event runs before the will hook of the next.
    EXPECT_EQ(delegate.log, (QStringList{"will 10", "did 10", "will 11", "did 11"}));

    app->setDelegate(nullptr);
    delegate.log.clear();
    pressKey();
    EXPECT_TRUE(delegate.log.isEmpty()) << "no delegate, no hooks";
}

TEST_F(ZApplicationTest, ExceptionsFromHandlersBecomeAlertsAndTheLoopGoesOn)
{
    click();
    ASSERT_EQ(alerts.size(), 1);
    // The reason is put into the sentence as it stands, markup included, and followed by a full
    // stop.
    EXPECT_EQ(alerts.first(), QStringLiteral("An unexpected error occurred: the <b>widget</b> broke."));
    EXPECT_EQ(buttons.first(), QStringLiteral("OK"));

    // The loop goes on: timers still fire and the next event is handled.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QTest::qWait(20);
    EXPECT_TRUE(fired);
    button->throwOnPress = false;
    click();
    EXPECT_EQ(button->presses, 2);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(ZApplicationTest, ExceptionsOnOtherThreadsAreShownOnTheMainThread)
{
    struct Thrower : QObject {
        void customEvent(QEvent *) override
        {
            throw ZException(NSGenericException, QStringLiteral("off the main thread"));
        }
    };
    QThread thread;
    Thrower thrower;
    // Events are handled in the thread an object lives in, so after the move customEvent() runs,
    // and throws, in the worker thread.
    thrower.moveToThread(&thread);
    thread.start();
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // The alert crosses threads and arrives some time later, so the test waits for it before
    // comparing.
    EXPECT_TRUE(zWaitUntil([this] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{"An unexpected error occurred: off the main thread."});
    thread.quit();
    // The thread must have finished before the locals go: destroying a running QThread aborts the
    // program.
    thread.wait();
}

TEST_F(ZApplicationTest, DelegateDecidesAboutAlertsAndWillHookExceptionsStopTheDispatch)
{
    AllHooks delegate;
    app->setDelegate(&delegate);
    app->registerNoticeEventMatchingMask(ZEventMaskFromType(ZLeftMouseDown));
    delegate.showAlerts = false;
    click();
    EXPECT_TRUE(alerts.isEmpty()) << "the delegate declined";
    // The delegate was asked, with the exception's reason, and its refusal is what kept the alert
    // away.
    EXPECT_TRUE(delegate.log.contains(QStringLiteral("should the <b>widget</b> broke")));

    delegate.showAlerts = true;
    delegate.throwInWill = true;
    delegate.log.clear();
    // The first click already raised the count to 1, so the check compares with this value and not
    // with 0.
    const int presses = button->presses;
    click();
    EXPECT_EQ(button->presses, presses) << "the event was not dispatched";
    EXPECT_EQ(alerts, QStringList{"An unexpected error occurred: from the will hook."});
    // When the will hook throws, the did hook is skipped along with the dispatch.
    EXPECT_FALSE(delegate.log.contains(QStringLiteral("did 1")));
}

TEST_F(ZApplicationTest, WindowOffersUnhandledKeysToItsDelegate)
{
    struct Delegate : QObject, ZWindowHandleKeyDownEvent {
        bool windowHandleKeyDownEvent(ZWindow *, QKeyEvent *event) override
        {
            keys << event->key();
            return consume;
        }
        QList<int> keys;
        bool consume = true;
    } delegate;
    window.setDelegate(&delegate);
    // Otherwise the button could hold the focus and be offered the key first; this way it goes to
    // the window unhandled.
    button->setFocusPolicy(Qt::NoFocus);
    QTest::keyClick(window.windowHandle(), Qt::Key_B);
    // One entry for a press and a release: the release is not reported here.
    EXPECT_EQ(delegate.keys, QList<int>{Qt::Key_B});
    window.setDelegate(nullptr);
    QTest::keyClick(window.windowHandle(), Qt::Key_C);
    EXPECT_EQ(delegate.keys, QList<int>{Qt::Key_B});
}
