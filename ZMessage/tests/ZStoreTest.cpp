/*
 * Checks the store and transport bases through small subclasses that work in memory. The store
 * tests post notifications to two recorders with different sets of callbacks, then follow the
 * ownership between a store and its folders, on one thread and on several. The transport tests
 * send through ZRecordingTransport, whose address list and notifications show which recipients the
 * base picked and which observers it called. A recorder keeps only its last notification, so what
 * a test reads from it depends on the order of the calls before.
 */
#include "ZStoreTestSupport.h"

#include <QVariantList>
#include <thread>
#include <vector>

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZMessage/store/ZTransport.h"

#include <gtest/gtest.h>

namespace {
// Delivers nothing: it writes the addresses the base hands it to sentTo in their order, then posts
// a full and a partial delivery, so that one send exercises both callbacks.
class ZRecordingTransport : public ZTransport {
    Z_OBJECT(ZRecordingTransport)
public:
    QStringList sentTo;
    QString classDefaultScheme() const override { return QStringLiteral("smtp"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("smtps"); }
    quint16 classDefaultPort() const override { return 25; }
    quint16 classDefaultSSLPort() const override { return 465; }
    void sendMessageToAddresses(const std::shared_ptr<ZMessage> &message,
                                const QList<std::shared_ptr<ZInetAddress>> &addresses) override
    {
        for (const std::shared_ptr<ZInetAddress> &address : addresses)
            sentTo << address->addrSpec();
        notifyTransportObserversOfName(ZTransportDidDeliverMessageNotification, zVariant(message),
                                       QVariantList{QStringLiteral("sent")}, QVariant(),
                                       QVariant());
        // Posted second and without values, so that a recorder with both callbacks ends with empty
        // user info while one with only the first keeps the message.
        notifyTransportObserversOfName(ZTransportDidDeliverMessagePartiallyNotification, QVariant(),
                                       QVariant(), QVariant(), QVariant());
    }
};
} // namespace

Z_DEFINE_CLASS(ZRecordingTransport, ZTransport, 0) {}

TEST(ZStore, AlertsAndNoticesCarryTheServerTextOnlyWhenGiven)
{
    auto store = std::make_shared<ZMemoryStore>();
    auto every = std::make_shared<ZEveryCallbackRecorder>();
    auto alertOnly = std::make_shared<ZOneCallbackRecorder>();
    store->addStoreObserver(every);
    store->addStoreObserver(alertOnly);
    store->addStoreObserver(nullptr);

    store->notifyStoreObserversOfName(ZStoreAlertNotification);
    EXPECT_TRUE(every->last.userInfo().isEmpty());
    EXPECT_EQ(every->last.object(), store);
    // The percent sign and the @ would change if the text were used as a format string on its way.
    store->notifyStoreObserversOfName(ZStoreNoticeNotification, QStringLiteral("50%@ full"));
    EXPECT_EQ(every->last.userInfo(),
              (QVariantMap{{ZStoreMessageKey, QStringLiteral("50%@ full")}}));
    EXPECT_EQ(every->received, (QStringList{"storeAlert:", "storeNotice:"}));
    // This recorder has no storeNotice: method, so the notice has to pass it by.
    EXPECT_EQ(alertOnly->received, QStringList{"storeAlert:"});

    store->removeStoreObserver(every.get());
    store->removeStoreObserver(alertOnly.get());
    store->notifyStoreObserversOfName(ZStoreAlertNotification, QStringLiteral("again"));
    EXPECT_EQ(every->received.size(), 2);
    EXPECT_EQ(alertOnly->received.size(), 1);
}

TEST(ZStore, TheRegistryHoldsOnlyLiveFolders)
{
    auto store = std::make_shared<ZMemoryStore>();
    std::shared_ptr<ZFolder> kept = store->folderForName(QStringLiteral("a"));
    {
        std::shared_ptr<ZFolder> passing = store->folderForName(QStringLiteral("b"));
        EXPECT_EQ(store->registeredFolderCount(), 2);
    }
    // folderForName() only constructs the folder, so both the count and its drop from 2 to 1 at
    // the end of the block come from the base classes.
    EXPECT_EQ(store->registeredFolderCount(), 1);
    EXPECT_EQ(kept->store(), store);
    EXPECT_FALSE(store->addFolder(nullptr));
    EXPECT_FALSE(store->removeFolder(nullptr));

    // The namespaces of the base: the root alone, nothing else.
    const ZFolderList personal = store->personalNamespaceFolders();
    ASSERT_EQ(personal.size(), 1);
    EXPECT_EQ(personal.first()->fullName(), QString());
    EXPECT_TRUE(store->userNamespaceFolders(QStringLiteral("bob")).isEmpty());
    EXPECT_TRUE(store->sharedNamespaceFolders().isEmpty());

    // A folder that outlives its store forgets it and leaves it alone.
    std::weak_ptr<ZMemoryStore> weakStore = store;
    // This is the only strong reference held here, as ZMemoryFolder keeps a weak one; the store
    // expires only if the folders still alive hold no other.
    store.reset();
    EXPECT_TRUE(weakStore.expired());
    EXPECT_EQ(kept->store(), nullptr);
    // Freed after its store, so the folder's destruction must do without it.
    kept.reset();
}

TEST(ZStore, FoldersFreedOnOtherThreadsWhileTheStoreGoes)
{
    // Folders go on worker threads while the last reference to the store
    // goes on this one: under the sanitizers a folder touched after it was
    // freed, or a store touched after it went, shows here.
    for (int round = 0; round < 20; ++round) {
        auto store = std::make_shared<ZMemoryStore>();
        std::vector<ZFolderList> batches(4);
        // Deals 200 folders out in turn, 50 to a batch: folders 0, 4, 8 and so on go to the first.
        for (int i = 0; i < 200; ++i)
            batches[size_t(i % 4)].append(store->folderForName(QString::number(i)));
        std::vector<std::thread> threads;
        // Moving the batch leaves the worker with the only references, so clear() frees the
        // folders there; the lambda is mutable because clear() changes its captured list.
        for (ZFolderList &batch : batches)
            threads.emplace_back([folders = std::move(batch)]() mutable { folders.clear(); });
        // Comes before the joins, because the store has to go while workers may still be freeing
        // folders.
        store.reset();
        for (std::thread &t : threads)
            t.join();
    }
}

TEST(ZStore, AbstractOperationsRaise)
{
    auto store = std::make_shared<ZStore>();
    EXPECT_EQ(zRaisedName([&] { store->defaultFolder(); }), NSGenericException);
    EXPECT_EQ(zRaisedName([&] { store->folderForName(QStringLiteral("x")); }), NSGenericException);
}

TEST(ZTransport, SendsToResentRecipientsOfAResentMessage)
{
    struct Case {
        const char *name;
        QByteArray message;
        // In the order To, Cc, Bcc. With Resent- fields present those alone count, so the To
        // recipient of the second message is missing here.
        QStringList recipients;
    } cases[] = {
        {"plain",
         "From: a@x.example\r\nTo: b@x.example\r\nCc: c@x.example\r\n"
         "Bcc: d@x.example\r\n\r\nbody\r\n",
         {"b@x.example", "c@x.example", "d@x.example"}},
        {"resent",
         "Resent-From: r@x.example\r\nResent-To: e@x.example\r\n"
         "Resent-Bcc: f@x.example\r\nFrom: a@x.example\r\nTo: b@x.example\r\n\r\nbody\r\n",
         {"e@x.example", "f@x.example"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ZRecordingTransport>();
        transport->sendMessage(std::make_shared<ZMessage>(nullptr, c.message));
        EXPECT_EQ(transport->sentTo, c.recipients);
    }
    auto transport = std::make_shared<ZRecordingTransport>();
    EXPECT_EQ(zRaisedName([&] { transport->sendMessage(nullptr); }), NSInvalidArgumentException);
}

TEST(ZTransport, ObserversGetTheDeliveriesTheyImplement)
{
    auto transport = std::make_shared<ZRecordingTransport>();
    auto every = std::make_shared<ZEveryCallbackRecorder>();
    auto deliverOnly = std::make_shared<ZOneCallbackRecorder>();
    transport->addTransportObserver(every);
    transport->addTransportObserver(deliverOnly);
    auto message = std::make_shared<ZMessage>(nullptr, QByteArray("To: b@x.example\r\n\r\nx"));
    transport->sendMessage(message);

    EXPECT_EQ(every->received,
              (QStringList{"transportDidDeliverMessage:", "transportDidDeliverMessagePartially:"}));
    EXPECT_TRUE(every->last.userInfo().isEmpty());
    EXPECT_EQ(deliverOnly->received, QStringList{"transportDidDeliverMessage:"});
    // Still the full delivery, since the partial one that followed did not reach this recorder.
    const QVariantMap info = deliverOnly->last.userInfo();
    // A QVariantMap lists its keys sorted, whatever the order of insertion; the arguments passed
    // as invalid variants leave no key behind.
    EXPECT_EQ(info.keys(), (QStringList{ZTransportMessageKey, ZTransportValidSentAddressesKey}));
    EXPECT_EQ(zObject<ZMessage>(info.value(ZTransportMessageKey)), message);
    EXPECT_EQ(deliverOnly->last.object(), transport);

    transport->removeTransportObserver(deliverOnly.get());
    transport->sendMessage(message);
    EXPECT_EQ(deliverOnly->received.size(), 1);
    EXPECT_EQ(every->received.size(), 4);
}
