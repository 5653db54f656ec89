#pragma once
// ZWorkspace: the program's view of the desktop it runs on. Three groups:
// - applications (ZWorkspace.cpp): which application opens a file type, a
//   URL or a URL scheme (the XDG MIME associations, through GIO), the kind
//   text of a file type (the shared MIME database), setting the default
//   application of a scheme, and opening URLs with a chosen or the default
//   application (QDesktopServices). An application is named by its desktop
//   entry: its "URL" is the file URL of the .desktop file and its bundle
//   identifier the desktop entry id ("org.example.Viewer.desktop").
// - power sources (ZWorkspacePowerSources.cpp): the batteries and UPSs of
//   /sys/class/power_supply and which kind of source provides power now;
//   UPower's signals on the system bus announce changes.
// - sleep and wake (ZWorkspaceSleepNotifications.cpp): logind's
//   PrepareForSleep signal becomes the will-sleep and did-wake notifications.
// Notifications are posted on the workspace's own notification center with
// the workspace as object.
//
// Main thread only; the shared workspace lives as long as the process.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZObject.h"

class QDBusConnection;
class ZWorkspaceBusListener;

extern const QString NSWorkspaceWillSleepNotification;
extern const QString NSWorkspaceDidWakeNotification;
extern const QString NSWorkspacePowerSourceInformationDidChangeNotification;

class ZWorkspace : public ZObject {
    Z_OBJECT(ZWorkspace)
public:
    enum PowerSourceType { Unknown = -1, ACPower = 0, UPSPower = 1, BatteryPower = 2 };

    ZWorkspace();
    ~ZWorkspace() override;
    static std::shared_ptr<ZWorkspace> sharedWorkspace();
    ZNotificationCenter &notificationCenter() { return m_center; }

    // Applications. Each answers true with its result in the out argument
    // (when given), or false with a null result: nothing registered, or a
    // failure (logged).
    // fileType: an extension ("pdf") or a quoted four-character type code,
    // which names no application here.
    bool getApplicationURLForFileType(ZURL *application, const QString &fileType);
    bool getApplicationURLForHFSTypeCode(ZURL *application, quint32 typeCode, quint32 creatorCode,
                                         const QString &extension);
    // By the MIME type of a file URL's file, else by the URL's scheme.
    bool getApplicationURLForURL(ZURL *application, const ZURL &url);
    bool getApplicationURLForScheme(ZURL *application, const QString &scheme);
    // Makes the application (a desktop entry's file URL) the user's default
    // for the scheme. False for a null argument or when it cannot be stored.
    bool setApplicationURLForScheme(const ZURL &application, const QString &scheme);
    // The description of the file type ("PDF document"); on failure the out
    // argument is left untouched.
    bool getKindStringForFileType(QString *kind, const QString &fileType);
    bool getKindStringForHFSTypeCode(QString *kind, quint32 typeCode, quint32 creatorCode,
                                     const QString &extension);
    // Opens the URLs with the application of that desktop entry id, or each
    // with its default application when the id is empty. The launched
    // application's URL goes to *launched when known.
    bool openURLs(const QList<ZURL> &urls, const QString &bundleIdentifier, ZURL *launched);

    // Power sources.
    // Starts listening for changes; true while changes are heard (the caches
    // below are kept only then).
    bool enablePowerSourceNotification();
    // One dictionary per battery or UPS ("Name", "Transport Type",
    // "Power Source State", "Current Capacity", "Max Capacity"); nothing when
    // the power-supply folder cannot be read.
    std::optional<QList<QVariantMap>> powerSourceDescriptions();
    PowerSourceType providingPowerSourceType();
    // The folder read for power sources; /sys/class/power_supply by default.
    void setPowerSupplyRoot(const QString &path);

    // Sleep and wake: true when logind's signal is being listened to.
    bool enableSleepNotifications();

    // The bus on which UPower and logind are heard; the system bus by
    // default. Set before the enable calls (tests use a private bus).
    void setSystemBus(const QDBusConnection &bus);

private:
    friend class ZWorkspaceBusListener;
    void powerSourcesDidChange();
    void prepareForSleep(bool sleeping);
    QDBusConnection systemBus() const;
    ZWorkspaceBusListener &listener();

    ZNotificationCenter m_center;
    std::unique_ptr<ZWorkspaceBusListener> m_listener;
    std::unique_ptr<QDBusConnection> m_bus;
    QString m_powerSupplyRoot;
    bool m_powerSourceSource = false;
    std::optional<QList<QVariantMap>> m_cachedDescriptions;
    PowerSourceType m_cachedType = Unknown;
    bool m_sleepSubscribed = false;
};
