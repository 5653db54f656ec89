// The main windows, opened files and print settings: the order of the
// windows and the one that saves its positions, passed on when it closes;
// reopening (the windows come forward, or a main window opens); the current
// mail account; files opened together making one new message; a second
// start reaching the running program over its socket; the print margins;
// the tray's menu and click.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZInstanceChannel.h"
#include "Ostrel/app/ZMainWindows.h"
#include "Ostrel/app/ZOpenedFiles.h"
#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace {

// Widget and handle in one object, so a test can compare its pointer with what ZMainWindows
// returns. The autosave duty and the account are plain fields that a test reads or sets directly,
// with no account tree behind them.
class ZTestMainWindow : public QWidget, public ZMainWindowHandle {
public:
    QWidget *window() override { return this; }
    bool positionAutosave() const override { return autosaves; }
    void setPositionAutosave(bool on) override { autosaves = on; }
    std::shared_ptr<ZMailAccount> account() const override { return shown; }

    bool autosaves = false;
    std::shared_ptr<ZMailAccount> shown;
};

// Each window a test opens is recorded in made and deleted in TearDown. The ZMainWindows of a test
// is a local of its body, so it is already gone by then, and windows still open outlive their
// list.
class ZMainWindowsTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the windows are deleted while its state
        // still stands.
        ZAccountsTest::SetUp();
        // Closing the test's last window must not end the loop they serve.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        // QPointer turns null when its widget is deleted, so a window the test deleted itself is
        // simply a delete of null here. as_const keeps the loop from detaching the list.
        for (const QPointer<QWidget> &window : std::as_const(made))
            delete window.data();
        // The setting belongs to the whole application, not to the fixture, so it is put back for
        // the tests that follow.
        QApplication::setQuitOnLastWindowClosed(true);
        ZAccountsTest::TearDown();
    }

    ZMainWindows makeList()
    {
        // The factory captures the fixture, so the list may open windows only while the test runs.
        return ZMainWindows([this] {
            auto *window = new ZTestMainWindow;
            made.append(window);
            return window;
        });
    }
    ZTestMainWindow *open(ZMainWindows &windows)
    {
        // The downcast holds only for lists from makeList, whose factory makes nothing but
        // ZTestMainWindow. With another factory, use the handle as it comes. It must stay a
        // static_cast: the handle is the second base, so the pointer has to be adjusted.
        return static_cast<ZTestMainWindow *>(windows.showNewMainWindow());
    }
    std::shared_ptr<ZMailAccount> addAccount(const QString &name)
    {
        // Adding the account to the shared manager is what lets the menus and currentMailAccount
        // find it, as neither is handed one.
        auto account = ZAccount::accountWithProperties<ZPOP3Account>(
            {{QStringLiteral("Name"), name}, {QStringLiteral("Receiving"), QVariantMap()}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        return account;
    }

    QList<QPointer<QWidget>> made;
};

// Converts each pointer to its handle base, so an expected order can be compared with
// mainWindows() in one step.
QList<ZMainWindowHandle *> handles(std::initializer_list<ZTestMainWindow *> windows)
{
    QList<ZMainWindowHandle *> list;
    for (ZTestMainWindow *window : windows)
        list.append(window);
    return list;
}

TEST_F(ZMainWindowsTest, ClosingTheAutosavingWindowPassesItsDutyOn)
{
    ZMainWindows windows = makeList();
    ZTestMainWindow *first = open(windows);
    ZTestMainWindow *second = open(windows);
    ZTestMainWindow *third = open(windows);
    EXPECT_TRUE(first->autosaves);
    EXPECT_FALSE(second->autosaves || third->autosaves);

    // Becoming main moves a window to the end of the list: first, second, third becomes second,
    // third, first. The front window is therefore the last entry.
    windows.windowDidBecomeMain(first);
    EXPECT_EQ(windows.mainWindows(), handles({second, third, first}));

    // The duty goes to the first of the others in the order, not the newest.
    first->close();
    EXPECT_FALSE(first->autosaves);
    EXPECT_TRUE(second->autosaves);
    // The closed window has left the list by the time close() returns, without a turn of the event
    // loop.
    EXPECT_EQ(windows.mainWindows(), handles({second, third}));

    // A window without the duty closes without moving it.
    third->close();
    EXPECT_TRUE(second->autosaves);

    // The only window keeps it as it closes; the next new one takes it.
    second->close();
    EXPECT_TRUE(windows.mainWindows().isEmpty());
    EXPECT_EQ(windows.autosavingWindow(), nullptr);
    ZTestMainWindow *next = open(windows);
    EXPECT_TRUE(next->autosaves);
    EXPECT_EQ(windows.autosavingWindow(), next);
}

TEST_F(ZMainWindowsTest, PastTheQuitOrDeletedTheDutyStays)
{
    ZMainWindows windows = makeList();
    // Opened first, so it holds the duty when the closing below begins.
    ZTestMainWindow *first = open(windows);
    ZTestMainWindow *second = open(windows);
    ZTestMainWindow *third = open(windows);

    // Deleted (termination) rather than closed: it only leaves the list.
    delete third;
    EXPECT_EQ(windows.mainWindows(), handles({first, second}));

    // Set before the close, because the close itself decides whether the duty moves. The window
    // still leaves the list, but first keeps the duty and second does not get it.
    windows.setBeingTerminated(true);
    first->close();
    EXPECT_TRUE(first->autosaves);
    EXPECT_FALSE(second->autosaves);
    EXPECT_EQ(windows.mainWindows(), handles({second}));
}

TEST_F(ZMainWindowsTest, ReopenBringsWindowsForwardOrOpensOne)
{
    ZMainWindows windows = makeList();
    // The answer and the window count are separate results. With nothing open the answer is false
    // and yet one window is opened; with only a composer open it is true and no main window is
    // added.
    struct Case {
        const char *name;
        bool finishedLaunching;
        bool withMainWindow;
        bool hasDocumentWindows;
        bool answer;
        int windowsAfter;
    };
    const Case cases[] = {
        {"before launch", false, false, false, false, 0},
        {"a main window open", true, true, false, true, 1},
        {"only a composer open", true, false, true, true, 0},
        {"nothing open", true, false, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one list. The window left by the second case has to go, or the third
        // would find a main window where it expects none.
        for (ZMainWindowHandle *handle : windows.mainWindows())
            handle->window()->close();
        // A hidden window still counts as open, so reopening has to show it again, which the
        // visibility check below relies on.
        if (c.withMainWindow)
            open(windows)->hide();
        EXPECT_EQ(windows.handleReopen(c.finishedLaunching, c.hasDocumentWindows), c.answer);
        EXPECT_EQ(windows.mainWindows().size(), c.windowsAfter);
        for (ZMainWindowHandle *handle : windows.mainWindows())
            EXPECT_TRUE(handle->window()->isVisible());
    }
}

TEST_F(ZMainWindowsTest, TheTraysMenuIsTheDockMenuAndAClickReopens)
{
    addAccount(QStringLiteral("Home"));
    addAccount(QStringLiteral("Work"));
    // The timer factory returns null, so no check timer runs; the test needs only the account
    // items.
    ZAccountActions actions([](double, ZCheckTimer::Fire) { return std::shared_ptr<ZCheckTimer>(); });
    ZAppMenus menus(actions);
    menus.buildMenus();
    ZMainWindows windows = makeList();
    QMenu menu;
    // The click handler keeps a reference to windows, which therefore has to be declared before
    // the icon. Its arguments, launched and no document windows, match the last case of the reopen
    // test.
    const auto icon = ZProgramWiring::makeTrayIcon(menus, &menu, [&windows] { windows.handleReopen(true, false); });
    ASSERT_EQ(icon->contextMenu(), &menu);

    // The send-and-receive account items, without "All Accounts".
    Q_EMIT menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu *accounts = menu.actions().at(0)->menu();
    ASSERT_TRUE(accounts);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Send and Receive"));
    QStringList titles;
    for (QAction *item : accounts->actions())
        titles << item->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));

    // An account made after the menus (before any start-up check) is there
    // the next time the menu opens.
    addAccount(QStringLiteral("Later"));
    Q_EMIT menu.aboutToShow();
    // Still one entry: opening the menu again refills it instead of adding a second submenu. The
    // submenu is fetched anew rather than reusing the pointer from the first fill.
    ASSERT_EQ(menu.actions().size(), 1);
    accounts = menu.actions().at(0)->menu();
    ASSERT_TRUE(accounts);
    titles.clear();
    for (QAction *item : accounts->actions())
        titles << item->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Later")}));

    // A click opens a main window when none is open (the last one closed);
    // the context-menu press does not.
    open(windows)->close();
    ASSERT_TRUE(windows.mainWindows().isEmpty());
    // The signals are emitted by hand, so the test does not depend on a system tray being there.
    Q_EMIT icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(windows.mainWindows().isEmpty());
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    ASSERT_EQ(windows.mainWindows().size(), 1);
    EXPECT_TRUE(windows.mainWindows().at(0)->window()->isVisible());
}

