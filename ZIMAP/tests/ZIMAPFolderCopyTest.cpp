#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/streams/ZStream.h"
#include "ZIMAP/append/ZMessageLiteral.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPDateTime.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

#include <gtest/gtest.h>

namespace {
const QByteArray text = "Subject: a\r\n\r\nhi\r\n"; // 18 bytes
// No flags, no date, the text as a literal.
const QString literal = QStringLiteral("() {18+}");

// A message that reports a given size, counts how often it is written and
// can be removed from its store.
class ZCountingMessage : public ZMessage {
public:
    explicit ZCountingMessage(qint64 size, QByteArray data = text) : ZMessage(nullptr, data), m_size(size) {}
    qint64 size() override
    {
        if (removed)
            ZException::raise(ZMessageRemovedException, "Message removed");
        return m_size;
    }
    void writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &ignoredHeaders) override
    {
        ++writes;
        if (removedWhileWritten)
            ZException::raise(ZMessageRemovedException, "Message removed");
        ZMessage::writeToStream(stream, ignoredHeaders);
    }
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *) override
    {
        if (seconds && received)
            *seconds = received->timeIntervalSince1970();
        return received.has_value();
    }
    int writes = 0;
    bool removed = false;
    bool removedWhileWritten = false;
    std::optional<ZDate> received;

private:
    qint64 m_size;
};

std::shared_ptr<ZIMAPStore> storeFor(const ZScriptedServer &server)
{
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
    store->connect();
    store->setKeepAliveTimeout(3600);
    return store;
}

QString date(const ZDate &d)
{
    return QStringLiteral("\"%1\"").arg(zimap::IMAPDateTimeDescriptionWithTimeZone(d, QTimeZone::systemTimeZone()));
}
} // namespace

