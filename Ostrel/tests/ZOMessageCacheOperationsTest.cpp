// What the message cache does with its elements: appends (UIDs, temporary
// UIDs, failures part way), expunges, flag changes with their counts,
// lookups by UID sets, a message's bytes, and the observers.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <atomic>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZOCacheTestSupport.h"

#include <gtest/gtest.h>

using namespace ocachetest;
using Field = ZOCacheElement::Field;

namespace {

ZMessageList messagesWithSubjects(const QList<QByteArray> &subjects)
{
    ZMessageList messages;
    for (const QByteArray &subject : subjects)
        messages << message(subject);
    return messages;
}

// An open cache with an observer.
struct OpenCache {
    // Declared before the cache because the cache's initializer asks it for a path. Members are
    // destroyed in reverse order, so the cache also goes before its folder does.
    ZOCacheTestFolder folder;
    ZOMessageCache cache{folder.messagePath()};
    std::shared_ptr<ZOTestCacheObserver> observer = std::make_shared<ZOTestCacheObserver>();
    OpenCache()
    {
        // The observer is added before the open, so a report made by the open itself would be
        // recorded too. Tests that compare the whole list of reports therefore also check that
        // opening an empty folder reports nothing.
        cache.addObserver(observer);
        cache.open();
    }
    ~OpenCache() { cache.close(); }
    // The default of -1 gives the messages no temporary UID. Any other start is counted upwards by
    // position: three subjects with 10 get 10, 11 and 12.
    void append(const QList<QByteArray> &subjects, qint64 firstTemporaryUid = -1)
    {
        // No session is needed here: these messages carry their bytes with them, so nothing has to
        // be fetched to write their files.
        cache.appendMessages(messagesWithSubjects(subjects), firstTemporaryUid, ZOBodies::Cached, nullptr);
    }
};

// A message that fails while it writes itself.
class FailingMessage : public ZMessage {
public:
    // The base class receives a complete message, and only the override below fails. The failure
    // thus strikes while the cache writes the file, which is when a half-written one could be left
    // behind.
    FailingMessage(const QByteArray &bytes, QString failure) : ZMessage(nullptr, bytes), m_failure(std::move(failure))
    {}
    void writeToStream(const std::shared_ptr<ZStream> &, const QStringList &) override
    {
        // The exception's name is chosen by the test case, because the cache decides by that name
        // whether to skip the message or to end the append.
        throw ZException(m_failure, QStringLiteral("failed on purpose"));
    }

private:
    QString m_failure;
};

std::shared_ptr<ZSequenceSet> set(const char *text)
{
    return ZSequenceSet::sequenceSetWithString(QString::fromLatin1(text));
}

// No value and an empty list both come out as an empty list here. Where the difference matters, as
// for a null set, the test must look at the optional itself.
QList<qint64> uidsOf(const std::optional<ZOCacheElements> &elements, bool temporary = false)
{
    QList<qint64> uids;
    for (const auto &element : elements.value_or(ZOCacheElements()))
        uids << (temporary ? element->temporaryUid() : element->uid());
    return uids;
}

// The INBOX of a scripted server, opened read-write, its messages given
// what their summaries need in one round trip (as a mail check does).
struct ScriptedInbox {
    std::shared_ptr<ZOTestSession> session = std::make_shared<ZOTestSession>();
    std::shared_ptr<ZIMAPStore> store;
    std::shared_ptr<ZFolder> inbox;
    explicit ScriptedInbox(ZScriptedServer &server)
    {
        // The order is fixed by the scripts: connecting uses up the greeting, opening the folder
        // sends SELECT as A0000, and the fetch below is A0001. Another command in between would
        // shift the tags and break the match.
        store = ZIMAPStore::storeWithSession(
            session, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
        store->connect();
        inbox = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
        inbox->openWithMode(ZFolder::ReadWrite);
        // With the summaries fetched here, the appends later have them at hand. That is why the
        // scripts expect nothing but body fetches after A0001.
        inbox->fetchItemsInProfile(*ZOCacheElement::fetchProfileForMessage(nullptr), inbox->messages());
    }
    // Lets the connection go, so that the server sees the end of its script.
    void release()
    {
        // Both pointers have to go before the test calls finish() on the server. The folder is
        // dropped before the store it came from.
        inbox.reset();
        store.reset();
    }
};

} // namespace

TEST(ZOMessageCacheOperationsTest, AppendedMessagesGetNewFilesAndTemporaryUids)
{
    OpenCache open;
    open.append({"a", "b", "c"}, 10);
    open.append({"d"});
    const ZOCacheElements elements = open.cache.elements();
    ASSERT_EQ(elements.size(), 4);
    // A generated name is a number, a dot, the process ID, an underscore and a counter. The
    // process ID keeps apart the names of two processes that append in the same second.
    const QRegularExpression generated(QStringLiteral("^\\d+\\.%1_\\d+$").arg(::getpid()));
    QSet<QByteArray> names;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const auto &element = elements.at(i);
        SCOPED_TRACE(i);
        EXPECT_TRUE(generated.match(QString::fromLatin1(element->fileName())).hasMatch()) << element->fileName().data();
        // The first append numbers its three messages 10, 11 and 12. The fourth message comes from
        // an append without a start and stays at -1, so the numbering does not carry over from one
        // append to the next.
        EXPECT_EQ(element->temporaryUid(), i < 3 ? 10 + i : -1);
        EXPECT_EQ(element->uid(), -1);
        const QString path = open.cache.pathForElement(element);
        // The expected bytes are built from the subject the element itself reports, so an element
        // that pointed at another message's file would be caught.
        EXPECT_EQ(fileBytes(path), messageBytes(element->string(Field::Subject)));
        EXPECT_EQ(element->size(), quint32(QFileInfo(path).size()));
        // The element must hold the very modification time of its file: that time is how a later
        // read can tell whether the file has changed since the element was filled.
        EXPECT_EQ(element->lastModifiedTimeInterval(), modificationTime(path));
        names.insert(element->fileName());
    }
    // Both appends can fall in the same second, where only the counter tells the names apart. A
    // name used twice would make the set smaller than four.
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(open.observer->reports(), QStringList({"add 3", "add 1"}));
    EXPECT_EQ(open.cache.messages(), 4);
    EXPECT_EQ(open.cache.unseen(), 4);
    // Names beginning with ".new." belong to files still being written. None may remain once the
    // append has returned.
    EXPECT_TRUE(entries(open.folder.messagePath()).filter(QRegularExpression("^\\.new\\.")).isEmpty());
}