TEST_F(ZMainWindowsTest, CurrentAccountIsTheFrontWindowsOrTheDefault)
{
    ZMainWindows windows = makeList();
    EXPECT_EQ(windows.currentMailAccount(), nullptr);

    const std::shared_ptr<ZMailAccount> home = addAccount(QStringLiteral("Home"));
    const std::shared_ptr<ZMailAccount> work = addAccount(QStringLiteral("Work"));
    // With no window open, the default is the account added first.
    EXPECT_EQ(windows.currentMailAccount(), home);

    ZTestMainWindow *plain = open(windows);
    ZTestMainWindow *showing = open(windows);
    showing->shown = work;
    // ZTestMainWindow does not report its own activation, so the list is told as well as Qt.
    const auto bringForward = [&windows](ZTestMainWindow *window) {
        window->activateWindow();
        windows.windowDidBecomeMain(window);
    };
    bringForward(showing);
    EXPECT_EQ(windows.currentMailAccount(), work);
    // This window has no account, so the default is given, although the window behind it still
    // shows the other one.
    bringForward(plain);
    EXPECT_EQ(windows.currentMailAccount(), home);
}

TEST_F(ZMainWindowsTest, TheProgramsWindowsPassTheDutyAndSaveOnlyWithIt)
{
    ostrel::registerProgramActions();
    const std::shared_ptr<ZMailAccount> home = addAccount(QStringLiteral("Home"));
    // makeList will not do here, since these are the program's own windows. They are handled only
    // through ZMainWindowHandle and are still recorded for TearDown.
    ZMainWindows windows([this] {
        ZMainWindowHandle *handle = ZProgramWiring::makeMainWindow();
        made.append(handle->window());
        return handle;
    });
    ZMainWindowHandle *first = windows.showNewMainWindow();
    ZMainWindowHandle *second = windows.showNewMainWindow();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->positionAutosave());
    EXPECT_FALSE(second->positionAutosave());
    // Nothing chosen in either tree: the default account.
    EXPECT_EQ(first->account(), nullptr);
    EXPECT_EQ(windows.currentMailAccount(), home);

    // Only the window with the duty stores its frame, a moment after it changed.
    const QString frameKey = QStringLiteral("ZWindow Frame MainWindow");
    // The window without the duty is resized first, and its size must not reach the defaults yet.
    // The leading space in the compared ending makes the width match as a whole number, so 1900
    // would not pass for 900.
    second->window()->resize(640, 480);
    first->window()->resize(900, 600);
    EXPECT_TRUE(zServeUntil([&] { return defaults().stringForKey(frameKey).endsWith(QStringLiteral(" 900 600")); }));
    first->window()->close();
    EXPECT_TRUE(second->positionAutosave());
    // Read without waiting: taking over the duty stores the new holder's frame at once, so the 640
    // by 480 set earlier appears now.
    EXPECT_TRUE(defaults().stringForKey(frameKey).endsWith(QStringLiteral(" 640 480")));
    second->window()->resize(700, 500);
    ASSERT_TRUE(zServeUntil([&] { return second->window()->width() == 700; }));
    // Closing stores the last frame itself, so 700 by 500 is there without a further wait.
    second->window()->close();
    EXPECT_TRUE(defaults().stringForKey(QStringLiteral("ZWindow Frame MainWindow")).endsWith(QStringLiteral(" 700 500")));
}

