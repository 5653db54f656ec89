#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"

#include <gtest/gtest.h>

namespace {
std::shared_ptr<ZIMAPStore> connectedStore(const ZDovecotServer &server)
{
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice:secret1@127.0.0.1:%1").arg(server.imapPort())));
    store->setAllowsClearTextLogin(true);
    store->connect();
    return store;
}

QByteArray mail(int n)
{
    return QStringLiteral("From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: note %1\r\n"
                          "Message-ID: <%1@example.org>\r\n\r\nBody %1\r\n")
        .arg(n)
        .toLatin1();
}
} // namespace

// Two connections to one mailbox: the other's changes reach the open folder
// as unsolicited data, one notification per command.
TEST(ZIMAPFolderDovecot, AnotherConnectionsAppendsAndExpungeArriveAsOneNoticeEach)
{
    ZDovecotServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    auto watcher = connectedStore(server);
    auto writer = connectedStore(server);
    auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(
        watcher->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator));
    ASSERT_TRUE(folder);
    folder->openWithMode(ZFolder::ReadWrite);
    const qint64 before = folder->messageCount();

    QList<std::pair<QString, qint64>> notices;
    for (const QString &name : {ZFolderDidAddMessagesNotification, ZFolderDidRemoveMessagesNotification})
        ZNotificationCenter::defaultCenter().addObserver(&notices, name, folder.get(), [&](const ZNotification &n) {
            notices << std::pair(n.name(), qint64(n.userInfo().value(ZMessagesKey).toList().size()));
        });
    const auto p = writer->imapProtocol();
    p->multiappend(QStringLiteral("INBOX"), {{QString(), std::nullopt, mail(1)}, {QString(), std::nullopt, mail(2)},
                                             {QStringLiteral("(\\Deleted)"), std::nullopt, mail(3)}});
    watcher->setKeepAliveTimeout(0);
    EXPECT_TRUE(folder->isOpened());
    ASSERT_EQ(folder->messageCount(), before + 3);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], std::pair(ZFolderDidAddMessagesNotification, qint64(3)));

    // The envelopes of all in one FETCH, then answered from the cache.
    const ZMessageList all = folder->messages();
    auto profile = std::make_shared<ZFetchProfile>();
    profile->setItems({ZFetchProfileItemEnvelope, ZFetchProfileItemFlags, ZFetchProfileItemUID});
    folder->fetchItemsInProfile(*profile, all);
    const auto last = std::dynamic_pointer_cast<ZIMAPMessage>(all.last());
    EXPECT_EQ(last->subject(), "note 3");
    EXPECT_EQ(last->fromAddresses().first()->addrSpec(), "ann@example.org");
    EXPECT_TRUE(last->flags()->containsSystemFlags(ZFlags::Deleted));
    EXPECT_GT(last->UID(), 0);
    // The body comes on demand, without marking the message seen.
    EXPECT_EQ(last->content(), "Body 3\r\n");

    // The other connection expunges: one removal notice, the message marked.
    writer->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator)->openWithMode(ZFolder::ReadWrite);
    p->expunge();
    EXPECT_TRUE(folder->isOpened());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1], std::pair(ZFolderDidRemoveMessagesNotification, qint64(1)));
    EXPECT_TRUE(last->isExpunged());
    EXPECT_EQ(zRaisedName([&] { last->subject(); }), ZMessageRemovedException);
    EXPECT_EQ(folder->expunge(), ZMessageList{last});
    EXPECT_EQ(folder->messageCount(), before + 2);

    // Our own expunge of one message by UID.
    const auto second = std::dynamic_pointer_cast<ZIMAPMessage>(all[all.size() - 2]);
    second->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
    EXPECT_EQ(folder->expungeMessages({second}), ZMessageList{second});
    EXPECT_EQ(folder->messageCount(), before + 1);
    ZNotificationCenter::defaultCenter().removeObserver(&notices);
    folder->close(false);
}