TEST(ZOMessageCacheOperationsTest, ANameThatIsTakenIsNeverWrittenOver)
{
    OpenCache open;
    // The names the next append would take, for the next few seconds.
    const qint64 now = qint64(::time(nullptr));
    QStringList taken;
    // Three seconds with two counters each make six names. The seconds after `now` are taken as
    // well because the clock may move on before the append picks its name.
    for (qint64 t = now; t < now + 3; ++t)
        for (int n = 0; n < 2; ++n)
            taken << QStringLiteral("%1.%2_%3").arg(t).arg(::getpid()).arg(n);
    for (const QString &name : taken)
        writeFile(open.folder.filePath(name), "someone else's");
    open.append({"new"});
    const auto element = open.cache.elements().first();
    EXPECT_FALSE(taken.contains(QString::fromLatin1(element->fileName())));
    // Counters 0 and 1 are taken in each of these seconds, so the first free name ends in _2
    // whichever of them the append falls in.
    EXPECT_TRUE(element->fileName().endsWith("_2"));
    for (const QString &name : taken)
        EXPECT_EQ(fileBytes(open.folder.filePath(name)), "someone else's");
}

TEST(ZOMessageCacheOperationsTest, AFailurePartWayKeepsWhatCameBefore)
{
    struct Case {
        const char *name;
        QString failure;
        QByteArrayList listed;
        bool raises;
    } cases[] = {
        {"removed from its folder meanwhile: skipped", ZMessageRemovedException, {"one", "three"}, false},
        {"any other failure ends the append", NSGenericException, {"one"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenCache open;
        ZLogCapture quiet;
        // The failing message stands in the middle, so the result shows both that the one before
        // it is kept and whether the one after it is still reached.
        const ZMessageList messages = {message("one"), std::make_shared<FailingMessage>(messageBytes("two"), c.failure),
                                       message("three")};
        bool raised = false;
        try {
            // Numbering starts at 0, which is a real temporary UID and not a sign that there is
            // none.
            open.cache.appendMessages(messages, 0, ZOBodies::Cached, nullptr);
        } catch (const ZException &e) {
            raised = true;
            EXPECT_EQ(e.name(), c.failure);
        }
        EXPECT_EQ(raised, c.raises);
        QByteArrayList listed;
        for (const auto &element : open.cache.elements())
            listed << element->string(Field::Subject);
        EXPECT_EQ(listed, c.listed);
        // One report covers the whole append, and it comes even when the append ends by raising:
        // in the second case observers still hear "add 1" for the message that got in.
        EXPECT_EQ(open.observer->reports(), QStringList({QStringLiteral("add %1").arg(c.listed.size())}));
        // Only the listed messages' files are there, nothing half-written.
        EXPECT_EQ(entries(open.folder.messagePath()).filter(QRegularExpression("^\\d")).size(), c.listed.size());
        // The failed message may have begun its temporary file before it raised, so that file has
        // to be cleaned up in both cases.
        EXPECT_TRUE(entries(open.folder.messagePath()).filter(QRegularExpression("^\\.new\\.")).isEmpty());
        if (!c.raises) {
            // A temporary UID is the start plus the position in the list. "one" gets 0, the
            // skipped "two" would have had 1, and "three" gets 2 rather than moving up.
            EXPECT_EQ(open.cache.elements().last()->temporaryUid(), 2) << "positions are not reused";
        }
    }
}

TEST(ZOMessageCacheOperationsTest, MessagesOfTheAccountKeepTheirUids)
{
    // The list must match the client's request character for character, order included, since the
    // script compares the whole command line.
    const QString fields = QStringLiteral(
        "(Date Subject From Sender Reply-To To Cc Bcc Content-Type Message-ID In-Reply-To References X-Priority)");
    const QByteArray body = messageBytes("on the server");
    // In the script, S lines are sent, C lines are expected from the client, and R lines carry the
    // raw bytes of the literal announced just before. Their number must fit the braces: the lone
    // CR LF is the {2} of an empty header block.
    ZScriptedServer server(
        {"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 2 EXISTS",
         "S: A0000 OK [READ-WRITE] done",
         "C: A0001 FETCH 1:2 (FLAGS UID INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS " + fields + "])",
         "S: * 1 FETCH (UID 41 RFC822.SIZE 10 FLAGS () INTERNALDATE \"02-Jan-2007 09:00:00 +0000\" "
         "BODY[HEADER.FIELDS " + fields + "] {2}",
         "R: \r\n", "S: )",
         "S: * 2 FETCH (UID 42 RFC822.SIZE " + QString::number(body.size()) + " FLAGS (\\Seen) INTERNALDATE "
         "\"02-Jan-2007 09:00:00 +0000\" BODY[HEADER.FIELDS " + fields + "] {2}",
         "R: \r\n", "S: )", "S: A0001 OK done",
         // Bodies come in one command for the whole batch.
         "C: A0002 UID FETCH 42 BODY.PEEK[]", "S: * 2 FETCH (UID 42 BODY[] {" + QString::number(body.size()) + "}",
         "R: " + QString::fromLatin1(body), "S: )", "S: A0002 OK done"});
    ScriptedInbox scripted(server);
    const auto &session = scripted.session;
    // A reference and not a copy: a second shared pointer would keep the folder alive after
    // release() and with it the connection.
    auto &inbox = scripted.inbox;

    OpenCache open;
    // A start of 5 is passed although these messages have real UIDs. A message of the account
    // keeps its UID and gets no temporary one, as the -1 checked below for UID 42 shows.
    open.cache.appendMessages({inbox->messageWithMessageNumber(1)}, 5, ZOBodies::NotCached, session);
    open.cache.appendMessages({inbox->messageWithMessageNumber(2)}, 5, ZOBodies::Cached, session);
    const ZOCacheElements elements = open.cache.elements();
    ASSERT_EQ(elements.size(), 2);
    EXPECT_EQ(elements.at(0)->uid(), 41);
    // A message with a UID has no stored file name, because its file is named after the UID. With
    // NotCached no such file is written, and the script would not expect a fetch for message 1
    // either.
    EXPECT_TRUE(elements.at(0)->fileName().isNull());
    EXPECT_FALSE(QFile::exists(open.folder.filePath(QStringLiteral("41"))));
    EXPECT_EQ(elements.at(1)->uid(), 42);
    EXPECT_EQ(elements.at(1)->temporaryUid(), -1);
    EXPECT_EQ(fileBytes(open.folder.filePath(QStringLiteral("42"))), body);
    EXPECT_EQ(open.cache.contentDataForElement(elements.at(1)), "Body of on the server\r\n");
    // UID 42 came with \Seen and UID 41 without flags, so the server's flags have to be taken over
    // for the count to be 1.
    EXPECT_EQ(open.cache.unseen(), 1);
    EXPECT_EQ(open.cache.elementWithUid(42), elements.at(1));
    scripted.release();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZOMessageCacheOperationsTest, ABodyTheBatchReplyLeavesOutIsFetchedOnItsOwn)
{
    const QString fields = QStringLiteral(
        "(Date Subject From Sender Reply-To To Cc Bcc Content-Type Message-ID In-Reply-To References X-Priority)");
    const QByteArray first = messageBytes("first"), second = messageBytes("second");
    const auto literal = [](const QByteArray &bytes) { return "{" + QString::number(bytes.size()) + "}"; };
    // The batch asks for 41:42 and the reply holds 42 alone. The second request, A0003, names
    // message 1 by its sequence number instead of its UID, and its reply carries no UID, so the
    // body must be matched to its message by number.
    ZScriptedServer server(
        {"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 2 EXISTS",
         "S: A0000 OK [READ-WRITE] done",
         "C: A0001 FETCH 1:2 (FLAGS UID INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS " + fields + "])",
         "S: * 1 FETCH (UID 41 RFC822.SIZE " + QString::number(first.size())
             + " FLAGS () INTERNALDATE \"02-Jan-2007 09:00:00 +0000\" BODY[HEADER.FIELDS " + fields + "] {2}",
         "R: \r\n", "S: )",
         "S: * 2 FETCH (UID 42 RFC822.SIZE " + QString::number(second.size())
             + " FLAGS () INTERNALDATE \"02-Jan-2007 09:00:00 +0000\" BODY[HEADER.FIELDS " + fields + "] {2}",
         "R: \r\n", "S: )", "S: A0001 OK done",
         // The reply of the batch leaves UID 41 out: it asks on its own.
         "C: A0002 UID FETCH 41:42 BODY.PEEK[]", "S: * 2 FETCH (UID 42 BODY[] " + literal(second),
         "R: " + QString::fromLatin1(second), "S: )", "S: A0002 OK done", "C: A0003 FETCH 1 BODY.PEEK[]",
         "S: * 1 FETCH (BODY[] " + literal(first), "R: " + QString::fromLatin1(first), "S: )",
         "S: A0003 OK done"});
    ScriptedInbox scripted(server);
    const auto &session = scripted.session;
    auto &inbox = scripted.inbox;

    OpenCache open;
    open.cache.appendMessages(inbox->messages(), -1, ZOBodies::Cached, session);
    const ZOCacheElements elements = open.cache.elements();
    ASSERT_EQ(elements.size(), 2);
    // The elements stand in the order of the messages handed in, not in the order the bodies
    // arrived: 42 came first over the wire.
    EXPECT_EQ(elements.at(0)->uid(), 41);
    EXPECT_EQ(elements.at(1)->uid(), 42);
    EXPECT_EQ(fileBytes(open.folder.filePath(QStringLiteral("41"))), first);
    EXPECT_EQ(fileBytes(open.folder.filePath(QStringLiteral("42"))), second);
    EXPECT_EQ(open.cache.contentDataForElement(elements.at(0)), "Body of first\r\n");
    scripted.release();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZOMessageCacheOperationsTest, ExpungeRemovesDeletedMessagesAndTheirFiles)
{
    OpenCache open;
    open.append({"a", "b", "c"});
    ZOCacheElements elements = open.cache.elements();
    const auto deleted = ZFlags::flagsWithSystemFlags(ZFlags::Deleted);
    // The first and last are marked and the middle one is not, so the expunge has to leave a
    // gap-free list from two separate removals.
    open.cache.addFlags(deleted, {elements.at(0), elements.at(2)});
    EXPECT_EQ(open.cache.deleted(), 2);
    const QString first = open.cache.pathForElement(elements.at(0));
    open.cache.expunge();
    EXPECT_EQ(open.cache.elements(), ZOCacheElements({elements.at(1)}));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(open.cache.messages(), 1);
    EXPECT_EQ(open.cache.deleted(), 0);
    EXPECT_EQ(open.observer->reports().last(), "expunge 2");

    // A file that cannot be removed stops the expunge with its reason.
    open.append({"d", "e"});
    elements = open.cache.elements();
    // The elements are now "b", "d" and "e", in that order, and all three are to be expunged.
    open.cache.addFlags(deleted, elements);
    const QString stuck = open.cache.pathForElement(elements.at(1));
    QFile::remove(stuck);
    // A directory with something in it takes the place of the file of "d". Removing it as a file
    // fails whatever the rights of the user who runs the test, which a write-protected file would
    // not ensure.
    QDir().mkpath(stuck + "/inside");
    try {
        open.cache.expungeElements(elements);
        ADD_FAILURE() << "no failure";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSGenericException);
        EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Cannot remove '%1': ").arg(stuck)));
    }
    // "b" was removed before the failure, "d" is the stuck one and "e" was never reached. List and
    // files stay in step because an element leaves the list only when its file is gone.
    EXPECT_EQ(open.cache.elements().size(), 2) << "the first went, the rest stay";
    // The removal that did succeed is reported although the call raised, so observers do not go on
    // showing "b".
    EXPECT_EQ(open.observer->reports().last(), "expunge 1");
}

TEST(ZOMessageCacheOperationsTest, OperationsOnAClosedCacheRaise)
{
    ZOCacheTestFolder folder;
    ZOMessageCache cache(folder.messagePath());
    const auto element = std::make_shared<ZOCacheElement>();
    // The element handed in is not in the cache at all. The same exception is expected throughout,
    // so the check for a closed folder has to come before any look at the arguments.
    const std::function<void()> operations[] = {
        [&] { cache.expunge(); },
        [&] { cache.expungeElements({element}); },
        [&] { cache.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {element}); },
        [&] { cache.setCorrectedCharset(QStringLiteral("utf-8"), {element}); },
        [&] { cache.lastUid(); },
        [&] { cache.elementWithUid(1); },
        [&] { cache.elementsWithUidSet(set("1:*")); },
    };
    for (const auto &operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no failure";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
            EXPECT_EQ(e.reason(), "This operation not allowed on a closed folder");
        }
    }
    // With no elements there is nothing to do, and clearing the recent flags is allowed on a
    // closed cache as well. An exception from either call would end the test as a failure.
    cache.expungeElements({});
    cache.removeAllRecentFlags();
}

