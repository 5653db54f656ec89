// The other process of the offline log's crash tests, killed at a random
// moment. Reports on standard output, one line each:
//   OstrelOfflineLogTestChild record <data home> <count> <identifier>
//     Takes the offline IMAP account "Road" of that identifier and appends
//     count messages to its mirror's INBOX through the road, one at a
//     time: "ready" first, then "A <n>" once the n-th append returned.
//   OstrelOfflineLogTestChild replay <data home> <port> <user> <password> <identifier>
//     Takes the account of that identifier online against the server on
//     that port, replaying its offline log: "log <steps>" and "ready"
//     first, "done" when the replay ended, or "failed <reason>".
//   OstrelOfflineLogTestChild mirror <data home> <port> <user> <password> <identifier> <folder>
//     Brings the mirror of that folder of the online account up to date
//     (a first sync when it is empty): "ready" first, then "done" or
//     "failed <reason>". With a last argument "rules", an incoming rule
//     that matches every message (and does nothing) is active and junk
//     sorting off, so new Inbox mail is taken one message at a time.

#include <QCoreApplication>
#include <QString>
#include <thread>

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZChildSide.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"
#include "Ostrel/accounts/ZReceivingProperty.h"

namespace {

class ZChildCommand : public ZCommand {
public:
    explicit ZChildCommand(std::function<void(ZCommand &)> work) : m_work(std::move(work)) {}

protected:
    void doInvoke() override { m_work(*this); }

private:
    std::function<void(ZCommand &)> m_work;
};

std::shared_ptr<ZIMAPAccount> account(const QString &dataHome, int port, const QString &user, bool online,
                                      const QString &identifier = QString())
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    if (!ostrel::prepareApplicationSupportFolder().isNull())
        std::_Exit(4);
    ZMiscProperty::sharedProperty()->setUsesKeychain(false);
    ZProgramWiring::installLocalStoreMaker();
    ZIMAPCommandServices::setOfflineCacheMaker(&ZIMAPCommandCache::cacheWithAccount);
    auto services = std::make_shared<ZIMAPCommandServices>();
    services->setPostsFlushedUpdates(false);
    ZIMAPRoad::setServices(services);
    QVariantMap receiving{{"HostName", "127.0.0.1"}, {"UserName", user}, {"Port", port}, {"AllowClearTextLogin", true}};
    auto made = ZAccount::accountWithProperties<ZIMAPAccount>(QVariantMap{
        {QStringLiteral("Name"), QStringLiteral("Road")}, {QStringLiteral("Online"), online}, {"Receiving", receiving}});
    if (!identifier.isEmpty())
        made->setIdentifier(identifier);
    ZAccountManager::sharedAccountManager()->addAccount(made);
    return made;
}

// A rule action that leaves the message as it is.
class ZChildKeepAction : public ZRuleAction {
public:
    void performActionWithObject(const std::shared_ptr<ZObject> &, const std::shared_ptr<ZObject> &) override {}
};

void runOnThread(const std::shared_ptr<ZCommand> &command)
{
    command->setRaisesUserAbortException(true);
    std::thread thread([&] {
        try {
            command->invoke();
            ZChildSide::report("done");
        } catch (const ZException &e) {
            ZChildSide::report("failed " + e.reason().toUtf8());
        }
    });
    thread.join();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    zAddLogSink([](const QString &) {}, ZLogEcho::No);
    ZJobCenter::mainThreadCenter();
    if (argc == 5 && QByteArray(argv[1]) == "record") {
        const auto road = account(QString::fromLocal8Bit(argv[2]), 1, QStringLiteral("road"), false,
                                  QString::fromLocal8Bit(argv[4]));
        const int count = std::atoi(argv[3]);
        auto inbox = road->localStore()->folderForName(QStringLiteral("INBOX"));
        if (!inbox->exists())
            inbox->createWithType(ZFolder::HoldsMessages);
        inbox->openWithMode(ZFolder::ReadWrite);
        ZChildSide::report("ready");
        runOnThread(std::make_shared<ZChildCommand>([&](ZCommand &command) {
            for (int n = 1; n <= count; ++n) {
                const QByteArray bytes = "From: a@example.org\r\nSubject: r" + QByteArray::number(n)
                                         + "\r\nMessage-ID: <r" + QByteArray::number(n) + "@x>\r\n\r\nbody\r\n";
                ZIMAPRoad::appendMessages(command, {std::make_shared<ZMessage>(nullptr, bytes)}, inbox, true, road);
                ZChildSide::report("A " + QByteArray::number(n));
            }
        }));
        return 0;
    }
    if (argc == 7 && QByteArray(argv[1]) == "replay") {
        const auto road = account(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]),
                                  false, QString::fromLocal8Bit(argv[6]));
        road->receivingProperty()->setPassword(QString::fromLocal8Bit(argv[5]));
        const auto cache = std::dynamic_pointer_cast<ZIMAPCommandCache>(
            ZIMAPRoad::services()->offlineCache(road));
        ZChildSide::report("log " + QByteArray::number(cache ? cache->arguments().size() : -1));
        ZChildSide::report("ready");
        runOnThread(std::make_shared<ZIMAPChangeOnlineStatusCommand>(road, 1));
        return 0;
    }
    if ((argc == 8 || (argc == 9 && QByteArray(argv[8]) == "rules")) && QByteArray(argv[1]) == "mirror") {
        if (argc == 9) {
            // The rule alone takes the mail one by one; no classifier runs.
            ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
            auto rules = std::make_shared<ZRuleManager>(QString(), std::make_shared<ZFilterAttributes>(QVariantMap()));
            rules->addRule(std::make_shared<ZRule>(
                QStringLiteral("every"), ZSubjectTerm::termWithPattern(QStringLiteral("m"), ZStringTerm::Contains),
                ZActionList{std::make_shared<ZChildKeepAction>()}, ZRule::Incoming, false));
            ZRuleManager::setSharedRuleManager(rules);
        }
        const auto road = account(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]),
                                  true, QString::fromLocal8Bit(argv[6]));
        road->receivingProperty()->setPassword(QString::fromLocal8Bit(argv[5]));
        auto folder = road->localStore()->folderForName(QString::fromLocal8Bit(argv[7]));
        if (!folder->exists())
            folder->createWithType(ZFolder::HoldsMessages);
        folder->openWithMode(ZFolder::ReadWrite);
        ZChildSide::report("ready");
        runOnThread(std::make_shared<ZChildCommand>(
            [&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, folder, road); }));
        return 0;
    }
    return 2;
}
