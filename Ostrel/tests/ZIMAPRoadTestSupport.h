#pragma once
// What the tests of the IMAP road and of the message and folder commands
// share: the private Dovecot for a suite, an IMAP account on it with its
// mirror in the test's data folder, the account commands as the road's
// services, a command that runs
// a function as its work on a thread of its own (as a job thread would),
// and a second store that reads what the server holds.

#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZIMAPAccountTestSupport.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

// Runs its work function as its doInvoke.
class ZRoadTestCommand : public ZCommand {
public:
    explicit ZRoadTestCommand(std::function<void(ZCommand &)> work) : m_work(std::move(work)) {}

protected:
    void doInvoke() override { m_work(*this); }

private:
    std::function<void(ZCommand &)> m_work;
};

// Invokes the command on a thread of its own (as a job thread) and waits;
// what it raised, else null. With servesMainLoop the main thread serves its
// event loop meanwhile, for a command that waits for work it sends there.
inline std::exception_ptr zRunOnThread(const std::shared_ptr<ZCommand> &command, bool servesMainLoop = false)
{
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        try {
            command->invoke();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    if (servesMainLoop) {
        EXPECT_TRUE(zServeUntil([&] { return done.load(); }, 20000));
    }
    thread.join();
    return failure;
}

inline std::exception_ptr zRunOnThread(std::function<void(ZCommand &)> work)
{
    auto command = std::make_shared<ZRoadTestCommand>(std::move(work));
    command->setRaisesUserAbortException(true);
    return zRunOnThread(command);
}

inline QString zReason(const std::exception_ptr &failure)
{
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        return e.name() + QStringLiteral(": ") + e.reason();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

class ZIMAPRoadDovecot : public ZAccountsTest {
protected:
    static void SetUpTestSuite() { s_server = new ZDovecotServer({{user(), password()}}); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static QString user() { return QStringLiteral("road@example.org"); }
    static QString password() { return QStringLiteral("road-secret"); }

    void SetUp() override
    {
        ZAccountsTest::SetUp();
        ZJobCenter::mainThreadCenter();
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
        ASSERT_TRUE(s_server->clearMail(user()));
        ZIMAPCommandServices::setOfflineCacheMaker(&ZIMAPCommandCache::cacheWithAccount);
        m_services = std::make_shared<ZIMAPCommandServices>();
        m_services->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(m_services);
    }
    void TearDown() override
    {
        // Closed while their folders still exist: nothing is left to write
        // when the program exits.
        for (const auto &folder : m_opened) {
            try {
                if (folder->isOpened())
                    folder->close(false);
            } catch (...) {
            }
        }
        m_opened.clear();
        // Indices of local folders still waiting to be written go now, while
        // the test's data folder is there.
        ZMessageIndex::synchronizeMessageIndices();
        if (m_account)
            m_account->removeAllCachedStores();
        m_reader.reset();
        ZIMAPRoad::setServices(nullptr);
        ZAccountsTest::TearDown();
    }

    // The account, its folder in the data folder, online or not.
    std::shared_ptr<ZIMAPAccount> makeAccount(bool online = true)
    {
        QVariantMap receiving{{"HostName", "127.0.0.1"},
                              {"UserName", user()},
                              {"Port", s_server->imapPort()},
                              {"AllowClearTextLogin", true}};
        m_account = ZAccount::accountWithProperties<ZIMAPAccount>(
            QVariantMap{{QStringLiteral("Name"), QStringLiteral("Road")},
                        {QStringLiteral("Online"), online},
                        {QStringLiteral("Receiving"), receiving}});
        EXPECT_TRUE(zSetPassword(m_account, password()));
        ZAccountManager::sharedAccountManager()->addAccount(m_account);
        return m_account;
    }

    // A mirror folder of the account, made when missing and opened.
    std::shared_ptr<ZOLocalFolder> mirror(const QString &name)
    {
        auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(m_account->localStore()->folderForName(name));
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        if (!folder->isOpened())
            folder->openWithMode(ZFolder::ReadWrite);
        keepOpen(folder);
        return folder;
    }
    // Closed at the end of the test.
    void keepOpen(const std::shared_ptr<ZFolder> &folder) { m_opened << folder; }

    // A local account ("Local") with its folder, made once per test.
    std::shared_ptr<ZLocalAccount> localAccount()
    {
        if (!m_local) {
            m_local = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
            ZAccountManager::sharedAccountManager()->addAccount(m_local);
        }
        return m_local;
    }
    // A folder of the account's local store, made when missing, opened for
    // the test, the messages appended.
    std::shared_ptr<ZFolder> openFolder(const std::shared_ptr<ZAccount> &account, const QString &name,
                                        const ZMessageList &messages = {})
    {
        auto folder = account->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        if (!folder->isOpened())
            folder->openWithMode(ZFolder::ReadWrite);
        keepOpen(folder);
        if (!messages.isEmpty())
            folder->appendMessages(messages);
        return folder;
    }
    static ZMessageList messagesOf(const QList<QByteArray> &bytes)
    {
        ZMessageList messages;
        for (const QByteArray &one : bytes)
            messages << std::make_shared<ZMessage>(nullptr, one);
        return messages;
    }

    // From now on the account talks to the port (a scripted server over the
    // mirror made from Dovecot): the pool is emptied and the change
    // announced before the test goes on.
    void pointAccountAt(quint16 port)
    {
        m_account->removeAllCachedStores();
        bool announced = false;
        const auto settings = m_account->receivingProperty();
        ZNotificationCenter::defaultCenter().addObserver(
            &announced, ZPropertyDidChangeNotification, settings.get(),
            [&announced](const ZNotification &) { announced = true; });
        settings->setPort(port);
        EXPECT_TRUE(zServeUntil([&announced] { return announced; }));
        ZNotificationCenter::defaultCenter().removeObserver(&announced);
    }

    // Stores the switch as the change-online command does on its job thread.
    void goOffline()
    {
        m_account->removeAllCachedStores();
        EXPECT_FALSE(zRunOnThread([&](ZCommand &) { m_account->setOnline(false); }));
        EXPECT_FALSE(m_account->isOnline());
    }

    // Puts messages on the server and brings the mirror folder up to date.
    std::shared_ptr<ZOLocalFolder> serverAndMirror(const QString &name, const QList<QByteArray> &subjects)
    {
        for (const QByteArray &subject : subjects)
            EXPECT_TRUE(s_server->addMessage(user(), messageBytes(subject),
                                             name == QStringLiteral("INBOX") ? QString() : name));
        auto folder = mirror(name);
        const auto failure = zRunOnThread([&](ZCommand &command) {
            ZIMAPRoad::updateMessagesInFolder(command, folder, m_account);
        });
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
        return folder;
    }

    static QByteArray messageBytes(const QByteArray &subject)
    {
        return "From: Ann <ann@example.org>\r\nTo: road@example.org\r\nSubject: " + subject
               + "\r\nDate: Mon, 1 Jan 2007 09:00:00 +0900\r\nMessage-ID: <" + subject
               + "@example.org>\r\n\r\nBody of " + subject + "\r\n";
    }

    // A store of its own that reads the server's state.
    std::shared_ptr<ZIMAPStore> reader()
    {
        if (!m_reader) {
            m_reader = m_account->IMAPReceivingStore();
            m_reader->connect();
        }
        return m_reader;
    }
    // The subjects of a server folder, sorted (mail put into a Maildir gets
    // its UID only when the server first looks); "missing" when it does not
    // exist.
    QStringList serverSubjects(const QString &name)
    {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        if (!folder->exists())
            return {QStringLiteral("missing")};
        folder->openWithMode(ZFolder::ReadOnly);
        QStringList subjects;
        for (const auto &message : folder->messages())
            subjects << message->subject();
        folder->close(false);
        subjects.sort();
        return subjects;
    }
    static QStringList sortedSubjectsOf(const std::shared_ptr<ZFolder> &folder)
    {
        QStringList subjects = subjectsOf(folder);
        subjects.sort();
        return subjects;
    }
    static QStringList subjectsOf(const std::shared_ptr<ZFolder> &folder)
    {
        QStringList subjects;
        for (const auto &message : folder->messages())
            subjects << message->subject();
        return subjects;
    }
    static int logins()
    {
        return int(s_server->log().count(QStringLiteral("imap-login: Info: Login: user=<") + user()));
    }

    static inline ZDovecotServer *s_server = nullptr;
    std::shared_ptr<ZIMAPCommandServices> m_services;
    std::shared_ptr<ZIMAPAccount> m_account;
    std::shared_ptr<ZIMAPStore> m_reader;
    ZFolderList m_opened;
    std::shared_ptr<ZLocalAccount> m_local;
};
