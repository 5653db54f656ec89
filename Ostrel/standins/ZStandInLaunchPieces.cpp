/*
 * Performs launch steps for the program: it brings up the shared account and rule managers, opens
 * the main window through a maker function and logs messages meant for a composer.
 */
#include "Ostrel/standins/ZStandInLaunchPieces.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

void ZStandInLaunchPieces::makeAccountManager()
{
    ZAccountManager::sharedAccountManager();
}

void ZStandInLaunchPieces::makeRuleManager()
{
    // All problems go into a single notice, separated by blank lines; the launch continues
    // afterwards.
    const QStringList problems = ZRuleManager::sharedRuleManager()->loadProblems();
    if (!problems.isEmpty())
        ZSystemAlert::displayNotice(ZLocalizedString("Rules", "Some of your rules or filters could not be read."),
                                    problems.join(QStringLiteral("\n\n")));
}

ZMainWindowHandle *ZStandInLaunchPieces::makeMainWindow()
{
    // Without a maker there is no window, so callers must expect null.
    return m_mainWindowMaker ? m_mainWindowMaker() : nullptr;
}

void ZStandInLaunchPieces::editMessage(const std::shared_ptr<ZMessage> &message,
                                       const std::shared_ptr<ZMailAccount> &account)
{
    // A null message, or content that is not multipart, is logged as 0 attachments.
    const auto multipart = message ? zObject<ZMultipart>(message->contentObject()) : nullptr;
    ZLog("There is no composer yet: a new message for %@ with %d attachments was not opened",
         account ? account->name() : QString(), multipart ? int(multipart->numberOfBodyParts()) : 0);
}
