#pragma once
// ZDesktopNotices: notices of new mail on the desktop. A notice goes to the
// notification service (a Notify call to org.freedesktop.Notifications,
// when the service is registered or activatable on the bus) or, without
// one, becomes the signal "GrowlNotification" (one a{sv} of the notice's
// keys) of our object "/Notifications", interface "<bundle
// identifier>.Notifications", on the same bus. A click on a notice (its
// "default" action) is reported with the notice's click context.
//
// Nothing here waits for the bus: every call (the service check, the
// service's capabilities, asked once, and Notify) is sent without waiting
// and its answer, error or time-out (5 s) is taken up by the main loop when
// it comes. Notices go out in the order they were posted; one waits only
// for the checks of those before it, never for their answers.
//
// post() may be called on any thread: the notice hops to the main thread,
// where everything else runs, so no lock is needed and none is held across
// a call. Owned by the notification manager; it lives on the main thread
// even when made on another.

#include <QDBusConnection>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QDBusMessage;

struct ZDesktopNotice {
    QString name; // the kind of notice, translated; null for none
    QString title;
    QString description;
    QImage icon;
    int priority = 0; // -2 to 2
    bool sticky = false;
    QString clickContext;
};

class ZDesktopNotices : public QObject {
    Q_OBJECT
public:
    explicit ZDesktopNotices(const QDBusConnection &bus);
    ~ZDesktopNotices() override;

    // Any thread; the notice goes out after those posted before it.
    void post(ZDesktopNotice notice);

Q_SIGNALS:
    // The user clicked the notice that carried this context. Main thread.
    void clicked(const QString &clickContext);

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);

private:
    void enqueue(ZDesktopNotice notice);
    // Starts the first waiting notice on its way unless one is under way.
    void routeNext();
    // The first waiting notice is on its way: the next may start.
    void finishFirst();
    void askForActivatableService();
    void askForCapabilities();
    void notify();
    void sendSignal(const ZDesktopNotice &notice);
    // Sends the call without waiting; then runs here with the answer (an
    // error message on failure or time-out).
    void callAsync(const QDBusMessage &call, std::function<void(const QDBusMessage &)> then);

    QDBusConnection m_bus;
    // Main thread only, so unguarded:
    QList<ZDesktopNotice> m_waiting;      // the first is on its way while m_routing
    bool m_routing = false;
    std::optional<bool> m_bodyMarkup;     // known once the service answered
    QHash<uint, QString> m_clickContexts; // notice id to click context
};