TEST_F(ZMainWindowsTest, FilesOpenedTogetherMakeOneMessage)
{
    ZTempDir folder;
    const QStringList files{folder.filePath(QStringLiteral("a.txt")), folder.filePath(QStringLiteral("b.pdf")),
                            folder.filePath(QStringLiteral("c.png"))};
    for (const QString &file : files) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("data of " + file.toUtf8());
    }
    std::shared_ptr<ZMailAccount> account = addAccount(QStringLiteral("Home"));
    QList<std::pair<std::shared_ptr<ZMessage>, std::shared_ptr<ZMailAccount>>> edited;
    // The account is captured by reference and asked for anew, so the reset further down changes
    // what the queue sees.
    ZOpenedFiles opened([&account] { return account; },
                        [&edited](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &to) {
                            edited.append({message, to});
                        });
    // Gives -1 when the content is not a multipart, which keeps that apart from a multipart with
    // no parts.
    const auto partsOf = [](const std::shared_ptr<ZMessage> &message) {
        const auto multipart = zObject<ZMultipart>(message->contentObject());
        return multipart ? multipart->numberOfBodyParts() : -1;
    };

    // A folder or a missing file is refused at once and never queued, so the message below has
    // exactly three parts.
    EXPECT_FALSE(opened.openFile(folder.path()));
    EXPECT_FALSE(opened.openFile(folder.filePath(QStringLiteral("missing"))));
    for (const QString &file : files)
        EXPECT_TRUE(opened.openFile(file));
    // openFile only queues; the message is made once the event loop runs. Three calls before that
    // give one message with three parts.
    zServeFor(50);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(partsOf(edited[0].first), 3);
    EXPECT_EQ(edited[0].second, account);
    EXPECT_TRUE(opened.queuedFiles().isEmpty());

    // A file gone before the message is made is skipped; all gone, no message.
    const QString gone = folder.filePath(QStringLiteral("gone.txt"));
    // The file must exist when openFile is called, or it would be refused there. Removing it
    // before the loop runs leaves one of the two queued files, hence one part.
    QFile(gone).open(QIODevice::WriteOnly);
    EXPECT_TRUE(opened.openFile(gone));
    EXPECT_TRUE(opened.openFile(files[0]));
    ASSERT_TRUE(QFile::remove(gone));
    zServeFor(50);
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(partsOf(edited[1].first), 1);
    QFile(gone).open(QIODevice::WriteOnly);
    EXPECT_TRUE(opened.openFile(gone));
    ASSERT_TRUE(QFile::remove(gone));
    zServeFor(50);
    EXPECT_EQ(edited.size(), 2);

    // No mail account: nothing is made, and the queue is emptied.
    account.reset();
    EXPECT_TRUE(opened.openFile(files[1]));
    zServeFor(50);
    EXPECT_EQ(edited.size(), 2);
    EXPECT_TRUE(opened.queuedFiles().isEmpty());
}

