// The cache element: its record (pinned by a hex fixture), what reading
// makes of odd records, equality and hash, the UID pair, times and header
// lookup, and the elements made from messages of each store and from files.
#include "Ostrel/mirror/cache/ZOCacheElement.h"

#include <QDateTime>
#include <QtEndian>

#include "Ostrel/mirror/cache/ZOCacheRecordReader.h"
#include "Ostrel/mirror/cache/ZOCachedMessage.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZOCacheTestSupport.h"
#include "ZPOP/store/ZPOP3Message.h"

#include <gtest/gtest.h>

using namespace ocachetest;
using Field = ZOCacheElement::Field;

namespace {

// The record of an element made from nothing.
const QByteArray emptyRecordHex = "ffffffffffffffff 7fffffff 7fffffff 0000000000000000 7fffffff 00000000 00000000"
                                  " 00000000 c22d63c0dc000000 c22d63c0dc000000"
                                  " 7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff"
                                  " 7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff";

QByteArray recordOf(const ZOCacheElement &element)
{
    QByteArray out;
    element.encode(out);
    return out;
}

ZOCacheElement::Ref decoded(const QByteArray &record, qsizetype *consumed = nullptr)
{
    auto element = std::make_shared<ZOCacheElement>();
    ZOCacheRecordReader reader(record);
    element->decode(reader);
    if (consumed)
        *consumed = reader.position();
    return element;
}

QByteArray u32(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

// A record with every kind of field set.
ZOCacheElement::Ref fullElement()
{
    auto element = std::make_shared<ZOCacheElement>();
    element->setFileName("1700000000.42_3");
    element->setTemporaryUid(7);
    element->setString(Field::POP3UID, "pop-1");
    element->setLastModifiedTimeInterval(1700000000.25);
    element->setHeaderSize(120);
    element->setSize(4000);
    element->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Flagged, {"Work", "Label1"}));
    element->setReceivedTimeInterval(1700000100.5);
    element->setCorrectedCharset("iso-2022-jp");
    element->setDate("Mon, 1 Jan 2007 09:00:00 +0900");
    element->setString(Field::Subject, "=?UTF-8?B?w6k=?=");
    element->setString(Field::From, "Ann <ann@example.org>,Bob <bob@example.org>");
    element->setString(Field::XPriority, "");
    return element;
}

} // namespace

TEST(ZOCacheElementTest, ElementOfNothingIsTheFixedRecord)
{
    const ZOCacheElement element;
    EXPECT_EQ(hex(recordOf(element)), hex(fromHex(emptyRecordHex)));
    EXPECT_EQ(recordOf(element).size(), 112);

    qsizetype consumed = 0;
    const auto back = decoded(fromHex(emptyRecordHex), &consumed);
    EXPECT_EQ(consumed, 112);
    for (int i = 0; i < ZOCacheElement::fieldCount; ++i)
        EXPECT_TRUE(back->string(Field(i)).isNull()) << i;
    ASSERT_TRUE(back->flags());
    EXPECT_EQ(back->flags()->systemFlags(), 0u);
    EXPECT_EQ(back->flags()->numberOfUserFlags(), 0);
    EXPECT_EQ(back->uid(), -1);
    EXPECT_FALSE(back->getSentTimeIntervalSince1970(nullptr, nullptr));
    EXPECT_FALSE(back->getReceivedTimeIntervalSince1970(nullptr, nullptr));
    EXPECT_EQ(back->headerSize(), ZOCacheElement::unknownHeaderSize);
}

TEST(ZOCacheElementTest, AFullRecordReadsBackToTheSameBytes)
{
    const auto element = fullElement();
    const QByteArray record = recordOf(*element);
    const auto back = decoded(record);
    EXPECT_EQ(hex(recordOf(*back)), hex(record));
    EXPECT_EQ(back->temporaryUid(), 7);
    EXPECT_EQ(back->fileName(), "1700000000.42_3");
    EXPECT_EQ(back->flags()->userFlags(), QStringList({"Work", "Label1"}));
    EXPECT_EQ(back->string(Field::XPriority), "");
    EXPECT_FALSE(back->string(Field::XPriority).isNull());
    double sent = 0;
    ASSERT_TRUE(back->getSentTimeIntervalSince1970(&sent, nullptr));
    EXPECT_EQ(sent, 1167609600.0);
}

