// The controller's menus on their models: the account and server submenus
// with their index tags and separators, renames retitling the items at
// once, validation (check marks, titles, the online toggle), the dock's copy
// of the account items, and the model shown as a QMenu that follows it.
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZMenuMirror.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList titlesOf(const ZMenuModel &menu)
{
    QStringList titles;
    for (const auto &item : menu.items())
        titles << (item->separator ? QStringLiteral("-") : item->title + QLatin1Char('#') + QString::number(item->tag));
    return titles;
}

class ZAppMenusTest : public ZAccountsTest {
protected:
    void TearDown() override
    {
        // Queued notices hold their accounts: delivered before the accounts go.
        ZNotificationQueue::defaultQueue().flush();
        ZAccountsTest::TearDown();
    }
    std::shared_ptr<ZPOP3Account> addPOP(const QString &name)
    {
        auto account = ZAccount::accountWithProperties<ZPOP3Account>(
            {{QStringLiteral("Name"), name}, {QStringLiteral("Receiving"), QVariantMap()}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        return account;
    }

    ZAccountActions actions{[](double, ZCheckTimer::Fire) { return std::shared_ptr<ZCheckTimer>(); }};
};

TEST_F(ZAppMenusTest, SubmenusListAccountsAndServersByIndexAndFollowRenames)
{
    ZAppMenus menus(actions);
    menus.buildMenus();
    // No accounts: the kept items only.
    EXPECT_EQ(titlesOf(*menus.sendAndReceiveSubmenu()), QStringList{QStringLiteral("All Accounts#0")});
    EXPECT_EQ(titlesOf(*menus.outgoingMailServerSubmenu()), QStringList{QStringLiteral("None#-1")});
    EXPECT_EQ(menus.textEncodingsSubmenu()->itemAtIndex(1)->separator, true);
    // Labels 7 to 1 after the kept item and a separator.
    ASSERT_EQ(menus.labelSubmenu()->numberOfItems(), 9);
    EXPECT_EQ(menus.labelSubmenu()->itemAtIndex(2)->tag, 7);
    EXPECT_EQ(menus.labelSubmenu()->itemAtIndex(8)->tag, 1);

    actions.sendAndReceiveOnStartUp(); // follows the account list from now on
    auto first = addPOP(QStringLiteral("First"));
    auto second = addPOP(QStringLiteral("Second"));
    EXPECT_EQ(titlesOf(*menus.sendAndReceiveSubmenu()),
              (QStringList{"All Accounts#0", "-", "First#0", "Second#1"}));
    EXPECT_EQ(titlesOf(*menus.remoteFolderSubmenu()), (QStringList{"First#0", "Second#1"}));
    EXPECT_EQ(titlesOf(*menus.synchronizeSubmenu()), QStringList{"All Accounts#0"}) << "no IMAP account";

    second->setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(zServeUntil([&] { return menus.sendAndReceiveSubmenu()->itemAtIndex(3)->title == "Renamed"; }));
    EXPECT_EQ(menus.remoteFolderSubmenu()->itemAtIndex(1)->title, QStringLiteral("Renamed"));

    // A server without name or host is an empty title; the default is checked.
    const auto servers = ZSMTPServerManager::sharedSMTPServerManager();
    auto named = std::make_shared<ZSMTPServer>(QVariantMap{{QStringLiteral("HostName"), QStringLiteral("smtp.example")}});
    auto bare = std::make_shared<ZSMTPServer>();
    servers->addSMTPServer(named);
    servers->addSMTPServer(bare);
    EXPECT_EQ(titlesOf(*menus.outgoingMailServerSubmenu()), (QStringList{"None#-1", "-", "smtp.example#0", "#1"}));
    servers->setDefaultSMTPServer(named);
    auto none = menus.outgoingMailServerSubmenu()->itemAtIndex(0);
    auto namedItem = menus.outgoingMailServerSubmenu()->itemAtIndex(2);
    menus.validateMenuItem(*none);
    menus.validateMenuItem(*namedItem);
    EXPECT_FALSE(none->on);
    EXPECT_TRUE(namedItem->on);

    // The dock gets the account items only.
    const auto dock = menus.applicationDockMenu();
    ASSERT_EQ(dock->numberOfItems(), 1);
    EXPECT_EQ(titlesOf(*dock->itemAtIndex(0)->submenu), (QStringList{"First#0", "Renamed#1"}));
    EXPECT_EQ(dock->itemAtIndex(0)->submenu->itemAtIndex(0)->action, QStringLiteral("sendAndReceive:"));
}

TEST_F(ZAppMenusTest, ValidationEnablesTitlesAndTags)
{
    ZAppMenus menus(actions);
    menus.buildMenus();
    ZMenuItem online;
    online.action = QStringLiteral("toggleAllAccountsOnline:");
    online.title = QStringLiteral("kept");
    EXPECT_FALSE(menus.validateMenuItem(online)) << "no default mail account";
    EXPECT_EQ(online.title, QStringLiteral("kept"));

    auto account = addPOP(QStringLiteral("A"));
    EXPECT_TRUE(menus.validateMenuItem(online));
    EXPECT_EQ(online.title, QStringLiteral("Go Offline"));
    EXPECT_EQ(online.tag, 0);
    account->setOnline(false);
    EXPECT_TRUE(menus.validateMenuItem(online));
    EXPECT_EQ(online.title, QStringLiteral("Go Online"));
    EXPECT_EQ(online.tag, 1);

    struct Case {
        const char *action;
        qint64 tag;
        bool enabled;
    };
    const Case cases[] = {
        {"sendAndReceive:", 0, true},  {"sendAndReceive:", 5, false}, {"synchronize:", 0, false},
        {"synchronizeAll:", 0, false}, {"emptyAllTrash:", 0, false},   {"sendAndReceiveAll:", 0, true},
        {"toggleAddressPickerShown:", 0, false}, {"showNewMainWindow:", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        ZMenuItem item;
        item.action = QString::fromLatin1(c.action);
        item.tag = c.tag;
        EXPECT_EQ(menus.validateMenuItem(item), c.enabled);
    }
    account->setLastCheckDate(ZDate::now());
    ZMenuItem check;
    check.action = QStringLiteral("sendAndReceive:");
    EXPECT_TRUE(menus.validateMenuItem(check));
    EXPECT_TRUE(check.title.startsWith(QStringLiteral("A (Last Check: "))) << check.title.toStdString();

    // The controller's own actions are carried out; others go to the windows.
    struct ZSounds : ZSoundPlayer {
        QStringList played;
        void playSoundNamed(const QString &name) override { played << name; }
    };
    auto sounds = std::make_shared<ZSounds>();
    ZSoundPlayer::setSharedPlayer(sounds);
    ZMenuItem moof;
    moof.action = QStringLiteral("moof:");
    EXPECT_TRUE(menus.performAction(moof));
    ZSoundPlayer::setSharedPlayer(nullptr);
    EXPECT_EQ(sounds->played, QStringList{QStringLiteral("Moof")});
    ZMenuItem other;
    other.action = QStringLiteral("setLabel:");
    EXPECT_FALSE(menus.performAction(other));
}

TEST_F(ZAppMenusTest, AMirroredMenuFollowsItsModelAndSendsItsItems)
{
    auto model = std::make_shared<ZMenuModel>();
    model->addItem(ZMenuItem::item(QStringLiteral("One"), QStringLiteral("one:"), 1));
    auto sub = std::make_shared<ZMenuModel>(QStringLiteral("More"));
    sub->addItem(ZMenuItem::item(QStringLiteral("Two"), QStringLiteral("two:"), 2));
    auto holder = ZMenuItem::item(QStringLiteral("More"), QString());
    holder->submenu = sub;
    model->addItem(ZMenuItem::separatorItem());
    model->addItem(holder);

    QMenu menu;
    QStringList sent;
    new ZMenuMirror(
        &menu, model, [&](ZMenuItem &item) { sent << item.action + QString::number(item.tag); },
        [](ZMenuItem &item) {
            item.title += QLatin1Char('!');
            return item.tag != 2;
        });
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    QMenu *submenu = menu.actions().at(2)->menu();
    ASSERT_TRUE(submenu);
    menu.actions().at(0)->trigger();
    submenu->actions().at(0)->trigger();
    EXPECT_EQ(sent, (QStringList{"one:1", "two:2"}));

    // Validation before showing.
    Q_EMIT submenu->aboutToShow();
    EXPECT_FALSE(submenu->actions().at(0)->isEnabled());
    EXPECT_EQ(submenu->actions().at(0)->text(), QStringLiteral("Two!"));

    sub->addItem(ZMenuItem::item(QStringLiteral("Three"), QStringLiteral("three:")));
    EXPECT_EQ(submenu->actions().size(), 2);
    model->removeItemsAfter(1);
    EXPECT_EQ(menu.actions().size(), 1);
}

// A key equivalent acts on the state of the moment: the item it names is
// validated as the key is pressed, not only when its menu last showed
// (before, Reply stayed off by key after choosing a message until the
// Message menu was opened once, and stayed on after the choice went).
TEST_F(ZAppMenusTest, AKeyEquivalentFollowsValidationAtThePress)
{
    auto model = std::make_shared<ZMenuModel>(QStringLiteral("Message"));
    auto reply = ZMenuItem::item(QStringLiteral("Reply"), QStringLiteral("replyDocument:"));
    reply->shortcut = QKeySequence(Qt::CTRL | Qt::Key_R);
    model->addItem(reply);
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    window.centralWidget()->setFocusPolicy(Qt::StrongFocus);
    bool allowed = false;
    int sent = 0;
    new ZMenuMirror(
        window.menuBar()->addMenu(model->title()), model, [&](ZMenuItem &) { ++sent; },
        [&](ZMenuItem &) { return allowed; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.centralWidget()->setFocus();

    for (const bool state : {true, false, true}) {
        allowed = state;
        const int before = sent;
        QTest::keyClick(window.centralWidget(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(sent, before + (state ? 1 : 0)) << "allowed " << state;
    }
}

} // namespace
