#pragma once
// ZNotificationManager: tells the user about new mail outside the windows:
// the new-mail badge and the unread count on the application icon (and the
// launcher's count), requests for attention, sounds, and desktop notices.
// It queues the requests and hands them to the parts that do each job: the
// unread bookkeeping (ZUnreadCounter), the badges (ZDockBadges) and the
// desktop notices (ZDesktopNotices).
//
// Badge, sound and attention requests are notice jobs queued per thread:
// those of a job thread run on the main thread once that thread's job has
// ended (so a check's notices come once, together), those of the main
// thread when its loop is next idle. Equal requests of one list collapse
// into one; jobs added while a list runs start a new list. Desktop notices
// go out on the main thread in the order posted, without anyone waiting for
// the bus. A click on a notice ("default" action) cancels the critical
// attention request its click context names.
//
// One shared manager. Any thread may ask for notices; the dock, sound and
// attention work and the folder bookkeeping run on the main thread. _lock
// guards _requests and is never held while a job runs or anything is
// called out.

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <mutex>

#include "Ostrel/app/ZDockBadges.h"
#include "Platform/runtime/ZObject.h"

class ZDesktopNotices;
class ZFolder;
class ZUnreadCounter;

// Object: the manager; enqueued on the main thread only.
extern const QString ZNotificationManagerDidAddJobNotification;

class ZNotificationManager : public QObject, public ZObject {
    Q_OBJECT
    Z_OBJECT(ZNotificationManager)
public:
    // The shared manager, made on first use (on the main thread).
    static std::shared_ptr<ZNotificationManager> sharedNotificationManager();
    // A manager on its own (tests); notices go to the bus given.
    explicit ZNotificationManager(const QDBusConnection &bus = QDBusConnection::sessionBus());
    ~ZNotificationManager() override;

    void playSoundNamed(const QString &name);
    void setShowsNewBadge(bool shows);
    void showNewBadge() { setShowsNewBadge(true); }
    void hideNewBadge() { setShowsNewBadge(false); }
    bool showsNewBadge() const;
    // requestIdentifier: a critical request under an identifier that still
    // bounces starts no other.
    void bounceDockIcon(bool critical, const QString &requestIdentifier = QString());

    // Starts the unread-count bookkeeping once (later calls do nothing).
    // Call it on a manager owned by a std::shared_ptr.
    void registerFolders();
    // The unread badge's text for a total: the number in plain decimal
    // digits; empty for 0.
    static QString unreadBadgeText(qint64 total) { return ZDockBadges::unreadBadgeText(total); }
    // The folders counted, per account identifier.
    QHash<QString, QList<std::shared_ptr<ZFolder>>> countedFolders() const;

    // name: "New Messages", "Messages Matching Rules" or "IMAP Alert"
    // (translated here); priority -2 to 2. Returns at once.
    void postGrowlNotificationWithName(const QString &name, const QString &title, const QString &description,
                                       const QImage &icon, int priority, bool sticky, const QString &clickContext);
    // A click on a notice with that context.
    void growlNotificationWasClicked(const QString &clickContext);
    // The application became active: every recorded attention request ends.
    void applicationDidBecomeActive();

    // Private operations, reachable for the main-thread hops.
    void _didAddJob();
    void _doInvokeJobs();
    void _playSoundNamedInMainThread(const QString &name);
    void _updateDockIconInMainThread();
    void _bounceDockIconInMainThread(bool critical, const QString &requestIdentifier);
    void _cancelCriticalRequestWithRequestIdentifier(const QString &requestIdentifier);

    // One queued request: the operation's name and its arguments; equal
    // requests are one.
    struct NoticeJob {
        QString selector;
        QVariantList arguments;
        bool operator==(const NoticeJob &other) const = default;
    };
    void _postJob(const NoticeJob &job);

private:
    void _threadWillExit();
    void markUnreadCountAndQueue();

    mutable std::mutex _lock;
    QHash<QString, qint64> _requests; // guarded by _lock

    ZDockBadges m_badges;
    const std::shared_ptr<ZUnreadCounter> m_unread;
    const std::unique_ptr<ZDesktopNotices> m_notices;
};