TEST(ZIMAPFolderCopyTest, AppendsOneByOneOrAllAtOnceAndGathersTheUIDs)
{
    struct Case {
        const char *name;
        QString capabilities;
        QList<qint64> sizes; // -2: removed; -3: removed while it is written
        QStringList dialogue;
        QString result; // the APPENDUID answer; null for none
        QList<int> writes;
    } cases[] = {
        {"one by one, UIDs gathered into one set",
         "UIDPLUS",
         {10, 8192, 8193},
         {"C: A0000 APPEND Box " + literal, "L: 18", "C: ", "S: A0000 OK [APPENDUID 7 10] done",
          "C: A0001 APPEND Box " + literal, "L: 18", "C: ", "S: A0001 OK [APPENDUID 7 11] done",
          "C: A0002 APPEND Box " + literal, "L: 18", "C: ", "S: A0002 OK [APPENDUID 7 12] done"},
         "[APPENDUID 7 10:12]",
         // Up to 8192 bytes the rendering is kept; above, it is rendered again to send.
         {1, 1, 2}},
        {"a new UIDVALIDITY drops the UIDs before it",
         "UIDPLUS",
         {10, 10, 10},
         {"C: A0000 APPEND Box " + literal, "L: 18", "C: ", "S: A0000 OK [APPENDUID 7 10] done",
          "C: A0001 APPEND Box " + literal, "L: 18", "C: ", "S: A0001 OK [APPENDUID 8 3] done",
          "C: A0002 APPEND Box " + literal, "L: 18", "C: ", "S: A0002 OK [APPENDUID 8 4] done"},
         "[APPENDUID 8 3:4]",
         {1, 1, 1}},
        {"no UIDPLUS: no answer gathered",
         "",
         {10, 10},
         {"C: A0000 APPEND Box " + literal, "L: 18", "C: ", "S: A0000 OK [APPENDUID 7 10] done",
          "C: A0001 APPEND Box " + literal, "L: 18", "C: ", "S: A0001 OK done"},
         QString(),
         {1, 1}},
        {"one message goes the MULTIAPPEND way, its answer as it came",
         "UIDPLUS",
         {10},
         {"C: A0000 APPEND Box " + literal, "L: 18", "C: ", "S: A0000 OK [APPENDUID 9 20] done"},
         "[APPENDUID 9 20]",
         {1}},
        {"MULTIAPPEND, a removed message skipped",
         "UIDPLUS MULTIAPPEND",
         {10, -2, 10},
         {"C: A0000 APPEND Box " + literal, "L: 18", "C:  " + literal, "L: 18",
          "C: ", "S: A0000 OK [APPENDUID 9 20:21] done"},
         "[APPENDUID 9 20:21]",
         {1, 0, 1}},
        {"all removed: nothing sent", "UIDPLUS MULTIAPPEND", {-2, -2}, {}, QString(), {0, 0}},
        {"all removed one by one: nothing sent", "UIDPLUS", {-2, -3}, {}, QString(), {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1 LITERAL+ " + c.capabilities + "] hi"} +
                               c.dialogue);
        auto store = storeFor(server);
        ZMessageList messages;
        QList<std::shared_ptr<ZCountingMessage>> counted;
        for (qint64 size : c.sizes) {
            auto message = std::make_shared<ZCountingMessage>(size);
            message->removed = size == -2;
            message->removedWhileWritten = size == -3;
            counted << message;
            messages << message;
        }
        std::shared_ptr<ZIMAPAppendUID> appended = std::make_shared<ZIMAPAppendUID>();
        store->folderForName(QStringLiteral("Box"), '/')->appendMessages(messages, &appended);
        EXPECT_EQ(appended ? appended->description() : QString(), c.result);
        for (qsizetype i = 0; i < counted.size(); ++i)
            EXPECT_EQ(counted[i]->writes, c.writes[i]) << "message " << i;
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPFolderCopyTest, AppendsFlagsAndTheBestInternalDate)
{
    const ZDate sent = ZDate::withTimeIntervalSince1970(1700000000);
    const ZDate received = ZDate::withTimeIntervalSince1970(1700000500);
    const QByteArray dated = "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n" + text;
    const QString datedLiteral = QStringLiteral("{%1+}").arg(dated.size());
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1 LITERAL+] hi",
                            // The received date wins over the Date header.
                            "C: A0000 APPEND Box (\\Seen) " + date(received) + " " + datedLiteral,
                            "L: " + QString::number(dated.size()), "C: ", "S: A0000 OK done",
                            "C: A0001 APPEND Box () " + date(sent) + " " + datedLiteral,
                            "L: " + QString::number(dated.size()), "C: ", "S: A0001 OK done",
                            // The caller's literals, flags and dates; the first refusal ends it.
                            "C: A0002 APPEND Box (\\Flagged) " + date(sent) + " {3+}", "L: 3",
                            "C: ", "S: A0002 NO [TRYCREATE] no such mailbox"});
    auto store = storeFor(server);
    auto first = std::make_shared<ZCountingMessage>(10, dated);
    first->received = received;
    first->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    auto second = std::make_shared<ZCountingMessage>(10, dated);
    auto box = std::dynamic_pointer_cast<ZIMAPFolder>(store->folderForName(QStringLiteral("Box"), '/'));
    box->appendMessages({first, second});

    const auto bytes = [](QByteArray data) -> std::shared_ptr<ZLiteral> {
        return ZMessageLiteral::initWithMessage([data](ZStream &stream) { stream.writeData(data); }, 8192);
    };
    std::shared_ptr<ZIMAPAppendUID> appended;
    EXPECT_EQ(zRaisedName([&] {
                  box->appendLiterals({bytes("abc"), bytes("defg")}, {ZFlags::flagsWithSystemFlags(ZFlags::Flagged)},
                                      {sent}, &appended);
              }),
              ZFolderNotFoundException);
    EXPECT_FALSE(appended);
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderCopyTest, CopiesWithinTheStoreAndTellsAMissingTarget)
{
    const QStringList noSuchFolder{"C: A0002 LIST \"\" Archive", "S: A0002 OK done"};
    struct Case {
        const char *name;
        QStringList answer;
        QString raised; // null: none
        QString result; // the COPYUID answer; null for none
    } cases[] = {
        {"the UIDs the copies received",
         {"S: A0001 OK [COPYUID 5 10:11 20:21] done"},
         QString(),
         "[COPYUID 5 10:11 20:21]"},
        {"no COPYUID", {"S: A0001 OK done"}, QString(), QString()},
        {"TRYCREATE", {"S: A0001 NO [TRYCREATE] no such mailbox"}, ZFolderNotFoundException, QString()},
        {"a target that holds no messages",
         {"S: A0001 NO refused", "C: A0002 LIST \"\" Archive", "S: * LIST (\\Noselect) \"/\" Archive",
          "S: A0002 OK done"},
         ZFolderNotFoundException,
         QString()},
        {"a target that does not exist", QStringList{"S: A0001 NO refused"} + noSuchFolder, ZFolderNotFoundException,
         QString()},
        {"any other refusal",
         {"S: A0001 NO over quota", "C: A0002 LIST \"\" Archive", "S: * LIST () \"/\" Archive", "S: A0002 OK done"},
         ZProtocolCommandFailedException,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] hi", "C: A0000 SELECT INBOX",
                                           "S: * 3 EXISTS", "S: A0000 OK [READ-WRITE] done",
                                           "C: A0001 COPY 1:2 Archive"} +
                               c.answer);
        auto store = storeFor(server);
        auto inbox = store->folderForName(QStringLiteral("INBOX"), '/');
        inbox->openWithMode(ZFolder::ReadWrite);
        const ZMessageList all = inbox->messages();
        auto copied = std::make_shared<ZIMAPCopyUID>();
        EXPECT_EQ(
            zRaisedName([&] {
                inbox->copyMessages({all[1], all[0]}, store->folderForName(QStringLiteral("Archive"), '/'), &copied);
            }),
            c.raised);
        EXPECT_EQ(copied ? copied->description() : QString(), c.result);
        store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPFolderCopyTest, CopiesNothingForNoMessagesAndRefusesNoTarget)
{
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] hi", "C: A0000 SELECT INBOX", "S: * 1 EXISTS",
                            "S: A0000 OK [READ-WRITE] done"});
    auto store = storeFor(server);
    auto inbox = store->folderForName(QStringLiteral("INBOX"), '/');
    inbox->openWithMode(ZFolder::ReadWrite);
    auto copied = std::make_shared<ZIMAPCopyUID>();
    inbox->copyMessages({}, store->folderForName(QStringLiteral("Archive"), '/'), &copied);
    EXPECT_FALSE(copied) << "nothing sent";
    EXPECT_EQ(zRaisedName([&] { inbox->copyMessages(inbox->messages(), nullptr); }), NSInvalidArgumentException);
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
