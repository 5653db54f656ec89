/*
 * Checks the behaviour of ZFolder with in-memory stores and folders in place of real mail storage.
 * The tests fill a store's contents and existing names directly, then call the folder and look at
 * its results, its exceptions or the events that recorder objects collect. One rule runs through
 * the counting, flag and search tests: a message that raises ZMessageRemovedException is skipped,
 * while the other exception used there reaches the caller. Rename and create events go to the
 * observers of the folder and of its store, open and close events to the folder's alone.
 */
#include "ZStoreTestSupport.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/service/ZSession.h"
#include "ZMessage/store/ZFetchProfile.h"

#include <gtest/gtest.h>

namespace {
// A message whose flag changes fail: as removed from its store, or broken.
class ZFailingMessage : public ZMessage {
    Z_OBJECT(ZFailingMessage)
public:
    ZFailingMessage(const std::shared_ptr<ZFolder> &folder, const QString &failure)
        : ZMessage(folder, 1), _failure(failure)
    {
    }
    // Fails on every call with the exception name given at construction, so one class serves both
    // for a message that the folder must skip and for an error it must let through.
    void addFlags(const std::shared_ptr<ZFlags> &) override
    {
        throw ZException(_failure, QStringLiteral("This message already removed"));
    }

private:
    QString _failure;
};

// Every message made here has number 1. The counting test therefore singles out messages by their
// place in the store's list, not by this number.
std::shared_ptr<ZMessage> messageWithFlags(const std::shared_ptr<ZFolder> &folder, quint32 flags)
{
    auto message = std::make_shared<ZMessage>(folder, 1);
    message->addFlags(ZFlags::flagsWithSystemFlags(flags));
    return message;
}

// The cast is unchecked: it relies on the memory store handing out ZMemoryFolder objects. The
// tests need that type for its extra fields, such as removedNumbers.
std::shared_ptr<ZMemoryFolder> memoryFolder(const std::shared_ptr<ZMemoryStore> &store,
                                            const QString &name)
{
    return std::static_pointer_cast<ZMemoryFolder>(store->folderForName(name));
}
} // namespace

Z_DEFINE_CLASS(ZFailingMessage, ZMessage, 0) {}

TEST(ZFolder, HierarchyFollowsFullNamesAndTheSeparator)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto other = std::make_shared<ZMemoryStore>();
    // Makes a new object on each call, so the results cannot rest on pointer identity: in the case
    // "itself" the two folders are different objects with the same name.
    auto folder = [&](const QString &name, const QString &separator = QStringLiteral("/")) {
        return std::make_shared<ZMemoryFolder>(store, name, separator);
    };
    struct Case {
        const char *name;
        std::shared_ptr<ZFolder> folder;
        std::shared_ptr<ZFolder> ancestor;
        bool descendant;
        // An empty name means the ancestor itself, a null one that the folder is not below it.
        // "ab" begins with "a" but has no separator after it, so it is no descendant; with a null
        // separator "a.b" is not below "a" either.
        QString relative; // from ancestor to folder; null: none
    } cases[] = {
        {"child", folder("a/b"), folder("a"), true, "b"},
        {"two levels", folder("a/b/c"), folder("a"), true, "b/c"},
        {"same prefix, no separator", folder("ab"), folder("a"), false, QString()},
        {"itself", folder("a"), folder("a"), true, ""},
        {"root", folder("a/b"), folder(""), true, "a/b"},
        {"root of nothing", folder(""), folder("a"), false, QString()},
        {"above", folder("a"), folder("a/b"), false, QString()},
        {"no separator", folder("a.b", QString()), folder("a", QString()), false, QString()},
        {"other store", std::make_shared<ZMemoryFolder>(other, "a/b"), folder("a"), false,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.folder->isDescendantOfFolder(*c.ancestor), c.descendant);
        const QString relative = c.ancestor->relativeNameToFolder(*c.folder);
        EXPECT_EQ(relative, c.relative);
        // QString compares null and empty as equal, so the comparison above would not notice "" in
        // place of a null name.
        EXPECT_EQ(relative.isNull(), c.relative.isNull());
    }
}

