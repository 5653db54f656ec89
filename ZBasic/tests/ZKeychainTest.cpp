/*
 * Checks that passwords are stored under attributes taken from a URL, that status codes of the
 * store become named exceptions, and that an authenticator takes password requests one at a time.
 * The keychain tests put ZKeychain on a ZMemoryKeychainStore, whose counters and item list show
 * what reached it and whose failNext() makes a chosen operation fail. The authenticator test
 * overrides passwordInfo() with a scripted answer and records the request as seen from there. That
 * test also installs a process-wide default authenticator, which has to be cleared at its end.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/support/ZAuthenticator.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZBasic/support/ZPasswordInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// GoogleTest builds a new fixture object for each test, so each one starts with an empty store and
// counters at zero.
class ZKeychainTest : public ::testing::Test {
protected:
    // Has to be declared before keychain, whose initializer uses it; members are initialized in
    // the order of declaration.
    std::shared_ptr<ZMemoryKeychainStore> store = std::make_shared<ZMemoryKeychainStore>();
    ZKeychain keychain{store};
    // Carries a user, host, port and path, so a test can change one part at a time and see whether
    // the item is still found.
    const ZURL url = ZURL::fromString(QStringLiteral("imaps://alice@mail.example.org:993/INBOX"));
};
} // namespace

TEST_F(ZKeychainTest, StoresFindsChangesAndRemovesPasswords)
{
    EXPECT_TRUE(keychain.internetPasswordForURL(ZURL()).isNull());
    EXPECT_EQ(store->calls(), 0) << "an empty URL never reaches the store";
    // A null string means that there is no password; it is an answer, not an error.
    EXPECT_TRUE(keychain.internetPasswordForURL(url).isNull());

    keychain.setInternetPassword(QStringLiteral("sécret"), url);
    EXPECT_EQ(keychain.internetPasswordForURL(url), QStringLiteral("sécret"));
    EXPECT_EQ(store->writes(), 1);
    // To notice that nothing changes, the keychain has to look up the stored password before it
    // writes.
    keychain.setInternetPassword(QStringLiteral("sécret"), url);
    EXPECT_EQ(store->writes(), 1) << "an equal password is not written";
    keychain.setInternetPassword(QStringLiteral("other"), url);
    EXPECT_EQ(store->writes(), 2);
    EXPECT_EQ(store->items().size(), 1) << "the item is changed, not added";
    EXPECT_EQ(keychain.internetPasswordForURL(url), QStringLiteral("other"));

    keychain.removeInternetPasswordForURL(url);
    EXPECT_TRUE(keychain.internetPasswordForURL(url).isNull());
    keychain.removeInternetPasswordForURL(url); // nothing to remove: nothing happens
    // Deletions count as writes: two from setting, one from the first removal and none from the
    // second make 3.
    EXPECT_EQ(store->writes(), 3);

    keychain.setInternetPassword(QLatin1String(""), url);
    // An empty password has to come back as empty but not null, because null already stands for a
    // missing item.
    const QString empty = keychain.internetPasswordForURL(url);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(ZKeychainTest, ItemIsKeyedByHostUserPathPortAndProtocol)
{
    keychain.setInternetPassword(QStringLiteral("p"), url);
    struct Case {
        const char *url;
        bool sameItem;
    };
    // The item was stored through an imaps URL. The first three rows find it because imaps, in
    // either case, and imap share one protocol code. The other rows change one attribute each; the
    // one without a port shows that a missing port does not stand for 993.
    const Case cases[] = {
        {"imaps://alice@mail.example.org:993/INBOX", true},
        {"IMAPS://alice@mail.example.org:993/INBOX", true},
        {"imap://alice@mail.example.org:993/INBOX", true},
        {"pop://alice@mail.example.org:993/INBOX", false},
        {"imap://bob@mail.example.org:993/INBOX", false},
        {"imap://alice@other.example.org:993/INBOX", false},
        {"imap://alice@mail.example.org:143/INBOX", false},
        {"imap://alice@mail.example.org:993/Sent", false},
        {"imap://alice@mail.example.org/INBOX", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const ZURL lookup = ZURL::fromString(QString::fromLatin1(c.url));
        // A lookup reveals whether two URLs address the same item: a password comes back exactly
        // when their attributes agree.
        EXPECT_EQ(!keychain.internetPasswordForURL(lookup).isNull(), c.sameItem);
    }

    // A scheme without a protocol code is still stored, with protocol 0. The missing port becomes
    // 0 and the missing user an empty account. This adds a second item to the store, so last() is
    // the one to inspect.
    keychain.setInternetPassword(QStringLiteral("q"), ZURL::fromString(QStringLiteral("gopher://host")));
    const ZKeychainItemAttributes item = store->items().last();
    EXPECT_EQ(item.protocol, 0u);
    EXPECT_EQ(item.server, QByteArray("host"));
    EXPECT_EQ(item.port, 0);
    EXPECT_TRUE(item.account.isEmpty());
    EXPECT_TRUE(item.securityDomain.isEmpty());
    EXPECT_EQ(item.authenticationType, 1953261156u);
}

TEST(ZKeychain, DecodedUsersAndPathsAndIPv6HostsAddressOneItem)
{
    struct Case {
        const char *name;
        const char *stored;
        const char *lookup;
        bool sameItem;
        QByteArray account; // of the stored item
        QByteArray server;
        QByteArray path;
    };
    const Case cases[] = {
        {"escaped user, IPv6 host", "imap://a%40b.example@[2001:db8::1]:993/INBOX",
         "imap://a%40b.example@[2001:db8::1]:993/INBOX", true, "a@b.example", "2001:db8::1", "/INBOX"},
        {"imaps and imap", "imaps://a%40b.example@[2001:db8::1]:993/INBOX",
         "imap://a%40b.example@[2001:db8::1]:993/INBOX", true, "a@b.example", "2001:db8::1", "/INBOX"},
        {"other escapes of the same user and path", "imap://a%40b.example@[::1]/IN%42OX",
         "IMAPS://a%40b%2Eexample@[::1]/INBOX", true, "a@b.example", "::1", "/INBOX"},
        {"other IPv6 host", "imap://a%40b.example@[2001:db8::1]/", "imap://a%40b.example@[2001:db8::2]/",
         false, "a@b.example", "2001:db8::1", "/"},
        {"other user", "imap://a%40b.example@[::1]/", "imap://a@[::1]/", false, "a@b.example", "::1", "/"},
        {"user that is no UTF-8 is not the user-less item", "imap://[::1]/", "imap://%FF@[::1]/", false, "",
         "::1", "/"},
        {"escaped NUL does not cut the user", "imap://a@[::1]/", "imap://a%00b@[::1]/", false, "a", "::1",
         "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own store, so the single item in it is the one this row stored.
        auto store = std::make_shared<ZMemoryKeychainStore>();
        ZKeychain keychain(store);
        const ZURL stored = ZURL::fromString(QString::fromLatin1(c.stored));
        const ZURL lookup = ZURL::fromString(QString::fromLatin1(c.lookup));
        // Without these two checks a URL that failed to parse would yield a null password, and the
        // rows expecting no match would pass for the wrong reason.
        ASSERT_FALSE(stored.isNull());
        ASSERT_FALSE(lookup.isNull());
        keychain.setInternetPassword(QStringLiteral("p"), stored);
        EXPECT_EQ(!keychain.internetPasswordForURL(lookup).isNull(), c.sameItem);
        // Stops the test if the list is empty, since first() requires at least one element.
        ASSERT_EQ(store->items().size(), 1);
        const ZKeychainItemAttributes item = store->items().first();
        EXPECT_EQ(item.account, c.account);
        EXPECT_EQ(item.server, c.server);
        EXPECT_EQ(item.path, c.path);
        EXPECT_EQ(item.protocol, 1768776048u);
    }
}

TEST(ZKeychain, ProtocolCodesFollowTheScheme)
{
    // Case does not matter, and a secure scheme can share the code of the plain one, as FTPS and
    // ftp do. That is not a general rule: afp has a code, while afps gives 0 like the other
    // unknown schemes.
    const std::pair<const char *, quint32> cases[] = {
        {"ftp", 1718906912},   {"FTPS", 1718906912},  {"https", 1752462448},  {"ircs", 1769104160},
        {"nntp", 1852732528},  {"pops", 1886351411},  {"smtps", 1936553072},  {"socks5h", 1936685088},
        {"imap", 1768776048},  {"ldaps", 1818517872}, {"afp", 1634103328},    {"telnets", 1952803950},
        {"afps", 0},           {"", 0},               {"mailto", 0},
    };
    for (const auto &[scheme, code] : cases) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(ZKeychain::protocolTypeForScheme(QString::fromLatin1(scheme)), code);
    }
    EXPECT_EQ(ZKeychain::protocolTypeForScheme(QString()), 0u);
}

TEST_F(ZKeychainTest, StoreStatusesBecomeTheNamedExceptions)
{
    using Op = ZMemoryKeychainStore::Operation;
    const ZURL present = ZURL::fromString(QStringLiteral("smtp://carol@relay.example.org"));
    // With this item stored, setting its password takes the modify path. The Add rows use another
    // URL that is not stored, which leads to the add path.
    keychain.setInternetPassword(QStringLiteral("old"), present);
    enum class Call { Find, Set, Add, Remove };
    struct Case {
        const char *name;
        Call call;
        Op failing;
        qint32 status;
        QString exception; // empty: no exception
        QString reason;
    };
    // For example, status -2070 gives the reason "Unexpected error (-2070)".
    const QString unexpected = QStringLiteral("Unexpected error (%1)");
    // The same status means different things per operation. -25300 is simply no password when
    // finding but an unexpected error when modifying or deleting; -25299 is ignored when adding
    // but not when finding; -25302 has its own exception for the two ways of setting a password
    // and is unexpected elsewhere.
    const Case cases[] = {
        {"find: not found is no password", Call::Find, Op::Find, -25300, {}, {}},
        {"find: duplicate", Call::Find, Op::Find, -25299, ZKeychainException, unexpected.arg(-25299)},
        {"find: no keychain", Call::Find, Op::Find, -25307, ZKeychainNoDefaultKeychainException,
         "There is no default keychain"},
        {"find: too large", Call::Find, Op::Find, -25302, ZKeychainException, unexpected.arg(-25302)},
        {"find: bad reference", Call::Find, Op::Find, -25304, ZKeychainException, unexpected.arg(-25304)},
        {"find: cancelled", Call::Find, Op::Find, -128, ZKeychainUserCanceledException, "Canceled"},
        {"find: other", Call::Find, Op::Find, -2070, ZKeychainException, unexpected.arg(-2070)},
        {"replace: not found", Call::Set, Op::Modify, -25300, ZKeychainException, unexpected.arg(-25300)},
        {"replace: too large", Call::Set, Op::Modify, -25302, ZKeychainDataTooLargeException,
         "The password is too long"},
        {"replace: bad reference", Call::Set, Op::Modify, -25304, NSInternalInconsistencyException,
         "The keychain item reference is invalid"},
        {"replace: cancelled", Call::Set, Op::Modify, -128, ZKeychainUserCanceledException, "Canceled"},
        {"add: duplicate is no error", Call::Add, Op::Add, -25299, {}, {}},
        {"add: too large", Call::Add, Op::Add, -25302, ZKeychainDataTooLargeException,
         "The password is too long"},
        {"add: bad reference", Call::Add, Op::Add, -25304, ZKeychainException, unexpected.arg(-25304)},
        {"add: no keychain", Call::Add, Op::Add, -25307, ZKeychainNoDefaultKeychainException,
         "There is no default keychain"},
        {"delete: not found", Call::Remove, Op::Delete, -25300, ZKeychainException, unexpected.arg(-25300)},
        {"delete: too large", Call::Remove, Op::Delete, -25302, ZKeychainException, unexpected.arg(-25302)},
        {"delete: bad reference", Call::Remove, Op::Delete, -25304, NSInternalInconsistencyException,
         "The keychain item reference is invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The call in this row has to use up the failure, because the check at the end of the loop
        // goes to the store again and must succeed.
        store->failNext(c.failing, c.status);
        // Both stay empty when nothing is thrown, which is what the rows with {} expect.
        QString name, reason;
        try {
            switch (c.call) {
            case Call::Find:
                EXPECT_TRUE(keychain.internetPasswordForURL(present).isNull());
                break;
            case Call::Set:
                // Must differ from the stored "old": an equal password is not written, so the
                // modify operation would not be reached and could not fail.
                keychain.setInternetPassword(QStringLiteral("new"), present);
                break;
            case Call::Add:
                // Relies on this item staying absent: the failed add of one row must store
                // nothing, or the next row would find the item and not add it.
                keychain.setInternetPassword(QStringLiteral("new"),
                                             ZURL::fromString(QStringLiteral("smtp://absent")));
                break;
            case Call::Remove:
                keychain.removeInternetPasswordForURL(present);
                break;
            }
        } catch (const ZException &e) {
            name = e.name();
            reason = e.reason();
        }
        EXPECT_EQ(name, c.exception);
        EXPECT_EQ(reason, c.reason);
        // Reads the password back after each failure, so a failed change or deletion that still
        // touched the item would show up.
        EXPECT_EQ(keychain.internetPasswordForURL(present), QStringLiteral("old")) << "nothing changed";
    }
}

TEST_F(ZKeychainTest, MissingArgumentsRaiseBeforeTheStoreIsAsked)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        QString reason;
    };
    // The first row leaves out both arguments, and the reason names the URL, which fixes the order
    // of the checks.
    const Case cases[] = {
        {"nil URL first", [&] { keychain.setInternetPassword(QString(), ZURL()); },
         "attempt to insert nil URL"},
        {"nil password", [&] { keychain.setInternetPassword(QString(), url); }, "attempt to insert nil password"},
        {"remove nil URL", [&] { keychain.removeInternetPasswordForURL(ZURL()); },
         "attempt to remove nil URL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // Checked after the loop, so it covers the three calls together: not even a lookup may happen
    // before the arguments are accepted.
    EXPECT_EQ(store->calls(), 0);
}

namespace {
// Answers from a script; can be told to cancel. Counts overlapping requests.
class ZKtAuthenticator : public ZAuthenticator {
    Z_OBJECT(ZKtAuthenticator)
public:
    // Atomic because requests come from several threads, while the test sets this flag from its
    // own.
    std::atomic<bool> cancel{false};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    QString seen;

protected:
    // Stands in for asking a user. The request is not passed as parameters; it is read through the
    // accessors of the base class, which is why two requests must not overlap.
    std::shared_ptr<ZPasswordInfo> passwordInfo() override
    {
        // The increment returns the new count, so a request that is alone sees 1 and an
        // overlapping one sees 2 or more.
        const int now = ++inside;
        mostInside = std::max(mostInside.load(), now);
        // The form of arg() that takes several strings fills the places in one pass, so a percent
        // sign inside a value is not taken for a place marker. A URL without a port would show as
        // -1.
        seen = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(scheme(), userName(), hostName(),
                                                      QString::number(port().value_or(-1)), title(), message());
        // Keeps the request open for a while, so that overlapping calls would have time to meet
        // and be counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Comes before the raise, so a cancelled request does not leave the count one too high.
        --inside;
        if (cancel)
            zb::raise(ZUserAbortException, nullptr, "cancelled");
        return ZPasswordInfo::passwordInfoWithUserName(userName(), QStringLiteral("pw"), savePassword());
    }
};
} // namespace

Z_DEFINE_CLASS(ZKtAuthenticator, ZAuthenticator, 0) {}

TEST(ZAuthenticator, ServesOneRequestAtATimeAndKeepsTheLastRequest)
{
    auto auth = std::make_shared<ZKtAuthenticator>();
    ZAuthenticator::setDefaultAuthenticator(auth);
    EXPECT_EQ(ZAuthenticator::defaultAuthenticator(), auth);
    const ZURL url = ZURL::fromString(QStringLiteral("pop://dave@pop.example.org:110"));
    auto info = ZAuthenticator::defaultAuthenticator()->requestPasswordInfoForURL(
        url, QStringLiteral("Title"), QStringLiteral("Message"), true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->userName(), QStringLiteral("dave"));
    EXPECT_EQ(info->password(), QStringLiteral("pw"));
    EXPECT_TRUE(info->savesPassword());
    EXPECT_EQ(auth->seen, QStringLiteral("pop|dave|pop.example.org|110|Title|Message"));
    // A description may end up in output such as logs, so the password must not be part of it.
    EXPECT_FALSE(info->description().contains(QStringLiteral("pw")));

    auth->cancel = true;
    const ZURL other = ZURL::fromString(QStringLiteral("smtp://relay.example.org"));
    try {
        auth->requestPasswordInfoForURL(other, QStringLiteral("T2"), QStringLiteral("M2"), false);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZUserAbortException);
    }
    // The details of the request are set before the question is asked and stay readable after it
    // was cancelled.
    EXPECT_EQ(auth->URL(), other);
    EXPECT_EQ(auth->title(), QStringLiteral("T2"));
    EXPECT_EQ(auth->message(), QStringLiteral("M2"));
    EXPECT_FALSE(auth->savePassword());
    // The URL names no port, and none is filled in from the scheme.
    EXPECT_FALSE(auth->port().has_value());

    auth->cancel = false; // the failed request left the authenticator ready
    std::vector<std::thread> threads;
    // Counts finished requests, so the main thread can wait for them without blocking in join().
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            auth->requestPasswordInfoForURL(url, {}, {}, false);
            ++answered;
        });
    // Other threads' questions are answered by the main loop.
    EXPECT_TRUE(zWaitUntil([&] { return answered == 4; }));
    // Joining before the wait above would block the main thread, and the workers would be left
    // waiting for answers that its loop gives.
    for (auto &t : threads)
        t.join();
    // Four threads asked at about the same time, yet no two calls of passwordInfo() overlapped.
    EXPECT_EQ(auth->mostInside, 1);

    // The user name is decoded; the IPv6 host loses its brackets.
    const ZURL escaped = ZURL::fromString(QStringLiteral("imaps://a%40b.example@[2001:db8::1]:993/"));
    auth->requestPasswordInfoForURL(escaped, QStringLiteral("T"), QStringLiteral("M"), false);
    EXPECT_EQ(auth->seen, QStringLiteral("imaps|a@b.example|2001:db8::1|993|T|M"));
    // The default is shared by the whole process; left in place, it would carry over into tests
    // that run later.
    ZAuthenticator::setDefaultAuthenticator(nullptr);
}
