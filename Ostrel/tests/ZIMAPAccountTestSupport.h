#pragma once
// What the IMAP account tests share: a command of the pool with the folder
// name it asks for, that counts how often it was resumed, and a thread that
// borrows a store for such a command and reports when it has one.

#include <QString>
#include <atomic>
#include <future>
#include <memory>

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZTestWait.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZIMAP/store/ZIMAPStore.h"

class ZPoolTestCommand : public ZIMAPAccountCommand {
public:
    ZPoolTestCommand(std::shared_ptr<ZObject> account, QString folderName)
        : ZIMAPAccountCommand(std::move(account)), m_folderName(std::move(folderName))
    {}
    QString folderNameToSelect() const override { return m_folderName; }
    void resume() override
    {
        ++resumes;
        ZIMAPAccountCommand::resume();
    }
    std::atomic<int> resumes{0};

protected:
    void doInvoke() override {}

private:
    const QString m_folderName;
};

inline std::shared_ptr<ZPoolTestCommand> zPoolCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                      const QString &folderName = QString())
{
    return std::make_shared<ZPoolTestCommand>(account, folderName);
}

// IMAPStoreForCommand on a thread of its own.
inline std::future<std::shared_ptr<ZIMAPStore>> zBorrowAsync(const std::shared_ptr<ZIMAPAccount> &account,
                                                            const std::shared_ptr<ZPoolTestCommand> &command)
{
    return std::async(std::launch::async, [account, command] { return account->IMAPStoreForCommand(command); });
}

// An IMAP account (no folder of its own) with the receiving settings given.
inline std::shared_ptr<ZIMAPAccount> zIMAPAccount(const QVariantMap &receiving, bool online = true)
{
    return ZAccount::accountWithProperties<ZIMAPAccount>(
        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Pool")},
                    {QStringLiteral("Online"), online},
                    {QStringLiteral("Receiving"), receiving}});
}

// Keeps the password in the account's settings and serves the loop until
// the change was announced (and so the pool emptied), so that the notice
// does not empty the pool in the middle of a test.
inline bool zSetPassword(const std::shared_ptr<ZIMAPAccount> &account, const QString &password)
{
    bool announced = false;
    const auto settings = account->receivingProperty();
    ZNotificationCenter::defaultCenter().addObserver(&announced, ZPropertyDidChangeNotification, settings.get(),
                                                     [&announced](const ZNotification &) { announced = true; });
    settings->setPassword(password);
    const bool served = zServeUntil([&announced] { return announced; });
    ZNotificationCenter::defaultCenter().removeObserver(&announced);
    return served;
}