TEST(ZFolder, CountsSkipRemovedMessages)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("INBOX"));
    EXPECT_EQ(folder->unreadMessageCount(), -1); // closed
    folder->openWithMode(ZFolder::ReadWrite);
    EXPECT_EQ(folder->newMessageCount(), 0);

    // Places in this list count from 1. New messages carry Recent: places 1 and 3. Unread ones
    // lack Seen: 1 and 5. Drafts are 2 and 5. The null at place 4 adds to no count and is left out
    // of messages(), which gives 4 of the 5 entries.
    store->contents[QStringLiteral("INBOX")] = {
        messageWithFlags(folder, ZFlags::Recent),
        messageWithFlags(folder, ZFlags::Seen | ZFlags::Draft),
        messageWithFlags(folder, ZFlags::Recent | ZFlags::Seen),
        nullptr, // a number that gives no message
        messageWithFlags(folder, ZFlags::Draft),
    };
    EXPECT_EQ(folder->newMessageCount(), 2);
    EXPECT_EQ(folder->unreadMessageCount(), 2);
    EXPECT_EQ(folder->draftMessageCount(), 2);
    EXPECT_EQ(folder->messages().size(), 4);

    // Place 1 now acts as removed, which leaves the Recent message at place 3: the count falls
    // from 2 to 1 instead of the call failing.
    folder->removedNumbers = {1};
    EXPECT_EQ(folder->newMessageCount(), 1);
    folder->brokenNumber = 5;
    EXPECT_EQ(zRaisedName([&] { folder->draftMessageCount(); }),
              QStringLiteral("ZTestBrokenException"));
}

TEST(ZFolder, FlagChangesSkipExpungedAndRemovedMessages)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("INBOX"));
    auto plain = messageWithFlags(folder, 0);
    auto expunged = messageWithFlags(folder, 0);
    expunged->setExpunged(true);
    auto removed = std::make_shared<ZFailingMessage>(folder, ZMessageRemovedException);
    // The list mixes a usable message with three kinds to be passed over: one that throws as
    // removed, one marked expunged and a null pointer.
    const ZMessageList messages{plain, removed, expunged, nullptr};

    // An empty or null flag set changes nothing and raises nothing.
    folder->addFlags(ZFlags::flags(), messages);
    folder->addFlags(nullptr, messages);
    EXPECT_TRUE(plain->flags()->isEmpty());

    folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), messages);
    EXPECT_TRUE(plain->containsSystemFlags(ZFlags::Flagged));
    EXPECT_FALSE(expunged->containsSystemFlags(ZFlags::Flagged));

    folder->removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {plain});
    EXPECT_FALSE(plain->containsSystemFlags(ZFlags::Flagged));
    folder->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {plain, expunged});
    EXPECT_EQ(plain->flags()->systemFlags(), ZFlags::Seen);
    EXPECT_TRUE(expunged->flags()->isEmpty());

    auto broken = std::make_shared<ZFailingMessage>(folder, QStringLiteral("ZTestBrokenException"));
    EXPECT_EQ(zRaisedName(
                  [&] { folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {broken}); }),
              QStringLiteral("ZTestBrokenException"));

    folder->setCorrectedCharset(QStringLiteral("koi8-r"), messages);
    EXPECT_EQ(plain->correctedCharset(), QStringLiteral("koi8-r"));
    EXPECT_TRUE(expunged->correctedCharset().isNull());
}

TEST(ZFolder, CopyAppendsToAnExistingFolderOnly)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto source = memoryFolder(store, QStringLiteral("INBOX"));
    const ZMessageList messages{messageWithFlags(source, 0)};

    // folderForName() gives an object even for a name that does not exist in the store, so the
    // copy itself has to find out. The exception carries the target folder under ZFolderKey, which
    // tells the caller which one is missing.
    const ZException missing =
        zRaisedException([&] { source->copyMessages(messages, store->folderForName("x")); });
    EXPECT_EQ(missing.name(), ZFolderNotFoundException);
    EXPECT_EQ(missing.reason(), QStringLiteral("Folder 'x' not found"));
    EXPECT_EQ(zObject<ZFolder>(missing.userInfo().value(ZFolderKey))->fullName(), "x");

    QString reason;
    EXPECT_EQ(zRaisedName([&] { source->copyMessages(messages, nullptr); }, &reason),
              NSInvalidArgumentException);
    EXPECT_EQ(reason, QStringLiteral("Cannot copy messages to nil folder"));

    store->existing.insert(QStringLiteral("x"));
    source->copyMessages(messages, store->folderForName("x"));
    EXPECT_EQ(store->contents.value(QStringLiteral("x")), messages);

    const ZException closed = zRaisedException([&] { zm::raiseFolderClosedException(*source); });
    EXPECT_EQ(closed.name(), ZFolderClosedException);
    EXPECT_EQ(closed.reason(), QStringLiteral("Folder 'INBOX' closed"));
}

