#pragma once
// ZNotificationManager: tells the user about new mail outside the windows:
// the new-mail badge and the unread count on the application icon (and the
// launcher's count), requests for attention, sounds, and desktop notices.
//
// Badge, sound and attention requests are notice jobs queued per thread:
// those of a job thread run on the main thread once that thread's job has
// ended (so a check's notices come once, together), those of the main
// thread when its loop is next idle. Equal requests of one list collapse
// into one; jobs added while a list runs start a new list. Desktop notices
// go out at once on the calling thread: a Notify call to
// org.freedesktop.Notifications, or, without that service, the signal
// "GrowlNotification" (one a{sv} of the notice's keys) of our object
// "/Notifications", interface "<bundle identifier>.Notifications", on the
// same bus. A click on a notice ("default" action) cancels the critical
// attention request its click context names.
//
// The unread count adds up the unread messages of the folders that count
// toward it: per account whose setting shows unread counts, every folder
// that holds messages and whose own setting shows its count; the lists
// follow accounts, settings and folder changes.
//
// One shared manager. Any thread may ask for notices; the dock, sound and
// attention work and the folder bookkeeping run on the main thread. _lock
// guards the flags, _folders and _requests and is never held while a job
// runs or the bus is called; the bus calls are serialized by m_busLock.

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ZAccount;
class ZFolder;
class ZNotification;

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
    void registerFolders();
    // The unread badge's text for a total: the number in plain decimal
    // digits; empty for 0.
    static QString unreadBadgeText(qint64 total);
    // The folders counted, per account identifier.
    QHash<QString, QList<std::shared_ptr<ZFolder>>> countedFolders() const;

    // name: "New Messages", "Messages Matching Rules" or "IMAP Alert"
    // (translated here); priority -2 to 2.
    void postGrowlNotificationWithName(const QString &name, const QString &title, const QString &description,
                                       const QImage &icon, int priority, bool sticky, const QString &clickContext);
    // A click on a notice with that context.
    void growlNotificationWasClicked(const QString &clickContext);
    // The application became active: every recorded attention request ends.
    void applicationDidBecomeActive();

    // The observers' callbacks (store, folder and account notices).
    void storeFolderDidCreate(const ZNotification &notification);
    void storeFolderDidDelete(const ZNotification &notification);
    void storeFolderDidRename(const ZNotification &notification);
    void folderDidAddMessages(const ZNotification &notification);
    void folderDidRemoveMessages(const ZNotification &notification);
    void folderDidChangeFlags(const ZNotification &notification);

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

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);

private:
    void _threadWillExit();
    void markUnreadCountAndQueue();
    void _addFoldersInAccount(const std::shared_ptr<ZAccount> &account);
    void _removeFoldersInAccount(const std::shared_ptr<ZAccount> &account);
    void observeAccount(const std::shared_ptr<ZAccount> &account);
    void stopObservingAccount(const std::shared_ptr<ZAccount> &account);
    void _accountManagerDidChange(const ZNotification &notification);
    void _accountDidChangeProperty(const ZNotification &notification);
    void folderContentsDidChange(const ZNotification &notification);
    qint64 unreadTotal();
    // Whether the bus has the notification service, and whether it takes
    // markup in bodies.
    bool hasNotificationService();

    mutable std::mutex _lock;
    bool _showsNewBadge = false;          // guarded by _lock
    bool _newBadgeNeedsUpdate = false;    // guarded by _lock
    bool _unreadCountNeedsUpdate = false; // guarded by _lock
    std::optional<QHash<QString, QList<std::shared_ptr<ZFolder>>>> _folders; // guarded by _lock
    QHash<QString, qint64> _requests;     // guarded by _lock

    std::mutex m_busLock; // serializes the calls on the bus
    QDBusConnection m_bus;
    std::optional<bool> m_bodyMarkup;  // guarded by m_busLock; known once asked
    QHash<uint, QString> m_clickContexts; // guarded by m_busLock: notice id to click context
};
