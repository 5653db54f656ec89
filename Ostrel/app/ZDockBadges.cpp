#include "Ostrel/app/ZDockBadges.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/dock/ZDockStatusManager.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <utility>

namespace {

// Left, right and middle mouse buttons down, key down, scroll wheel.
constexpr quint64 badgeEventMask = 37749770;

// The badges' artwork, drawn: a red dot for new mail and a red pill behind
// the unread count.
QImage badgeImage(int width, int height, bool round)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xd0, 0x21, 0x1b));
    if (round)
        painter.drawEllipse(QRectF(1, 1, width - 2, height - 2));
    else
        painter.drawRect(QRectF(-1, 1, width + 2, height - 2));
    return image;
}

QImage capImage(bool left)
{
    QImage image(16, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xd0, 0x21, 0x1b));
    painter.drawEllipse(QRectF(left ? 1 : -15, 1, 30, 30));
    return image;
}

} // namespace

bool ZDockBadges::setShowsNewBadge(bool shows)
{
    std::lock_guard lock(m_lock);
    if (m_showsNewBadge == shows)
        return false;
    m_showsNewBadge = shows;
    m_newBadgeNeedsUpdate = true;
    return true;
}

bool ZDockBadges::showsNewBadge() const
{
    std::lock_guard lock(m_lock);
    return m_showsNewBadge;
}

void ZDockBadges::markUnreadCount()
{
    std::lock_guard lock(m_lock);
    m_unreadCountNeedsUpdate = true;
}

QString ZDockBadges::unreadBadgeText(qint64 total)
{
    // Never the locale's grouping: a badge has no room for "1,234".
    return total != 0 ? QString::number(total) : QString();
}

void ZDockBadges::update(const std::function<qint64()> &unreadTotal)
{
    bool shows, newBadge, unread;
    {
        std::lock_guard lock(m_lock);
        shows = m_showsNewBadge;
        newBadge = std::exchange(m_newBadgeNeedsUpdate, false);
        unread = std::exchange(m_unreadCountNeedsUpdate, false);
    }
    if (!newBadge && !unread)
        return;
    ZDockStatusManager *dock = ZDockStatusManager::sharedDockStatusManager();
    if (newBadge) {
        std::shared_ptr<ZDockStatusItem> item = dock->topLeftItem();
        if (!item) {
            item = ZDockStatusItem::item();
            item->setIconImage(badgeImage(32, 32, true));
            item->setEdgePadding(0);
            item->setAccessibleName(ZLocalizedString("Growl", "New Messages"));
            dock->setTopLeftItem(item);
        }
        item->setIsHidden(!shows);
        if (ZApplication *application = ZApplication::sharedApplication())
            application->registerNoticeEventMatchingMask(shows ? badgeEventMask : 0);
    }
    if (unread) {
        const qint64 total = unreadTotal();
        std::shared_ptr<ZDockStatusItem> item = dock->bottomRightItem();
        if (!item) {
            item = ZDockStatusItem::item();
            item->setLeftBackgroundImage(capImage(true));
            item->setCenterBackgroundImage(badgeImage(8, 32, false));
            item->setRightBackgroundImage(capImage(false));
            item->setIconTextSpacing(3.0);
            dock->setBottomRightItem(item);
        }
        item->setText(unreadBadgeText(total));
        item->setIsHidden(total == 0);
        dock->setLauncherCount(total);
    }
    dock->update();
}
