// The IMAP account without a server: its settings and their readings, the
// store it makes, the related folder names, waiting for the pool, and the
// online-status lock.
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "TestSupport/ZTestExceptions.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZIMAPAccountTestSupport.h"

#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;

// Whether the borrowing stays blocked for a while.
bool staysWaiting(const std::future<std::shared_ptr<ZIMAPStore>> &borrowed)
{
    // A borrower that gets its store ends the wait early, so only a true answer costs the full 150
    // ms.
    return borrowed.wait_for(150ms) == std::future_status::timeout;
}
} // namespace

TEST(ZIMAPPropertyTest, StoredValuesReadByTheirRules)
{
    // Each row gives stored settings and what they must read as. The first row shows the defaults:
    // a ceiling of 4, policy 1 and no list. A policy of 3 or -1 falls back to 1, while 0 is a
    // value of its own. A ceiling of 0 is raised to 1, since with 0 no command could get a store.
    struct Case {
        const char *name;
        QVariantMap stored;
        quint64 ceiling;
        qint64 cachePolicy;
        std::optional<QStringList> disabled;
    } cases[] = {
        {"nothing stored", {}, 4, 1, std::nullopt},
        {"a ceiling of 0 reads 1", {{"MaxNumberOfCachedConnections", 0}}, 1, 1, std::nullopt},
        {"policy above 2", {{"CachePolicy", 3}}, 4, 1, std::nullopt},
        {"negative policy", {{"CachePolicy", -1}}, 4, 1, std::nullopt},
        {"policy 0 kept", {{"CachePolicy", 0}}, 4, 0, std::nullopt},
        {"capabilities as a list",
         {{"DisabledCapabilities", QVariantList{"IDLE", "NAMESPACE"}}}, 4, 1, QStringList{"IDLE", "NAMESPACE"}},
        {"capabilities as one text", {{"DisabledCapabilities", "IDLE NAMESPACE"}}, 4, 1,
         QStringList{"IDLE", "NAMESPACE"}},
        {"capabilities of another type", {{"DisabledCapabilities", 7}}, 4, 1, std::nullopt},
        {"old UnselectDisabled YES", {{"UnselectDisabled", true}}, 4, 1, QStringList{"UNSELECT"}},
        {"old UnselectDisabled as text", {{"UnselectDisabled", "YES"}}, 4, 1, QStringList{"UNSELECT"}},
        {"old UnselectDisabled NO keeps the list",
         {{"UnselectDisabled", false}, {"DisabledCapabilities", "IDLE"}}, 4, 1, QStringList{"IDLE"}},
        {"old UnselectDisabled of another type", {{"UnselectDisabled", QVariantList{1}}}, 4, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZIMAPProperty settings(c.stored);
        EXPECT_EQ(settings.maxNumberOfCachedConnections(), c.ceiling);
        EXPECT_EQ(settings.cachePolicy(), c.cachePolicy);
        EXPECT_EQ(settings.disabledCapabilities(), c.disabled);
        // The old key is turned into a list entry or dropped when the settings are made, whatever
        // its type: YES becomes the entry UNSELECT, NO leaves the list alone. Afterwards
        // DisabledCapabilities alone carries the answer.
        EXPECT_FALSE(settings.properties().contains(QStringLiteral("UnselectDisabled")));
    }
}

TEST(ZIMAPPropertyTest, WritingTheDefaultRemovesTheKey)
{
    // All three start off their defaults, 2 against 4, 10 against 300 and 20 against 1800, so
    // there are keys to be removed.
    ZIMAPProperty settings({{"MaxNumberOfCachedConnections", 2}, {"ClientTimeout", 10.0}, {"ServerTimeout", 20.0}});
    settings.setMaxNumberOfCachedConnections(4);
    settings.setClientTimeout(300);
    settings.setServerTimeout(1800);
    EXPECT_TRUE(settings.properties().isEmpty()) << settings.properties().keys().join(' ').toStdString();
    // With the keys gone the getters supply the defaults themselves, so a setting put back to its
    // default reads like one that was never stored.
    EXPECT_EQ(settings.clientTimeout(), 300);
    EXPECT_EQ(settings.serverTimeout(), 1800);
    EXPECT_EQ(settings.scheme(), QStringLiteral("imap"));
    EXPECT_EQ(settings.port(), 143);
    // No port is stored, so it follows the SSL type: 143 at first and 993 once type 1 is set,
    // along with the scheme.
    settings.setSSLType(1);
    EXPECT_EQ(settings.scheme(), QStringLiteral("imaps"));
    EXPECT_EQ(settings.port(), 993);
}

TEST_F(ZAccountsTest, IMAPReceivingStoreTakesTheSettings)
{
    auto account = zIMAPAccount({{"HostName", "imap.example.org"},
                                 {"UserName", "john doe"},
                                 {"SSLType", 2},
                                 {"VerifyCertificate", false},
                                 {"AllowClearTextLogin", true},
                                 {"SavePassword", true},
                                 {"DisabledCapabilities", "IDLE NAMESPACE"}});
    // Together with the space in the user name, the @ checks that the values reach the store as
    // typed, without the escaping a URL would need.
    account->receivingProperty()->setPassword(QStringLiteral("p@ss"));
    const std::shared_ptr<ZIMAPStore> store = account->IMAPReceivingStore();
    EXPECT_FALSE(store->isConnected());
    EXPECT_EQ(store->hostName(), QStringLiteral("imap.example.org"));
    EXPECT_EQ(store->userName(), QStringLiteral("john doe"));
    EXPECT_EQ(store->password(), QStringLiteral("p@ss"));
    // No port was given, and SSL type 2 keeps 143, unlike type 1, which moves it to 993.
    EXPECT_EQ(store->port(), 143);
    EXPECT_EQ(store->SSLType(), 2);
    EXPECT_FALSE(store->verifiesCertificate());
    EXPECT_TRUE(store->allowsClearTextLogin());
    EXPECT_TRUE(store->savesPassword());
    EXPECT_EQ(store->disabledCapabilities(), (QStringList{"IDLE", "NAMESPACE"}));
    EXPECT_EQ(store->session().get(), static_cast<ZSession *>(account.get()));
    // No reserved folders are set, so the names below are the account's fallbacks.
    EXPECT_TRUE(account->reservedFolderInformation().isEmpty());
    EXPECT_EQ(account->inboxFolderName(), QStringLiteral("INBOX"));
    EXPECT_EQ(account->outboxFolderName(), QStringLiteral("Sent"));
    EXPECT_EQ(account->draftFolderName(), QStringLiteral("Drafts"));
}

TEST_F(ZAccountsTest, IMAPAccountIsLoadedByTheManager)
{
    defaults().setObject(QVariantList{QVariantMap{{"AccountType", "ZIMAPAccount"},
                                                  {"Properties", QVariantMap{{"Name", "Work"}}}}},
                         QStringLiteral("Accounts"));
    const auto account = ZAccountManager::sharedAccountManager()->accountWithName(QStringLiteral("Work"));
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->isIMAPAccount());
}