TEST(ZOMessageCacheOperationsTest, FlagChangesKeepTheCountsAndReportOnlyChanges)
{
    OpenCache open;
    open.append({"a", "b"});
    const ZOCacheElements elements = open.cache.elements();
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    open.cache.addFlags(seen, {elements.at(0)});
    EXPECT_EQ(open.cache.unseen(), 1);
    EXPECT_EQ(open.observer->reports().last(), "flags 1");
    // The three calls that follow change nothing, each in its own way: adding a flag already set,
    // setting the same flags again, and removing one that is not there.
    const QStringList before = open.observer->reports();
    open.cache.addFlags(seen, {elements.at(0)});
    open.cache.setFlags(seen, {elements.at(0)}); // the very flags it holds
    open.cache.removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {elements.at(1)});
    EXPECT_EQ(open.observer->reports(), before) << "nothing changed, nothing reported";
    EXPECT_EQ(open.cache.unseen(), 1);

    // A copy of an element stands for it and gets the change too.
    const auto copy = elements.at(1)->copy();
    // setFlags replaces the whole set, so one call moves three counts: unseen falls from 1 to 0,
    // while recent and draft rise to 1.
    open.cache.setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Recent | ZFlags::Draft), {copy});
    EXPECT_EQ(copy->systemFlags(), elements.at(1)->systemFlags());
    // The report names the cache's own element and not the copy that was passed in, so observers
    // can compare it with the elements they already hold.
    EXPECT_EQ(open.observer->lastElements(), ZOCacheElements({elements.at(1)}));
    EXPECT_EQ(open.cache.unseen(), 0);
    EXPECT_EQ(open.cache.recent(), 1);
    EXPECT_EQ(open.cache.draft(), 1);
    open.cache.removeAllRecentFlags();
    EXPECT_EQ(open.cache.recent(), 0);
    // The list was taken before the change, yet its element shows it: elements() hands out the
    // cache's own objects, not snapshots of them.
    EXPECT_FALSE(elements.at(1)->systemFlags() & ZFlags::Recent);

    open.cache.setCorrectedCharset(QStringLiteral("iso-2022-jp"), {elements.at(0)});
    EXPECT_EQ(open.cache.correctedCharsetForElement(elements.at(0)), "iso-2022-jp");
    EXPECT_EQ(open.observer->reports().last(), "charset 1");
}