TEST(ZInstanceChannelTest, RequestsReadBackOrAreRefused)
{
    EXPECT_EQ(ZInstanceChannel::filesOfRequest(ZInstanceChannel::requestForFiles(
                  {QStringLiteral("/a b/c.txt"), QStringLiteral("/caf\u00e9")})),
              (QStringList{QStringLiteral("/a b/c.txt"), QStringLiteral("/caf\u00e9")}));
    // A request without files is valid and reads back as an empty list, unlike the nullopt of a
    // refused one.
    EXPECT_EQ(ZInstanceChannel::filesOfRequest(ZInstanceChannel::requestForFiles({})), QStringList());
    // Lengths are given because a QByteArray made from a bare literal ends at its first NUL. The
    // rows are: nothing, no NUL after the tag, another tag, an empty path, a path without its
    // closing NUL, and a request six bytes over the limit.
    const QByteArray refused[] = {
        QByteArray(),
        QByteArray("OSTR"),
        QByteArray("XSTR\0/a\0", 8),
        QByteArray("OSTR\0/a\0\0", 9),
        QByteArray("OSTR\0/a", 7),
        QByteArray("OSTR\0", 5) + QByteArray(ZInstanceChannel::maxRequestSize, 'a') + QByteArray(1, '\0'),
    };
    // Only the first 16 bytes are printed, which keeps the oversized row out of a failure message.
    for (const QByteArray &request : refused)
        EXPECT_EQ(ZInstanceChannel::filesOfRequest(request), std::nullopt) << request.left(16).toStdString();
}