TEST_F(ZAccountsTest, IMAPFullDisplayNameStopsAtTheServerPathPrefix)
{
    auto account = zIMAPAccount({{"ServerPathPrefix", "Mail/"}});
    // The prefix is cut off only where the name begins with it: Mail/Work/2024 loses Mail/,
    // Other/Work stays whole. INBOX gets its display name though it lies outside the prefix.
    EXPECT_EQ(account->fullDisplayNameForFolderNamed(QStringLiteral("Mail/Work/2024")), QStringLiteral("Work/2024"));
    EXPECT_EQ(account->fullDisplayNameForFolderNamed(QStringLiteral("Other/Work")), QStringLiteral("Other/Work"));
    EXPECT_EQ(account->fullDisplayNameForFolderNamed(QStringLiteral("INBOX")), QStringLiteral("Inbox"));
}

TEST(ZIMAPAccountFolderNames, RelatedNames)
{
    // A plain name means just that folder, a trailing slash the folder with all below it, and "/"
    // everything. So A and A/B may be used side by side, while A/ collides with A, A/B and A/B/E.
    // A/ and AB do not collide: the slash must take part in the comparison, or the bare prefix A
    // would match AB.
    struct Case {
        const char *held;
        const char *requested;
        bool related;
    } cases[] = {
        {nullptr, "A", false}, {"A", nullptr, false},  {"A", "A", true},     {"/", "A/B", true},
        {"A", "/", true},      {"A", "A/B", false},    {"A/B", "A", false},  {"A/", "A", true},
        {"A", "A/", true},     {"A/", "A/B", true},    {"A/", "A/B/E", true}, {"A/", "AB", false},
        {"AB", "A/", false},   {"A/B/", "A/", true},
        // Two subtrees nested either way keep each other out.
        {"A/", "A/B/", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held ? c.held : "nil") + " / " + (c.requested ? c.requested : "nil"));
        // A nullptr in the table becomes a null QString, which is also what zPoolCommand passes
        // when no folder is named. The table has it unrelated to a name on either side.
        const QString held = c.held ? QString::fromLatin1(c.held) : QString();
        const QString requested = c.requested ? QString::fromLatin1(c.requested) : QString();
        EXPECT_EQ(ostrel::areRelatedFolderNames(held, requested), c.related);
    }
}

