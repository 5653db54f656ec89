/*
 * Fetches a version list over https, compares it with the running version and tells the user the
 * outcome. Two paths meet in startCheck: the timer's tick, which reports only a newer version, and
 * checkForUpdates, which also reports failures and "up to date". The reply then passes through
 * replyFinished and finishCheck to announce. m_reply marks the check under way, and
 * _abortCheckingInBackground holds automatic checks back until the user's own has shown its
 * outcome. The stored last check date moves the schedule on: a tick stores it itself, the user's
 * check when it ends.
 */
#include "Ostrel/desktop/update/ZSoftwareUpdater.h"

#include "Ostrel/core/ZNetworkProbe.h"
#include "Ostrel/desktop/update/ZSoftwareUpdateProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"

#include <QDesktopServices>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString versionsURLKey = QStringLiteral("SoftwareUpdateVersionsURL");

QVariantMap mainBundleVersionInfo()
{
    QVariantMap info;
    const auto bundle = ZBundle::mainBundle();
    for (const char *key :
         {"CFBundleShortVersionString", "CFBundleVersion", "Track", "CFBundleExecutable"}) {
        const QVariant value = bundle->objectForInfoDictionaryKey(QLatin1String(key));
        if (value.isValid()) info.insert(QLatin1String(key), value);
    }
    return info;
}

int presentInMessageBox(const ZSoftwareUpdateAlert &alert)
{
    QMessageBox box;
    // Text that looks like HTML would otherwise be shown as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.title);
    box.setInformativeText(alert.text);
    QList<QPushButton *> buttons;
    for (const QString &title : alert.buttons)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole
                                                              : QMessageBox::RejectRole));
    if (!buttons.isEmpty()) box.setDefaultButton(buttons.first());
    box.exec();
    // Answers -1 when the clicked button is not one of the alert's, as with an alert without
    // buttons, where Qt supplies its own OK; announce then opens nothing.
    return int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}

} // namespace

ZSoftwareUpdater::ZSoftwareUpdater(std::shared_ptr<ZSoftwareUpdateProperty> property,
                                   QVariantMap runningInfo, QString bundleIdentifier,
                                   QObject *parent)
    : QObject(parent), m_property(std::move(property)), m_runningInfo(std::move(runningInfo)),
      m_bundleIdentifier(std::move(bundleIdentifier)), m_presenter(&presentInMessageBox),
      m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); }),
      m_networkAllowed(&ZIsUnsolicitedNetworkOperationAllowed),
      m_network(new QNetworkAccessManager(this)), _updateCheckTimer(new QTimer(this))
{
    connect(_updateCheckTimer, &QTimer::timeout, this, &ZSoftwareUpdater::updateCheckTimerTicked);
}

ZSoftwareUpdater::ZSoftwareUpdater(QObject *parent)
    : ZSoftwareUpdater(ZSoftwareUpdateProperty::sharedProperty(), mainBundleVersionInfo(),
                       ZBundle::mainBundle()->bundleIdentifier(), parent)
{
}

ZSoftwareUpdater::~ZSoftwareUpdater()
{
    invalidateSoftwareUpdate();
    // Aborting emits finished at once: nothing of ours may answer it now.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void ZSoftwareUpdater::addCACertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCertificates += certificates;
}

void ZSoftwareUpdater::setupSoftwareUpdate()
{
    // A second call adds no second observer; the timer is armed anew in either case.
    if (!m_observing) {
        // The notification center holds the closure, so it goes through a QPointer and does
        // nothing once the updater is gone.
        QPointer<ZSoftwareUpdater> self(this);
        ZNotificationCenter::defaultCenter().addObserver(
            this, ZPropertyDidChangeNotification, m_property.get(),
            [self](const ZNotification &) {
                if (self) self->setupUpdateCheckTimer();
            });
        m_observing = true;
    }
    setupUpdateCheckTimer();
}

void ZSoftwareUpdater::invalidateSoftwareUpdate()
{
    _updateCheckTimer->stop();
    if (m_observing) {
        ZNotificationCenter::defaultCenter().removeObserver(this);
        m_observing = false;
    }
}

int ZSoftwareUpdater::remainingTimerMs() const
{
    return _updateCheckTimer->isActive() ? _updateCheckTimer->remainingTime() : -1;
}

void ZSoftwareUpdater::setupUpdateCheckTimer()
{
    _updateCheckTimer->stop();
    const std::optional<ZDate> next = m_property->nextScheduledDate();
    if (!next) return;
    const double seconds = next->timeIntervalSinceDate(ZDate::now());
    // QTimer takes an int of milliseconds; a farther date is re-armed when
    // this one fires.
    constexpr double maxMs = std::numeric_limits<int>::max();
    // std::clamp would hand a NaN through, and converting that to int is undefined.
    const double ms = std::isnan(seconds) ? minimumTimerMs : seconds * 1000;
    // An interval of 1000 hours is 3600000000 ms and is cut to 2147483647, almost 25 days; the
    // tick then finds time left and arms again. A date already past gives a negative number and
    // becomes 1000 ms.
    const int interval = int(std::clamp(ms, double(minimumTimerMs), maxMs));
    _updateCheckTimer->start(interval);
}

