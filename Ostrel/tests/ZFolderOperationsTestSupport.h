#pragma once
// What the folder-operation and folder-chooser tests share: the private
// Dovecot with an IMAP account, local and POP3 accounts in the test's data
// folder, an application controller that posts the jobs on the default
// center, and waiting for those jobs.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Platform/core/ZNotificationQueue.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QWidget>

class ZFolderOperationsPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

class ZFolderOperationsTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_application = ZAppController::create(std::make_shared<ZFolderOperationsPieces>());
    }
    void TearDown() override
    {
        waitForJobs();
        ZNotificationQueue::defaultQueue().flush();
        m_application.reset();
        ZIMAPRoadDovecot::TearDown();
    }

    static void waitForJobs()
    {
        // Idle twice over: a job's end may post the next one from the loop.
        const std::shared_ptr<ZJobCenter> center = ZJobCenter::defaultCenter();
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(zServeUntil([&] { return !center->hasRunningJobs() && !center->hasWaitingJobs(); }, 30000));
            zServeFor(100);
        }
    }

    // A folder of the account's local store, made with its parents.
    static std::shared_ptr<ZFolder> makeFolder(const std::shared_ptr<ZAccount> &account, const QString &name,
                                               quint64 type = ZFolder::HoldsMessages | ZFolder::HoldsFolders)
    {
        const auto folder = account->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(type)) << name.toStdString();
        }
        return folder;
    }
    static bool exists(const std::shared_ptr<ZAccount> &account, const QString &name)
    {
        return account->localStore()->folderForName(name)->exists();
    }

    // A POP3 account ("Home") with its server folder.
    std::shared_ptr<ZPOP3Account> pop3Account()
    {
        if (!m_pop) {
            m_pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
            ZAccountManager::sharedAccountManager()->addAccount(m_pop);
            makeFolder(m_pop, m_pop->remoteFolderName(), ZFolder::HoldsMessages);
        }
        return m_pop;
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZPOP3Account> m_pop;
};