TEST_F(ZAccountsTest, IMAPCommandWaitsForTheOnlyStoreAndAnAbortEndsTheWait)
{
    // A stored ceiling of 0 is 1: the second command waits.
    auto account = zIMAPAccount({{"MaxNumberOfCachedConnections", 0}});
    auto first = zPoolCommand(account);
    const std::shared_ptr<ZIMAPStore> store = account->IMAPStoreForCommand(first);
    ASSERT_TRUE(store);

    auto second = zPoolCommand(account);
    // The second borrowing runs on its own thread since it blocks, and this thread has to give
    // back the store that frees it.
    auto secondBorrowed = zBorrowAsync(account, second);
    EXPECT_TRUE(staysWaiting(secondBorrowed));
    account->releaseIMAPStore(store, first);
    ASSERT_TRUE(secondBorrowed.wait_for(5s) == std::future_status::ready);
    const std::shared_ptr<ZIMAPStore> secondStore = secondBorrowed.get();
    ASSERT_TRUE(secondStore);
    EXPECT_EQ(account->numberOfBusyStores(), 1);

    auto third = zPoolCommand(account);
    auto thirdBorrowed = zBorrowAsync(account, third);
    EXPECT_TRUE(staysWaiting(thirdBorrowed));
    // The abort has to end the wait by itself: the only store is still lent to the second command,
    // so none comes free.
    third->abort();
    ASSERT_TRUE(thirdBorrowed.wait_for(5s) == std::future_status::ready);
    EXPECT_FALSE(thirdBorrowed.get()) << "aborted while waiting";
    // It left the waiting list: giving back wakes nobody.
    const int resumes = third->resumes;
    account->releaseIMAPStore(secondStore, second);
    EXPECT_EQ(third->resumes, resumes);
}

TEST_F(ZAccountsTest, IMAPCommandWaitsForARelatedFolderName)
{
    // The account keeps the default ceiling of 4, so a wait here can come only from the names.
    // With A held, A/B is served at once; with A/ held, it waits.
    struct Case {
        const char *held;
        const char *requested;
        bool waits;
    } cases[] = {
        {"INBOX", "/", true},     {"/", "INBOX", true},    {"A", "A/B", false},
        {"A/", "A/B", true},      {"INBOX", nullptr, false}, {"/", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " then " + (c.requested ? c.requested : "nil"));
        auto account = zIMAPAccount({});
        auto holder = zPoolCommand(account, QString::fromLatin1(c.held));
        const std::shared_ptr<ZIMAPStore> held = account->IMAPStoreForCommand(holder);
        ASSERT_TRUE(held);
        auto other = zPoolCommand(account, c.requested ? QString::fromLatin1(c.requested) : QString());
        auto borrowed = zBorrowAsync(account, other);
        EXPECT_EQ(staysWaiting(borrowed), c.waits);
        account->releaseIMAPStore(held, holder);
        ASSERT_TRUE(borrowed.wait_for(5s) == std::future_status::ready);
        EXPECT_TRUE(borrowed.get());
    }
}