void ZSoftwareUpdater::updateCheckTimerTicked()
{
    // The date is read afresh, as the tick may come from a shortened interval. The second of
    // tolerance below lets a timer that fires slightly early count as due.
    const std::optional<ZDate> next = m_property->nextScheduledDate();
    // A date beyond the timer's range: not yet.
    if (next && next->timeIntervalSinceDate(ZDate::now()) > 1.0) {
        setupUpdateCheckTimer();
        return;
    }
    // A reply under way, or a user's check whose alert is still open, keeps the tick from starting
    // another check.
    if (m_networkAllowed && m_networkAllowed() && !_abortCheckingInBackground && !m_reply)
        startCheck(Notify::OnlyNewer);
    // Stored even when no check was started, so without a network the next try comes a whole
    // interval later, not at once. The change of the settings reaches the observer, which arms the
    // timer for the new date.
    storeLastCheckDate();
}

void ZSoftwareUpdater::storeLastCheckDate()
{
    m_property->setLastCheckDate(ZDate::now());
    m_property->saveChanges();
}

QUrl ZSoftwareUpdater::versionsURL() const
{
    const QVariant value = ZUserDefaults::standardUserDefaults().objectForKey(versionsURLKey);
    if (value.typeId() != QMetaType::QString) return QUrl();
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        ZLog("Software update: '%@' is not an https address; no check", value.toString());
        return QUrl();
    }
    return url;
}

void ZSoftwareUpdater::checkForUpdates()
{
    if (m_reply) {
        // An automatic check is under way: the user's replaces it.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Set before the request starts and cleared only after the alert has been answered: a modal
    // box runs an event loop in which the timer can tick.
    _abortCheckingInBackground = true;
    startCheck(Notify::Always);
}

void ZSoftwareUpdater::startCheck(Notify notify)
{
    const QUrl url = versionsURL();
    if (url.isEmpty()) {
        // No address, no check: there is no built-in one.
        if (notify == Notify::Always) {
            announce(ZSoftwareUpdateCheck::failureAlert(
                ZLocalizedString("SoftwareUpdate", "No https address of the version list is set.")));
            // This path does not reach finishCheck, so it clears the flag and stores the date
            // itself.
            _abortCheckingInBackground = false;
            storeLastCheckDate();
        }
        Q_EMIT checkDidEnd();
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting the certificates replaces the whole list, so the configuration's own authorities are
    // kept in front of the extra ones.
    if (!m_extraCertificates.isEmpty())
        ssl.setCaCertificates(ssl.caCertificates() + m_extraCertificates);
    request.setSslConfiguration(ssl);

    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // Catches a list that grows past 1048576 bytes without having announced its length. The reply
    // itself is the context here and in the next connection, so disconnect(this) leaves both in
    // place.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > ZSoftwareUpdateCheck::maxVersionListBytes) reply->abort();
    });
    // An announced length over the limit ends the transfer without waiting for the body to grow
    // that far.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > ZSoftwareUpdateCheck::maxVersionListBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, notify] { replyFinished(reply, notify); });
}

void ZSoftwareUpdater::replyFinished(QNetworkReply *reply, Notify notify)
{
    reply->deleteLater();
    if (m_reply == reply) m_reply = nullptr;
    // After a redirect this is the host that answered, not the one first asked.
    const QString host = reply->url().host();
    // Stays empty after an error, so versionEntries raises in finishCheck and a failed download
    // ends like an unreadable list.
    QByteArray data;
    if (reply->error() != QNetworkReply::NoError) {
        const QString error = reply->error() == QNetworkReply::OperationCanceledError
                                  ? QStringLiteral("The version list is larger than 1 MiB.")
                                  : reply->errorString();
        ZLog("Download failed.  Error: %@", error);
    } else {
        // One byte beyond the limit is enough to tell a list that is too large from one of exactly
        // 1048576 bytes.
        data = reply->read(ZSoftwareUpdateCheck::maxVersionListBytes + 1);
    }
    finishCheck(notify, data, host);
}

void ZSoftwareUpdater::finishCheck(Notify notify, const QByteArray &data, const QString &host)
{
    std::optional<ZSoftwareUpdateAlert> alert;
    try {
        const QVariantList entries =
            ZSoftwareUpdateCheck::versionEntries(data, m_bundleIdentifier, host);
        if (const auto entry = ZSoftwareUpdateCheck::newerEntry(entries, m_runningInfo)) {
            const QStringList languages = QLocale().uiLanguages();
            alert = ZSoftwareUpdateCheck::newVersionAlert(
                *entry, languages.isEmpty() ? QString() : languages.first());
        } else if (notify == Notify::Always) {
            alert = ZSoftwareUpdateCheck::upToDateAlert(m_runningInfo);
        }
    } catch (const ZException &e) {
        if (notify == Notify::Always)
            alert = ZSoftwareUpdateCheck::failureAlert(e.reason());
        else
            ZLog("%@", e.reason());
    }
    // An automatic check's outcome gives way to the user's own check.
    if (alert && (notify == Notify::Always || !_abortCheckingInBackground)) announce(*alert);
    if (notify == Notify::Always) {
        _abortCheckingInBackground = false;
        storeLastCheckDate();
    }
    Q_EMIT checkDidEnd();
}

void ZSoftwareUpdater::announce(const ZSoftwareUpdateAlert &alert)
{
    const int pressed = m_presenter ? m_presenter(alert) : -1;
    if (pressed < 0 || pressed >= alert.buttons.size()) return;
    // The press is told by its title, so the alert's buttons must carry the same localized words
    // as those compared here.
    const QString button = alert.buttons.at(pressed);
    if (!alert.downloadURL.isEmpty() && button == ZLocalizedString("SoftwareUpdate", "Download"))
        m_opener(QUrl(alert.downloadURL));
    else if (!alert.pageURL.isEmpty() && button == ZLocalizedString("SoftwareUpdate", "More Info"))
        m_opener(QUrl(alert.pageURL));
}
