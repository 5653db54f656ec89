#pragma once
// ZSoftwareUpdater: runs the update check. The list address is the user
// default "SoftwareUpdateVersionsURL"; there is no built-in one, so without
// it nothing is ever fetched. Only https addresses are fetched, with the
// certificate verified, asynchronously, at most 1 MiB, 60 seconds at most,
// never from a cache, and redirects only to https. Nothing fetched is run:
// the check compares versions and tells the user, whose "Download" or
// "More Info" opens an https address in the browser.
//
// Automatic checks follow the settings (ZSoftwareUpdateProperty): a timer
// fires at the next scheduled date (at least 1 second from now, at most
// QTimer's range) and is re-armed whenever the settings change. A tick
// checks only when some network is up, and moves the last check date in
// every case. A check the user asks for shows its outcome, also "up to
// date" and failures; while it runs, the outcome of an automatic check is
// dropped.
//
// Main thread only; alerts go through the presenter, addresses to the
// opener (both replaceable for tests).

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "Ostrel/desktop/update/ZSoftwareUpdateCheck.h"

class QNetworkAccessManager;

class ZSoftwareUpdateProperty;

class ZSoftwareUpdater : public QObject {
    Q_OBJECT
public:
    // Shows the alert modally; answers the index of the button pressed.
    using Presenter = std::function<int(const ZSoftwareUpdateAlert &)>;
    using Opener = std::function<void(const QUrl &)>;

    static constexpr int transferTimeoutMs = 60 * 1000;
    static constexpr int minimumTimerMs = 1000;

    // Over the settings, the running application's information (the main
    // bundle's "CFBundleShortVersionString", "CFBundleVersion", "Track",
    // "CFBundleExecutable") and the bundle identifier the list is keyed by.
    ZSoftwareUpdater(std::shared_ptr<ZSoftwareUpdateProperty> property, QVariantMap runningInfo,
                     QString bundleIdentifier, QObject *parent = nullptr);
    // The shared settings and the main bundle.
    explicit ZSoftwareUpdater(QObject *parent = nullptr);
    ~ZSoftwareUpdater() override;

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Authorities trusted besides the system's (tests).
    void addCACertificates(const QList<QSslCertificate> &certificates);
    // Asked before an automatic check; by default whether a network is up.
    void setNetworkCheck(std::function<bool()> allowed) { m_networkAllowed = std::move(allowed); }

    // Observes the settings and arms the timer; invalidate stops both.
    void setupSoftwareUpdate();
    void invalidateSoftwareUpdate();
    // The check the user asks for (the menu item).
    void checkForUpdates();

    // "SoftwareUpdateVersionsURL" of the application's settings when it is
    // an https address; empty otherwise (logged when set but refused).
    QUrl versionsURL() const;
    // The time left until the armed timer fires; -1 when none is armed.
    int remainingTimerMs() const;
    bool isChecking() const { return m_reply != nullptr; }

Q_SIGNALS:
    // A check ended (announced or not), for tests and the menu.
    void checkDidEnd();

private:
    enum class Notify { OnlyNewer, Always };
    void setupUpdateCheckTimer();
    void updateCheckTimerTicked();
    void startCheck(Notify notify);
    void replyFinished(QNetworkReply *reply, Notify notify);
    void finishCheck(Notify notify, const QByteArray &data, const QString &host);
    void announce(const ZSoftwareUpdateAlert &alert);
    void storeLastCheckDate();

    std::shared_ptr<ZSoftwareUpdateProperty> m_property;
    QVariantMap m_runningInfo;
    QString m_bundleIdentifier;
    Presenter m_presenter;
    Opener m_opener;
    std::function<bool()> m_networkAllowed;
    QList<QSslCertificate> m_extraCertificates;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *_updateCheckTimer; // armed while automatic checks are on
    bool _abortCheckingInBackground = false;
    bool m_observing = false;
};