TEST(ZFolder, FolderEventsArePostedOnTheFolderAndItsStore)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("a"));
    auto renamed = store->folderForName(QStringLiteral("b"));
    auto onFolder = std::make_shared<ZEveryCallbackRecorder>();
    auto onStore = std::make_shared<ZEveryCallbackRecorder>();
    folder->addFolderObserver(onFolder);
    folder->addConnectionObserver(onFolder);
    store->addFolderObserver(onStore);

    // One rename gives two events with the same user info but different callback names and
    // objects: the folder for its own observers, the store for the store's.
    folder->renameTo(renamed);
    const QVariantMap expected{{ZFolderKey, zVariant(std::shared_ptr<ZFolder>(folder))},
                               {ZNewFolderKey, zVariant(renamed)}};
    EXPECT_EQ(onFolder->received, QStringList{"folderDidRename:"});
    EXPECT_EQ(onFolder->last.userInfo(), expected);
    EXPECT_EQ(onFolder->last.object(), folder);
    EXPECT_EQ(onStore->received, QStringList{"storeFolderDidRename:"});
    EXPECT_EQ(onStore->last.userInfo(), expected);
    EXPECT_EQ(onStore->last.object(), store);

    folder->createWithType(ZFolder::HoldsMessages);
    EXPECT_EQ(onStore->received.last(), QStringLiteral("storeFolderDidCreate:"));
    EXPECT_EQ(onStore->last.userInfo().keys(), QStringList{ZFolderKey});

    // Other families reach the folder's observers only.
    folder->openWithMode(ZFolder::ReadOnly);
    folder->close(false);
    // mid(2) skips the rename and create events received before, which make four together with
    // open and close. The store has stayed at two.
    EXPECT_EQ(onFolder->received.mid(2), (QStringList{"folderDidOpen:", "folderDidClose:"}));
    EXPECT_TRUE(onFolder->last.userInfo().isEmpty());
    EXPECT_EQ(onStore->received.size(), 2);

    folder->removeFolderObserver(onFolder.get());
    // The folder's recorder stays at four, while the store's still gets its third event. The last
    // check below expects that same three, since the orphan's rename adds none.
    folder->renameTo(renamed);
    EXPECT_EQ(onFolder->received.size(), 4);

    // Without its store a folder posts only on itself.
    auto orphan = std::make_shared<ZMemoryFolder>(nullptr, QStringLiteral("c"));
    orphan->addFolderObserver(onFolder);
    orphan->renameTo(renamed);
    EXPECT_EQ(onFolder->received.last(), QStringLiteral("folderDidRename:"));
    EXPECT_EQ(onStore->received.size(), 3);
}

TEST(ZFolder, ObserversAreRegisteredOnlyForWhatTheyImplement)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("INBOX"));
    auto addOnly = std::make_shared<ZOneCallbackRecorder>();
    auto every = std::make_shared<ZEveryCallbackRecorder>();
    // addOnly has a callback for added messages alone. Registering it for the whole family must
    // not bring it the removal notice, which it has no callback to answer.
    folder->addMessageCountObserver(addOnly);
    folder->addMessageCountObserver(every);
    folder->addMessageChangedObserver(every);
    folder->addMessageCountObserver(nullptr);

    const ZMessageList messages{messageWithFlags(folder, 0)};
    folder->appendMessages(messages);
    folder->notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification);
    folder->notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, messages);

    EXPECT_EQ(addOnly->received, QStringList{"folderDidAddMessages:"});
    EXPECT_EQ(addOnly->last.userInfo().value(ZMessagesKey).toList(),
              QVariantList{zVariant(messages.first())});
    EXPECT_EQ(every->received, (QStringList{"folderDidAddMessages:", "folderDidRemoveMessages:",
                                            "folderDidChangeFlags:"}));

    folder->removeMessageCountObserver(addOnly.get());
    folder->appendMessages(messages);
    EXPECT_EQ(addOnly->received.size(), 1);
}

TEST(ZFolder, BaseOperations)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("a/b"));
    EXPECT_EQ(folder->name(), QStringLiteral("b"));
    EXPECT_EQ(ZFolder::folderWithFolder(*folder)->fullName(), QStringLiteral("a/b"));
    EXPECT_EQ(folder->mode(), ZFolder::Closed);
    EXPECT_TRUE(folder->isSubscribed());
    EXPECT_EQ(folder->property(), nullptr);
    folder->fetchItemsInProfile(ZFetchProfile(), {}); // nothing to do in the base
    EXPECT_EQ(zRaisedName([&] { folder->foldersWithPattern(QStringLiteral("%")); }),
              NSGenericException);
    EXPECT_EQ(zRaisedName([&] { folder->expunge(); }), NSGenericException);
}