TEST_F(ZAccountsTest, IMAPOnlineStatusLock)
{
    auto account = zIMAPAccount({});
    // Misuse raises, and nothing is left held.
    EXPECT_EQ(zRaisedException([&] { account->enableOnlineStatusChange(); }).reason(),
              QStringLiteral("*** -[ZIMAPAccount enableOnlineStatusChange]: online status already enabled (0)"));
    EXPECT_EQ(zRaisedException([&] { account->unlockOnlineStatus(); }).reason(),
              QStringLiteral("*** -[ZIMAPAccount unlockOnlineStatus]: online status already unlocked (0)"));
    // The hold ends with its thread, so it is meant for sub threads; the test body runs on the
    // main one and is refused.
    const ZException onMain = zRaisedException([&] { account->takeOnlineTemporarily(); });
    EXPECT_EQ(onMain.name(), NSInternalInconsistencyException);
    EXPECT_EQ(onMain.reason(), QStringLiteral("-[ZIMAPAccount takeOnlineTemporarily] must be called from sub threads"));

    // The exclusive lock waits for the shared holds; shared holds are refused
    // while it is held.
    ASSERT_TRUE(account->disableOnlineStatusChange());
    // The shared hold counts: two calls need two enableOnlineStatusChange calls, and the waiting
    // changer gets in at the second, not the first.
    ASSERT_TRUE(account->disableOnlineStatusChange());
    auto changer = zPoolCommand(account, QStringLiteral("/"));
    auto locked = std::async(std::launch::async, [&] { return account->lockOnlineStatusForCommand(changer); });
    EXPECT_EQ(locked.wait_for(150ms), std::future_status::timeout);
    account->enableOnlineStatusChange();
    EXPECT_EQ(locked.wait_for(150ms), std::future_status::timeout) << "one shared hold is left";
    account->enableOnlineStatusChange();
    ASSERT_EQ(locked.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(locked.get());
    // The refusal is a false return at once, not a wait, so a caller has to check the result
    // before relying on the status.
    EXPECT_FALSE(account->disableOnlineStatusChange());

    // A second changer waits for the first and gives up when aborted.
    auto late = zPoolCommand(account, QStringLiteral("/"));
    auto lateLocked = std::async(std::launch::async, [&] { return account->lockOnlineStatusForCommand(late); });
    EXPECT_EQ(lateLocked.wait_for(150ms), std::future_status::timeout);
    late->abort();
    ASSERT_EQ(lateLocked.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(lateLocked.get());
    account->unlockOnlineStatus();
    // Were the aborted changer still on the waiting list, the unlock would resume it a second time
    // and the count would be 2.
    EXPECT_EQ(late->resumes, 1) << "only the abort woke it";
    EXPECT_TRUE(account->disableOnlineStatusChange());
    account->enableOnlineStatusChange();
}

TEST_F(ZAccountsTest, IMAPOnlineTemporarilyIsPerThreadAndEndsWithIt)
{
    auto account = zIMAPAccount({}, false);
    bool onlineThere = false;
    std::thread([&] {
        account->takeOnlineTemporarily();
        // Asked on the thread that took the hold, where the account counts as online although its
        // Online setting is false. The join makes the result readable below.
        onlineThere = account->isOnline();
    }).join();
    EXPECT_TRUE(onlineThere);
    EXPECT_FALSE(account->isOnlineTemporarily()) << "given back when the thread ended";
    EXPECT_FALSE(account->isOnline());
}