TEST(ZOCacheElementTest, ReadsOddStringFieldsAsTheirLengthSays)
{
    const QByteArray empty = fromHex(emptyRecordHex);
    // The POP3 UID field starts at 8, the user-flag count at 36.
    auto withPop3 = [&](const QByteArray &field) { return empty.left(8) + field + empty.mid(12); };
    auto withUserFlags = [&](const QByteArray &flags) { return empty.left(36) + flags + empty.mid(40); };
    struct Case {
        const char *name;
        QByteArray record;
        QByteArray pop3uid; // "null" for none
        QStringList userFlags;
    } cases[] = {
        {"empty string is not null", withPop3(u32(0)), "", {}},
        {"length 0x80000000 is null and takes no bytes", withPop3(u32(0x80000000)), "null", {}},
        {"length 0xffffffff too", withPop3(u32(0xffffffff)), "null", {}},
        {"bytes after a NUL are not kept", withPop3(u32(3) + QByteArray("a\0b", 3)), "a", {}},
        {"a flag that is not UTF-8 goes, the others keep their order",
         withUserFlags(u32(3) + u32(3) + "One" + u32(2) + "\xff\xfe" + u32(3) + "Two"), "null", {"One", "Two"}},
        {"a flag without name makes no flag", withUserFlags(u32(2) + u32(0x7fffffff) + u32(1) + "A"), "null", {"A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype consumed = 0;
        const auto element = decoded(c.record, &consumed);
        EXPECT_EQ(consumed, c.record.size());
        if (c.pop3uid == "null") {
            EXPECT_TRUE(element->pop3uid().isNull());
        } else {
            EXPECT_EQ(element->pop3uid(), c.pop3uid);
        }
        EXPECT_EQ(element->flags()->userFlags(), c.userFlags);
        // The fields after the odd one are read in their places.
        EXPECT_FALSE(element->getSentTimeIntervalSince1970(nullptr, nullptr));
        EXPECT_TRUE(element->correctedCharset().isNull());
    }
}

TEST(ZOCacheElementTest, ARecordCutAnywhereRaisesAndKeepsWhatCameBefore)
{
    const QByteArray record = recordOf(*fullElement());
    for (qsizetype cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        ZOCacheElement element;
        ZOCacheRecordReader reader(QByteArrayView(record).first(cut));
        try {
            element.decode(reader);
            ADD_FAILURE() << "no failure";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
            EXPECT_EQ(e.reason(), "*** End of data encountered prematurely");
        }
        if (cut >= 8 + 4 + 5 + 4 + 15) {
            EXPECT_EQ(element.fileName(), "1700000000.42_3");
        }
    }
    // A length past the end is refused before anything is copied.
    const QByteArray huge = fromHex(emptyRecordHex).left(8) + u32(0x7ffffffe) + "abc";
    EXPECT_THROW(decoded(huge), ZException);
}

TEST(ZOCacheElementTest, EqualityAndHashFollowTheUidPair)
{
    auto withFile = [](const QByteArray &name, qint64 temporaryUid) {
        auto e = std::make_shared<ZOCacheElement>();
        e->setFileName(name);
        e->setTemporaryUid(temporaryUid);
        return e;
    };
    auto withUid = [](qint64 uid) {
        auto e = std::make_shared<ZOCacheElement>();
        e->setUid(uid);
        return e;
    };
    const auto a7 = withFile("a", 7), b7 = withFile("b", 7), a = withFile("a", -1), a2 = withFile("a", -1),
               b = withFile("b", -1), uid7 = withUid(7), uid7b = withUid(7), none = withUid(-1),
               none2 = withUid(-1);
    struct Case {
        const char *name;
        ZOCacheElement::Ref left, right;
        bool equal;
    } cases[] = {
        {"temporary UIDs alike, names not", a7, b7, true},
        {"names alike without temporary UID", a, a2, true},
        {"names differ", a, b, false},
        {"a file and a UID message", a7, uid7, false},
        {"a UID message and a file", uid7, a7, false},
        {"UIDs alike", uid7, uid7b, true},
        {"neither: only itself", none, none2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left->isEqual(*c.right), c.equal);
        if (c.equal) {
            EXPECT_EQ(c.left->hash(), c.right->hash());
        }
    }
    EXPECT_TRUE(none->isEqual(*none));
    EXPECT_EQ(a7->hash(), size_t(7ull * 0x9E3779B1ull));
    EXPECT_EQ(uid7->hash(), size_t(7ull * 0x9E3779B1ull));
    // A name of up to 23 bytes is hashed whole, a longer one by its ends.
    EXPECT_NE(withFile("1700000000.1_1", -1)->hash(), withFile("1700000000.1_2", -1)->hash());
    EXPECT_NE(withFile("1700000000.123456789_01", -1)->hash(), withFile("1700000000.123456789_02", -1)->hash());
    EXPECT_EQ(withFile("1700000000.123456789_0123456789x", -1)->hash(),
              withFile("1700000000.123456789_0123456789x", -1)->hash());
}

TEST(ZOCacheElementTest, UidSettersRefuseTheOtherKind)
{
    ZLogCapture log;
    ZOCacheElement file;
    file.setFileName("x");
    file.setUid(5);
    EXPECT_EQ(file.uid(), -1);
    EXPECT_TRUE(log.contains("Cannot set uid"));
    ZOCacheElement uid;
    uid.setUid(9);
    uid.setTemporaryUid(3);
    EXPECT_EQ(uid.temporaryUid(), -1);
    EXPECT_EQ(uid.uid(), 9);
    EXPECT_TRUE(log.contains("Cannot set temporary uid (uid: 9)"));
}

TEST(ZOCacheElementTest, DatesAndHeaderLookup)
{
    ZOCacheElement element;
    element.setDate("not a date");
    EXPECT_FALSE(element.getSentTimeIntervalSince1970(nullptr, nullptr));
    element.setDate("Mon, 1 Jan 2007 09:00:00 +0900");
    double seconds = 0;
    qint64 offset = 0;
    ASSERT_TRUE(element.getSentTimeIntervalSince1970(&seconds, &offset));
    EXPECT_EQ(seconds, 1167609600.0);
    EXPECT_EQ(offset, 9 * 3600);

    QByteArray value = "untouched";
    EXPECT_TRUE(element.getHeaderCString(&value, QStringLiteral("mEsSaGe-iD")));
    EXPECT_TRUE(value.isNull());
    EXPECT_TRUE(element.getHeaderCString(&value, ZStrDate));
    EXPECT_EQ(value, "Mon, 1 Jan 2007 09:00:00 +0900");
    EXPECT_FALSE(element.getHeaderCString(&value, ZStrReceived));
    EXPECT_FALSE(element.getHeaderCString(&value, QString()));
}

TEST(ZOCacheElementTest, ReceivedTimeFallsBackToTheReceivedLineTheDateOrNow)
{
    const QByteArray received = "Received: from a by b; Tue, 2 Jan 2007 09:00:00 +0000\r\n";
    const QByteArray date = "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\n";
    struct Case {
        const char *name;
        QByteArray headers;
        double expected; // 0: now
    } cases[] = {
        {"Received line", received + date, 1167728400.0},
        {"Date only", date, 1167609600.0},
        {"neither", "Subject: x\r\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        const auto element =
            ZOCacheElement::elementWithMessage(std::make_shared<ZMessage>(nullptr, c.headers + "\r\nbody\r\n"));
        double seconds = 0;
        ASSERT_TRUE(element->getReceivedTimeIntervalSince1970(&seconds, nullptr));
        if (c.expected) {
            EXPECT_EQ(seconds, c.expected);
        } else {
            EXPECT_GE(seconds, std::floor(before));
        }
    }
}

TEST(ZOCacheElementTest, ElementOfAMessageTakesItsHeadersRawAndJoinsAddresses)
{
    auto message = std::make_shared<ZMessage>(
        nullptr, QByteArray("From: Ann <ann@example.org>\r\nTo: a@example.org\r\nSubject: =?UTF-8?B?w6k=?=\r\n"
                            " continued\r\nTo: b@example.org\r\nReferences: <1@x> <2@x>\r\n\r\nbody\r\n"));
    message->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    const auto element = ZOCacheElement::elementWithMessage(message);
    EXPECT_EQ(element->string(Field::To), "a@example.org,b@example.org");
    EXPECT_EQ(element->string(Field::Subject), "=?UTF-8?B?w6k=?= continued");
    EXPECT_EQ(element->string(Field::References), "<1@x> <2@x>");
    EXPECT_TRUE(element->string(Field::Cc).isNull());
    EXPECT_EQ(element->systemFlags(), ZFlags::Seen);
    EXPECT_EQ(element->size(), 0u);
    EXPECT_TRUE(element->pop3uid().isNull());
    EXPECT_EQ(element->uid(), -1);
    EXPECT_EQ(element->temporaryUid(), -1);

    const auto pop3 = std::make_shared<ZPOP3Message>(nullptr, 1, 2345, QStringLiteral("uidl-17"));
    const auto fromPop3 = ZOCacheElement::elementWithMessage(pop3);
    EXPECT_EQ(fromPop3->pop3uid(), "uidl-17");
    EXPECT_EQ(fromPop3->size(), 2345u);
}

namespace {

// A mirror message whose own element says other things than its bytes.
class MirrorMessage : public ZMessage, public ZOCachedMessage {
public:
    explicit MirrorMessage(ZOCacheElement::Ref element)
        : ZMessage(nullptr, QByteArray("Subject: from the bytes\r\n\r\n")), m_element(std::move(element))
    {}
    ZOCacheElement::Ref copyOfCacheElement() const override { return m_element->copy(); }

private:
    ZOCacheElement::Ref m_element;
};

} // namespace

TEST(ZOCacheElementTest, ElementOfAMirrorMessageTakesItsSummary)
{
    const auto summary = fullElement();
    auto message = std::make_shared<MirrorMessage>(summary);
    message->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Answered));
    message->setCorrectedCharset(QStringLiteral("utf-8"));
    const auto element = ZOCacheElement::elementWithMessage(message);
    EXPECT_EQ(element->uid(), -1);
    EXPECT_TRUE(element->fileName().isNull());
    EXPECT_EQ(element->lastModifiedTimeInterval(), 0.0);
    EXPECT_EQ(element->string(Field::Subject), summary->string(Field::Subject));
    EXPECT_EQ(element->pop3uid(), "pop-1");
    EXPECT_EQ(element->size(), 4000u);
    EXPECT_EQ(element->headerSize(), 120u);
    EXPECT_EQ(element->systemFlags(), ZFlags::Answered);
    EXPECT_EQ(element->correctedCharset(), "utf-8");
    double received = 0;
    ASSERT_TRUE(element->getReceivedTimeIntervalSince1970(&received, nullptr));
    EXPECT_EQ(received, 1700000100.5);
}

TEST(ZOCacheElementTest, ElementOfAFileMeasuresItsHeaderOnItsBytes)
{
    ZOCacheTestFolder folder;
    const QString path = folder.filePath(QStringLiteral("1700000000.1_0"));
    const QByteArray bytes = messageBytes("lf", "\n");
    writeFile(path, bytes);
    const auto element = ZOCacheElement::elementWithContentsOfFile(path);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->fileName(), "1700000000.1_0");
    EXPECT_EQ(element->headerSize(), quint32(bytes.indexOf("\n\n") + 1));
    EXPECT_EQ(element->size(), quint32(bytes.size()));
    EXPECT_EQ(element->lastModifiedTimeInterval(), modificationTime(path));
    EXPECT_EQ(element->temporaryUid(), -1);
    EXPECT_FALSE(ZOCacheElement::elementWithContentsOfFile(folder.filePath(QStringLiteral("missing"))));
}