namespace {
// Never supplies a password and ignores what it is given. The test just compares the session's
// pointer, so these methods need no behaviour.
class ZQuietSession : public ZSession {
public:
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &,
                                                             bool) override
    {
        return nullptr;
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) override {}
};
} // namespace

TEST(ZFolder, MessagesMadeInAFolderTakeTheStoresSession)
{
    auto session = std::make_shared<ZQuietSession>();
    auto store = std::make_shared<ZMemoryStore>();
    store->setSession(session);
    auto folder = memoryFolder(store, QStringLiteral("INBOX"));

    // The blank line ends the headers, so the first two cases load both parts. Empty data leaves
    // both unloaded, yet the message still has its folder, number and session.
    struct Case {
        const char *name;
        QByteArray data;
        bool createFlags;
        bool headersLoaded;
        bool contentLoaded;
    } cases[] = {
        {"whole message", "Subject: hi\r\n\r\nbody\r\n", true, true, true},
        {"flags kept elsewhere", "Subject: hi\r\n\r\nbody\r\n", false, true, true},
        {"nothing loaded yet", QByteArray(), true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZMessage message(folder, 7, c.data, c.createFlags);
        EXPECT_EQ(message.folder(), folder);
        EXPECT_EQ(message.messageNumber(), 7);
        EXPECT_EQ(message.session(), session);
        // Without createFlags the flags pointer is null, which differs from an empty flag set;
        // code that reads flags() has to allow for it.
        EXPECT_EQ(message.flags() != nullptr, c.createFlags);
        EXPECT_FALSE(message.isModified());
        EXPECT_FALSE(message.isExpunged());
        EXPECT_TRUE(message.allowsContentLoading());
        EXPECT_EQ(message.isHeadersLoaded(), c.headersLoaded);
        EXPECT_EQ(message.isContentLoaded(), c.contentLoaded);
    }
    // Without a folder there is no store to take a session from. This constructor still creates
    // flags, so flags() is empty and not null.
    ZMessage orphan(std::shared_ptr<ZFolder>(), 1);
    EXPECT_EQ(orphan.session(), nullptr);
    EXPECT_TRUE(orphan.flags()->isEmpty());
}

namespace {
// Matches messages whose subject holds "x"; message 2 has gone from its store.
class ZSubjectXTerm : public ZSearchTerm {
    Z_OBJECT(ZSubjectXTerm)
public:
    // Numbers 2 and 9 throw before the subject is read, so their subjects have no bearing on the
    // result. The search drops number 2 as removed, while the failure of number 9 must reach the
    // caller.
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override
    {
        if (message->messageNumber() == 2)
            throw ZException(ZMessageRemovedException,
                             QStringLiteral("This message already removed"));
        if (message->messageNumber() == 9)
            throw ZException(QStringLiteral("ZTestBrokenException"), QStringLiteral("broken"));
        return message->subject().contains(QLatin1Char('x'));
    }
};
} // namespace

Z_DEFINE_CLASS(ZSubjectXTerm, ZSearchTerm, 0) {}

TEST(ZFolder, LocalSearchKeepsListOrderAndDropsRemovedMessages)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto folder = memoryFolder(store, QStringLiteral("INBOX"));
    auto message = [&](qint64 number, const char *subject) {
        return std::make_shared<ZMessage>(folder, number,
                                          QByteArray("Subject: ") + subject + "\r\n\r\n");
    };
    const ZMessageList messages{message(3, "x3"), message(1, "a"), message(2, "x2"),
                                message(4, "x4")};
    auto term = std::make_shared<ZSubjectXTerm>();
    // Message 1 has no x and message 2 throws as removed although its subject is "x2", so entries
    // 0 and 3 remain, the same pointers in the order given.
    EXPECT_EQ(folder->messagesMatchingSearchTerm(term, messages),
              (ZMessageList{messages[0], messages[3]}));
    // A null term matches nothing rather than everything.
    EXPECT_TRUE(folder->messagesMatchingSearchTerm(nullptr, messages).isEmpty());
    EXPECT_TRUE(folder->messagesMatchingSearchTerm(term, {}).isEmpty());
    EXPECT_EQ(zRaisedName([&] { folder->messagesMatchingSearchTerm(term, {message(9, "x")}); }),
              QStringLiteral("ZTestBrokenException"));

    // Without a list the search covers the folder's own messages, here the two from the store;
    // ZAllTerm accepts both, "b" included.
    store->contents[QStringLiteral("INBOX")] = {message(1, "x1"), message(2, "b")};
    EXPECT_EQ(folder->messagesMatchingSearchTerm(ZAllTerm::term()).size(), 2);
}