namespace {

// An open cache whose index holds elements of these UIDs and, at its end,
// one appended offline with temporary UID 3 (where the offline command
// cache puts them: into the index of the closed folder).
struct CacheWithUids : OpenCache {
    explicit CacheWithUids(const QList<qint64> &uids)
    {
        // The index may be replaced only while the cache is closed. The constructor of the base
        // has opened it, so it is closed, given the new file and opened again to read it.
        cache.close();
        QByteArray bytes = ZOMessageCacheFile::dataWithElements({});
        for (qint64 uid : uids) {
            ZOCacheElement element;
            element.setUid(uid);
            element.encode(bytes);
        }
        ZOCacheElement offline;
        offline.setFileName("1700000000.1_0");
        offline.setTemporaryUid(3);
        offline.encode(bytes);
        // The header was made for no elements, and its count is a big-endian 32-bit number at byte
        // 8. It has to be set to what was appended since: for the UIDs 5 and 7 that is 3, with the
        // offline element.
        qToBigEndian<quint32>(quint32(uids.size() + 1), bytes.data() + 8);
        writeFile(folder.cachePath(), bytes);
        cache.open();
    }
};

} // namespace

TEST(ZOMessageCacheOperationsTest, UidSetsEndAtTheLastUid)
{
    // The last UID is 7, so "*:6" means 7 down to 6 and finds 7. A reversed range answers in
    // reverse, a UID named twice is answered twice, and "8:*" starts beyond the end and finds
    // nothing, not the last message.
    struct Case {
        const char *set;
        QList<qint64> uids;
    } cases[] = {
        {"5:*", {5, 7}}, {"6:7", {7}}, {"7:5", {7, 5}}, {"*:6", {7}}, {"5,5", {5, 5}}, {"8:*", {}}, {"", {}},
    };
    CacheWithUids few({5, 7});
    EXPECT_EQ(few.cache.lastUid(), 7) << "the offline element at the end is passed over";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(uidsOf(few.cache.elementsWithUidSet(set(c.set))), c.uids);
    }
    // A null set gives no value at all, unlike a set that matches nothing, which gives an empty
    // list.
    EXPECT_FALSE(few.cache.elementsWithUidSet(nullptr));
    EXPECT_EQ(uidsOf(few.cache.elementsWithTemporaryUidSet(set("1:*")), true), QList<qint64>({3}));
    EXPECT_EQ(few.cache.elementWithTemporaryUid(3)->fileName(), "1700000000.1_0");
    EXPECT_FALSE(few.cache.elementWithUid(6));
    // Elements without a UID hold -1, the offline one among them. Asking for -1 must not find it.
    EXPECT_FALSE(few.cache.elementWithUid(-1));

    // Sparse UIDs: a wide range is answered from the elements sorted by UID,
    // in the range's own direction.
    CacheWithUids sparse({5, 7, 3000000000});
    // Trying each number up to 3000000000 would take far too long. That UID also exceeds a signed
    // 32-bit integer, so a narrower type on the way would lose it.
    EXPECT_EQ(uidsOf(sparse.cache.elementsWithUidSet(set("1:*"))), QList<qint64>({5, 7, 3000000000}));
    // The first range runs downwards from a number above the last UID and finds 3000000000 and
    // then 7. The 5 follows because the parts of a set are answered in the order they are written.
    EXPECT_EQ(uidsOf(sparse.cache.elementsWithUidSet(set("4000000000:6,5"))), QList<qint64>({3000000000, 7, 5}));

    // Without UIDs nothing is found.
    OpenCache none;
    none.append({"no uid"});
    EXPECT_TRUE(uidsOf(none.cache.elementsWithUidSet(set("1:*"))).isEmpty());
    EXPECT_EQ(none.cache.lastUid(), -1);
}