TEST(ZInstanceChannelTest, SocketFolderIsPrivateAndNamedAfterTheDataFolder)
{
    ZTempDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString one = ZInstanceChannel::socketPathForDataFolder(QStringLiteral("/home/a/.local/share/Ostrel"));
    const QString again = ZInstanceChannel::socketPathForDataFolder(QStringLiteral("/home/a/.local/share/Ostrel"));
    const QString other = ZInstanceChannel::socketPathForDataFolder(QStringLiteral("/home/b/.local/share/Ostrel"));
    EXPECT_FALSE(one.isEmpty());
    // The same data folder has to give the same path, since that is how a second start finds the
    // first. Different folders get sockets of their own.
    EXPECT_EQ(one, again);
    EXPECT_NE(one, other);
    const QString folder = QFileInfo(one).absolutePath();
    struct stat st {};
    // The folder can be examined only now, as asking for a socket path is what creates it. The
    // mask drops the file type bits that st_mode also holds.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_TRUE(ZInstanceChannel::socketPathForDataFolder(QStringLiteral("/x")).isEmpty());
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ZInstanceChannelTest, SecondStartHandsItsFilesToTheRunningOne)
{
    ZTempDir runtime;
    const QString path = runtime.filePath(QStringLiteral("socket"));
    ZInstanceChannel running(path);
    // Nobody listens yet: the second start runs on its own.
    EXPECT_FALSE(running.sendToRunningInstance({QStringLiteral("/x")}, 200));
    // A socket left behind by a program that ended is taken over.
    QFile(path).open(QIODevice::WriteOnly);
    ASSERT_TRUE(running.listen());

    QList<QStringList> requests;
    QObject::connect(&running, &ZInstanceChannel::reopenRequested,
                     [&requests](const QStringList &files) { requests.append(files); });
    bool sent = false;
    // The listener is served by this thread's event loop, so the sender gets a thread of its own;
    // waiting for a reply here would keep the request from being read. Its channel is created
    // inside that thread, where it is used.
    std::thread second([&path, &sent] {
        sent = ZInstanceChannel(path).sendToRunningInstance({QStringLiteral("/tmp/one.txt"), QStringLiteral("two")});
    });
    // The loop has to run before the join, as joining first would stop the listener from
    // answering. After the join, sent can be read without a lock.
    EXPECT_TRUE(zServeUntil([&requests] { return !requests.isEmpty(); }));
    second.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(requests.size(), 1);
    // The relative name arrives absolute, resolved by the sender, because a running program may
    // have another current folder.
    EXPECT_EQ(requests[0], (QStringList{QStringLiteral("/tmp/one.txt"), QDir::current().absoluteFilePath("two")}));

    // A running program's socket is not taken by a second listener.
    ZInstanceChannel intruder(path);
    EXPECT_FALSE(intruder.listen());
}

TEST(ZPrintSettingsTest, MarginsOfAnInchAndTheDocumentSizeWithin)
{
    const ZPrintInfo &info = ostrel::printInfo();
    EXPECT_TRUE(info.fitsWidth);
    EXPECT_FALSE(info.centredHorizontally || info.centredVertically);
    // 72 points make an inch.
    EXPECT_EQ(info.layout.margins(QPageLayout::Point), QMarginsF(72, 72, 72, 72));
    const QSizeF paper = info.layout.fullRectPoints().size();
    // 144 is the two opposite margins of 72 points together.
    EXPECT_EQ(ostrel::documentSize(), QSizeF(paper.width() - 144, paper.height() - 144));

    // A copy, because info is only a reference and may change with setPrintInfo.
    const ZPrintInfo saved = info;
    ZPrintInfo letter = saved;
    letter.layout = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(36, 18, 36, 18),
                                QPageLayout::Point);
    ostrel::setPrintInfo(letter);
    // Letter is 612 by 792 points. Margins of 36 left and right and 18 above and below leave 540
    // by 756, so the size follows the settings in force.
    EXPECT_EQ(ostrel::documentSize(), QSizeF(612 - 72, 792 - 36));
    // The settings are shared by the whole process, so later tests need the earlier ones back.
    ostrel::setPrintInfo(saved);
}

} // namespace
