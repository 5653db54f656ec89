#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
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