TEST(ZOMessageCacheOperationsTest, BodiesAreFoundAfterTheHeaderBlock)
{
    struct Case {
        const char *name;
        QByteArray file;
        qint64 headerSize; // -1: measured
        QByteArray header;
        std::optional<QByteArray> content;
    } cases[] = {
        {"CR LF", "A: 1\r\nB: 2\r\n\r\nbody\r\n", -1, "A: 1\r\nB: 2\r\n", QByteArray("body\r\n")},
        {"LF", "A: 1\nB: 2\n\nbody\n", -1, "A: 1\nB: 2\n", QByteArray("body\n")},
        {"empty body", "A: 1\r\n\r\n", -1, "A: 1\r\n", QByteArray("")},
        {"header size inside a line", "A: 1\r\n\r\nbody", 3, "A: ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenCache open;
        ZLogCapture repair;
        // The file is put into the folder behind the cache's back, so the index does not know it
        // until the folder is opened again.
        writeFile(open.folder.filePath(QStringLiteral("1700000000.9_0")), c.file);
        open.cache.close();
        open.cache.open(); // found by the repair
        const auto element = open.cache.elements().first();
        // A size of 3 cuts the file after "A: ", where no blank line follows. The header is then
        // just those three bytes, and there is no content to give.
        if (c.headerSize >= 0)
            element->setHeaderSize(quint32(c.headerSize));
        EXPECT_EQ(open.cache.headerDataForElement(element), c.header);
        const QByteArray content = open.cache.contentDataForElement(element);
        // QByteArray treats a null and an empty array as equal, so comparing alone could not tell
        // a missing body from an empty one. The missing one is asked for with isNull().
        if (c.content) {
            EXPECT_EQ(content, *c.content);
        } else {
            EXPECT_TRUE(content.isNull());
        }
    }
}

TEST(ZOMessageCacheOperationsTest, ABodyBeingFetchedIsReadFromTheTemporaryItems)
{
    OpenCache open;
    open.cache.close();
    {
        // The twelve bytes are the index header, whose last four hold the count of 1. The encoded
        // element is appended right behind them.
        QByteArray bytes = fromHex("000000000000000000000001");
        auto element = std::make_shared<ZOCacheElement>();
        element->setUid(8);
        // A time that does not match the files written below, so the element's stored details
        // cannot pass for up to date.
        element->setLastModifiedTimeInterval(1);
        element->encode(bytes);
        writeFile(open.folder.cachePath(), bytes);
    }
    open.cache.open();
    const auto element = open.cache.elementWithUid(8);
    const QString partial = open.cache.temporaryPathForElement(element);
    writeFile(partial, "Subject: partial\r\n\r\nbo");
    EXPECT_EQ(open.cache.headerDataForElement(element), "Subject: partial\r\n");
    // Reading from the partial file leaves the time at 0, which marks the element as not yet
    // filled from its final file.
    EXPECT_EQ(element->lastModifiedTimeInterval(), 0.0);

    // In place now: the element is read again from the file.
    const QString whole = open.cache.pathForElement(element);
    // The partial header was 18 bytes long and this one is 30. With the old size the body would
    // start in the middle of the subject line, so the header has to be measured again.
    writeFile(whole, "Subject: whole message\r\nX: y\r\n\r\nbody\r\n");
    QFile::remove(partial);
    EXPECT_EQ(open.cache.contentDataForElement(element), "body\r\n");
    EXPECT_EQ(element->string(Field::Subject), "whole message");
    EXPECT_EQ(element->lastModifiedTimeInterval(), modificationTime(whole));
    EXPECT_TRUE(open.cache.headerDataForElement(std::make_shared<ZOCacheElement>()).isNull());
}

TEST(ZOMessageCacheOperationsTest, AnObserverThatRaisesStopsNeitherTheOthersNorTheChange)
{
    OpenCache open;
    open.observer->raises = true;
    auto second = std::make_shared<ZOTestCacheObserver>();
    open.cache.addObserver(second);
    {
        auto gone = std::make_shared<ZOTestCacheObserver>();
        // The block's pointer is the last owner, so the observer dies at the brace. The cache must
        // neither keep it alive nor call it, and the append below logs the dead entry with a
        // retainCount of 0.
        open.cache.addObserver(gone);
    }
    ZLogCapture log;
    open.append({"a"});
    EXPECT_EQ(open.cache.elements().size(), 1);
    EXPECT_EQ(second->reports(), QStringList({"add 1"}));
    // The message is checked in two pieces because the name of the observer's class stands between
    // them.
    EXPECT_TRUE(log.contains("Exception raised during invoking -["));
    EXPECT_TRUE(log.contains("messageCache:didAddElements:].  Ignored.  Exception: observer failed"))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("retainCount] = 0"));
    open.cache.removeObserver(second.get());
    open.observer->raises = false;
    open.append({"b"});
    // Still the one report from "a": after its removal the second observer hears nothing of "b".
    EXPECT_EQ(second->reports().size(), 1);
}

