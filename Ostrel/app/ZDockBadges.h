#pragma once
// ZDockBadges: the two badges of new mail on the application icon: the
// new-mail badge (a red dot, top left), and the unread count (plain decimal
// digits on a red pill, bottom right, hidden at 0), whose total the
// launcher's count follows. While the new-mail badge shows, the
// application notices mouse-down, key-down and scroll events. It does not
// count anything: the unread total is asked of the caller when it is due.
//
// The flags may be set on any thread; m_lock guards them and is never held
// while drawing or while the total is asked. update() draws on the main
// thread only, through ZDockStatusManager.

#include <QString>
#include <functional>
#include <mutex>

class ZDockBadges {
public:
    // True when the request changed what shows: an update is due.
    bool setShowsNewBadge(bool shows);
    bool showsNewBadge() const;
    // The next update redraws the unread count.
    void markUnreadCount();
    // Draws what changed since the last update, asking unreadTotal only
    // when the count is due. Main thread.
    void update(const std::function<qint64()> &unreadTotal);

    // The unread badge's text for a total: the number in plain decimal
    // digits; empty for 0.
    static QString unreadBadgeText(qint64 total);

private:
    mutable std::mutex m_lock;
    bool m_showsNewBadge = false;          // guarded by m_lock
    bool m_newBadgeNeedsUpdate = false;    // guarded by m_lock
    bool m_unreadCountNeedsUpdate = false; // guarded by m_lock
};
