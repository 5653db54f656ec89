/*
 * Passes an IMAP server's alert on to the notification manager as an icon bounce followed by a
 * desktop notice.
 */
#include "Ostrel/accountcommands/base/ZIMAPAlertNotices.h"

#include "Ostrel/app/ZNotificationManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"

#include <QImage>

ZIMAPAlertNotices::ZIMAPAlertNotices(std::shared_ptr<ZNotificationManager> manager) : m_manager(std::move(manager))
{
}

void ZIMAPAlertNotices::operator()(const QString &accountName, const QString &text) const
{
    const std::shared_ptr<ZNotificationManager> manager =
        m_manager ? m_manager : ZNotificationManager::sharedNotificationManager();
    // With neither a given nor a shared manager the alert goes unshown, without an error.
    if (!manager)
        return;
    manager->bounceDockIcon(false);
    manager->postGrowlNotificationWithName(QStringLiteral("IMAP Alert"), accountName,
                                           zFormat(ZLocalizedString("Growl", "[ALERT] %@"), text), QImage(), 0,
                                           false, QString());
}