namespace {

// Asks the cache from inside its report: no lock of the cache is held then.
class AskingObserver : public ZOMessageCacheObserver {
public:
    void messageCacheDidAddElements(ZOMessageCache &cache, const ZOCacheElements &) override
    {
        // A call back into the cache would hang here if the report were made while a plain lock
        // was held. The new elements must also be in place before the report, so that the count
        // includes them.
        counted = cache.messages();
        listed = cache.elements().size();
    }
    void messageCacheDidExpungeElements(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeFlags(ZOMessageCache &, const ZOCacheElements &) override {}
    void messageCacheDidChangeCharset(ZOMessageCache &, const ZOCacheElements &) override {}
    // The start of -1 tells a report that never came from one that found an empty cache.
    qint64 counted = -1;
    qint64 listed = -1;
};

} // namespace

TEST(ZOMessageCacheOperationsTest, ObserversMayCallBackAndAppendsMayRunTogether)
{
    ZOCacheTestFolder folder;
    const auto cache = ZOMessageCache::messageCacheWithDirectoryPath(folder.folderPath());
    auto asking = std::make_shared<AskingObserver>();
    cache->addObserver(asking);
    cache->open();
    cache->appendMessages({message("first")}, -1, ZOBodies::Cached, nullptr);
    EXPECT_EQ(asking->counted, 1);
    EXPECT_EQ(asking->listed, 1);
    // The observer's fields are plain integers, so it has to be gone before several threads append
    // and report at once.
    cache->removeObserver(asking.get());
    cache->close();

    // Appenders on four threads while a fifth opens and closes the folder:
    // every message ends up listed once, with its file.
    constexpr int threads = 4, each = 15;
    std::vector<std::thread> workers;
    std::atomic<bool> appending{true};
    // Each thread gets its own t by value, since the loop goes on changing it. Thread 2 writes the
    // subjects 200 to 214, so no two threads share a subject or a temporary UID.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                cache->appendMessages({message(QByteArray::number(t * 100 + i))}, t * 100 + i, ZOBodies::Cached,
                                      nullptr);
        });
    std::thread opener([&] {
        while (appending) {
            cache->open();
            cache->close();
        }
    });
    for (auto &worker : workers)
        worker.join();
    // The flag falls only after the appenders are done, so the folder keeps opening and closing
    // under them to the end. It must fall before the opener is joined, or that loop would never
    // stop.
    appending = false;
    opener.join();

    ZOMessageCache::removeMessageCache(cache);
    ZLogCapture quiet;
    // A new cache reads the folder from disk, so the checks see what was really stored and not
    // what the first one held in memory.
    ZOMessageCache again(folder.messagePath());
    again.open();
    const ZOCacheElements elements = again.elements();
    // The "first" message and 4 times 15 from the threads make 61. A lost append would lower the
    // number, and one listed twice would raise it or show up as a repeated name below.
    EXPECT_EQ(elements.size(), 1 + threads * each);
    QSet<QByteArray> names;
    for (const auto &element : elements) {
        names.insert(element->fileName());
        EXPECT_TRUE(QFile::exists(again.pathForElement(element)));
    }
    EXPECT_EQ(names.size(), elements.size());
    EXPECT_EQ(again.messages(), elements.size());
    again.close();
}