TEST(ZOCacheElementTest, FetchProfileNamesWhatAnIMAPMessageLacks)
{
    const auto all = ZOCacheElement::fetchProfileForMessage(nullptr);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->items(), QStringList({ZFetchProfileItemUID, ZFetchProfileItemSize, ZFetchProfileItemFlags,
                                         ZFetchProfileItemInternalDate}));
    EXPECT_EQ(all->headerNames().size(), 13);
    EXPECT_EQ(all->headerNames().first(), ZStrDate);
    EXPECT_EQ(all->headerNames().last(), ZStrXPriority);

    EXPECT_FALSE(ZOCacheElement::fetchProfileForMessage(std::make_shared<ZPOP3Message>(nullptr, 1, 1, "u")));

    auto imap = std::make_shared<ZIMAPMessage>(nullptr, nullptr, 1, 1);
    imap->setCachedUID(4);
    imap->setCachedFlags(ZFlags::flagsWithSystemFlags(0));
    imap->setHeaderLoaded(ZStrSubject);
    const auto missing = ZOCacheElement::fetchProfileForMessage(imap);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->items(), QStringList({ZFetchProfileItemSize, ZFetchProfileItemInternalDate}));
    EXPECT_EQ(missing->headerNames().size(), 12);
    EXPECT_FALSE(missing->headerNames().contains(ZStrSubject));

    imap->setCachedSize(10);
    imap->setCachedInternalDate(std::make_shared<ZIMAPInternalDate>(1.0, 0));
    imap->setWholeHeaderLoaded();
    EXPECT_FALSE(ZOCacheElement::fetchProfileForMessage(imap));
}