// COPY reports the UIDs the copies received; APPEND one by one gathers the
// UIDs of every message; a folder of another store gets the messages
// appended.
TEST(ZIMAPFolderDovecot, CopyAndAppendReportTheNewUIDs)
{
    ZDovecotServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    auto store = connectedStore(server);
    store->setDisabledCapabilities({QStringLiteral("MULTIAPPEND")});
    auto archive = store->folderForName(QStringLiteral("CopyTarget"), ZIMAPFolder::unknownSeparator);
    ASSERT_TRUE(archive->createWithType(ZFolder::HoldsMessages));

    std::shared_ptr<ZIMAPAppendUID> appended;
    archive->appendMessages({std::make_shared<ZMessage>(nullptr, mail(1)), std::make_shared<ZMessage>(nullptr, mail(2)),
                             std::make_shared<ZMessage>(nullptr, mail(3))},
                            &appended);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->UIDValidity(), archive->UIDValidity());
    EXPECT_EQ(appended->UIDSet()->count(), 3u);

    archive->openWithMode(ZFolder::ReadWrite);
    const ZMessageList three = archive->messages();
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(archive->messagesWithUIDSet(appended->UIDSet()), three);
    auto inbox = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    std::shared_ptr<ZIMAPCopyUID> copied;
    archive->copyMessages({three[0], three[2]}, inbox, &copied);
    ASSERT_TRUE(copied);
    const QMap<quint64, quint64> pairs = copied->dictionaryRepresentation();
    const auto uid = [&](qsizetype i) { return quint64(std::dynamic_pointer_cast<ZIMAPMessage>(three[i])->UID()); };
    EXPECT_EQ(pairs.keys(), (QList<quint64>{uid(0), uid(2)}));
    EXPECT_EQ(copied->UIDValidity(), inbox->UIDValidity());

    // Another store's folder: appended there, no COPYUID.
    auto other = connectedStore(server);
    auto otherArchive = other->folderForName(QStringLiteral("CopyTarget"), ZIMAPFolder::unknownSeparator);
    archive->copyMessages({three[1]}, otherArchive, &copied);
    EXPECT_FALSE(copied);
    EXPECT_EQ(otherArchive->messageCount(), 4);
    const auto missing = store->folderForName(QStringLiteral("Missing"), '/');
    EXPECT_EQ(zRaisedName([&] { archive->copyMessages({three[1]}, missing); }), ZFolderNotFoundException);
    archive->close(false);
}

// By UID: flags stored, messages copied, moved and removed, each in one
// command without the messages' numbers; the move's COPYUID comes in an
// untagged OK. Without MOVE or UIDPLUS the move and the removal decline,
// sending nothing.
TEST(ZIMAPFolderDovecot, ByUIDFlagsCopiesMovesAndRemovals)
{
    ZDovecotServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    auto store = connectedStore(server);
    auto folder = store->folderForName(QStringLiteral("ByUID"), ZIMAPFolder::unknownSeparator);
    ASSERT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
    std::shared_ptr<ZIMAPAppendUID> appended;
    folder->appendMessages({std::make_shared<ZMessage>(nullptr, mail(1)), std::make_shared<ZMessage>(nullptr, mail(2)),
                            std::make_shared<ZMessage>(nullptr, mail(3))},
                           &appended);
    ASSERT_TRUE(appended);
    const QList<quint64> uids = appended->UIDSet()->allNumbers();
    ASSERT_EQ(uids.size(), 3);
    const auto setOf = [](std::initializer_list<quint64> numbers) {
        auto set = ZMutableSequenceSet::sequenceSet();
        for (const quint64 number : numbers)
            set->appendNumber(number);
        return set;
    };
    auto inbox = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    folder->openWithMode(ZFolder::ReadWrite);
    folder->storeFlagsOnUIDs(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), QStringLiteral("+FLAGS.SILENT"),
                             *setOf({uids[0]}));
    std::shared_ptr<ZIMAPCopyUID> copied;
    folder->copyUIDs(*setOf({uids[0], uids[1]}), inbox, &copied);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->dictionaryRepresentation().keys(), (QList<quint64>{uids[0], uids[1]}));
    std::shared_ptr<ZIMAPCopyUID> moved;
    ASSERT_TRUE(folder->moveUIDs(*setOf({uids[2]}), inbox, &moved));
    ASSERT_TRUE(moved) << "COPYUID of the untagged OK";
    EXPECT_EQ(moved->dictionaryRepresentation().keys(), (QList<quint64>{uids[2]}));
    EXPECT_TRUE(folder->removeUIDs(*setOf({uids[1]})));
    EXPECT_EQ(folder->messageCount(), 1);
    folder->close(false);

    auto reader = connectedStore(server);
    auto again = reader->folderForName(QStringLiteral("ByUID"), ZIMAPFolder::unknownSeparator);
    again->openWithMode(ZFolder::ReadOnly);
    const ZMessageList left = again->messages();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<ZIMAPMessage>(left[0])->UID(), qint64(uids[0]));
    EXPECT_TRUE(left[0]->flags()->containsSystemFlags(ZFlags::Flagged));
    again->close(false);
    auto readerInbox = reader->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
    EXPECT_EQ(readerInbox->messageCount(), 3);

    reader->setDisabledCapabilities({QStringLiteral("MOVE"), QStringLiteral("UIDPLUS")});
    again->openWithMode(ZFolder::ReadWrite);
    EXPECT_FALSE(again->moveUIDs(*setOf({uids[0]}), readerInbox, &moved));
    EXPECT_FALSE(again->removeUIDs(*setOf({uids[0]})));
    EXPECT_EQ(again->messageCount(), 1);
    again->close(false);
}