TEST(ZOCacheElementTest, ElementOfAnIMAPMessageFetchesOnceThenReadsWhatItHolds)
{
    ZScriptedServer server(
        {"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 1 EXISTS",
         "S: A0000 OK [READ-WRITE] done",
         "C: A0001 FETCH 1 (FLAGS UID INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (Date Subject From Sender "
         "Reply-To To Cc Bcc Content-Type Message-ID In-Reply-To References X-Priority)])",
         "S: * 1 FETCH (UID 42 RFC822.SIZE 2048 FLAGS (\\Seen Work) INTERNALDATE \"02-Jan-2007 09:00:00 +0000\" "
         "BODY[HEADER.FIELDS (Date Subject From Sender Reply-To To Cc Bcc Content-Type Message-ID In-Reply-To "
         "References X-Priority)] {72}",
         "R: Subject: Hello\r\nFrom: a@example.org\r\nFrom: b@example.org\r\nDate: junk\r\n\r\n",
         "S: )", "S: A0001 OK done"});
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
    store->connect();
    auto inbox = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    inbox->openWithMode(ZFolder::ReadWrite);
    const auto message = inbox->messageWithMessageNumber(1);
    const auto element = ZOCacheElement::elementWithMessage(message);
    EXPECT_EQ(element->uid(), -1);
    EXPECT_EQ(element->size(), 2048u);
    EXPECT_EQ(element->headerSize(), ZOCacheElement::unknownHeaderSize);
    EXPECT_EQ(element->string(Field::Subject), "Hello");
    EXPECT_EQ(element->string(Field::From), "a@example.org,b@example.org");
    EXPECT_TRUE(element->string(Field::To).isNull());
    EXPECT_FALSE(element->getSentTimeIntervalSince1970(nullptr, nullptr));
    EXPECT_TRUE(element->flags()->containsUserFlag(QStringLiteral("Work")));
    double received = 0;
    ASSERT_TRUE(element->getReceivedTimeIntervalSince1970(&received, nullptr));
    EXPECT_EQ(received, 1167728400.0);
    inbox.reset();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
