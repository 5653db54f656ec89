#pragma once
// ZDisplayProperty: the viewer settings ("DisplayProperty"): which headers
// the viewer shows, images and HTML, remote content, relative dates and
// thread indentation in the message list, when a previewed message counts
// as read, return receipts, and what a viewer does when its message goes.
// It also builds the viewer's text-encoding menu, keeps the HTML import's
// remote-content switch in step with "LoadRemoteURL", and, while relative
// dates are shown, watches for the change of day: at the first tick of a new
// day it posts ZSystemDateDidChangeNotification (object the holder) on the
// main thread.
//
// Values: any thread (a ZPropertyHolder). The date watch, its timer and the
// menu items: main thread only; usesRelativeDate read on another thread
// answers the setting and leaves the watch alone.

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/runtime/ZSelector.h"

class QAction;
class QObject;
class QTimer;

extern const QString ZSystemDateDidChangeNotification;

class ZDisplayProperty : public ZPropertyHolder {
    Z_OBJECT(ZDisplayProperty)
public:
    using Clock = std::function<QDateTime()>;

    static std::shared_ptr<ZDisplayProperty> sharedProperty();

    // The values stored under "DisplayProperty". The clock gives the local
    // time of the date watch (the system clock when empty).
    explicit ZDisplayProperty(Clock clock = {});
    explicit ZDisplayProperty(const QVariantMap &properties, Clock clock = {});
    ~ZDisplayProperty() override;

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    // 0 no header list, 99 the custom list, anything else the default list.
    qint64 headerDisplayType() const;
    void setHeaderDisplayType(qint64 type);
    QStringList customHeaderNames() const;
    void setCustomHeaderNames(const QStringList &names);
    bool showsImageContents() const;
    void setShowsImageContents(bool shows);
    bool showsImageInfo() const;
    void setShowsImageInfo(bool shows);
    QStringList unshownImageTypes() const;
    void setUnshownImageTypes(const QStringList &types);
    bool showsHTML() const;
    void setShowsHTML(bool shows);
    bool loadsRemoteURLs() const;
    // Nothing when unchanged. Otherwise stores it, then empties the web
    // engine's cache when HTML goes through the web engine, else sets the
    // HTML import's remote-content switch to it.
    void setLoadsRemoteURLs(bool loads);
    // The caps of one rendering's remote content: how many resources load
    // ("MaxRemoteResources", 500) and how many bytes in all
    // ("MaxRemoteContentBytes", 50 MB). At least 0 (a negative value is
    // logged and read as 0: nothing loads).
    qint64 maxRemoteResources() const;
    void setMaxRemoteResources(qint64 count);
    qint64 maxRemoteContentBytes() const;
    void setMaxRemoteContentBytes(qint64 bytes);
    // Also starts the date watch when true and stops it when false (on the
    // main thread).
    bool usesRelativeDate();
    void setUsesRelativeDate(bool uses);
    // At least 0 (a negative value is logged and read as 0).
    double indentationPerLevel() const;
    void setIndentationPerLevel(double indentation);
    bool sortsByLatestDate() const;
    void setSortsByLatestDate(bool sorts);
    // 0 never, 1 at once, 2 after secondsUntilMarkAsReadInPreviewer.
    qint64 markAsReadWhenViewedInPreviewer() const;
    void setMarkAsReadWhenViewedInPreviewer(qint64 mode);
    // At least 0 (a negative value is logged and read as 0).
    double secondsUntilMarkAsReadInPreviewer() const;
    void setSecondsUntilMarkAsReadInPreviewer(double seconds);
    bool markAsReadWhenReadInPreviewer() const;
    void setMarkAsReadWhenReadInPreviewer(bool marks);
    bool ignoresRequestsForMDN() const;
    void setIgnoresRequestsForMDN(bool ignores);
    // 0 close, 1 the next message (else the previous), 2 the next unread.
    qint64 viewerActionAfterRemovingMessage() const;
    void setViewerActionAfterRemovingMessage(qint64 action);

    QStringList defaultHeaderNames() const;
    // By headerDisplayType: empty for 0, the custom list for 99, else the
    // default list.
    QStringList headerNames() const;
    // The charset manager's charset for unlabelled text.
    QString defaultCharset() const;
    // Sets the charset manager's choice and announces the change when the
    // name differs; the name is not kept in this holder.
    void setDefaultCharset(const QString &name);
    // The image formats the system reads (lower case), and those less the
    // unshown types.
    QStringList allImageTypes() const;
    QStringList shownImageTypes() const;
    bool shouldUseWebKit() const;
    // Empties the URL cache, then the web engine's.
    void emptyWebKitCache() const;

    // The viewer's text-encoding menu: fifteen groups of charsets (Japanese,
    // Western, ..., Unicode), a separator before each group but the first;
    // an item per charset the charset manager can name, titled with that
    // name, with the charset name as its represented object. Owned by
    // parent.
    QList<QAction *> textEncodingsMenuItemsWithAction(ZSelector action,
                                                      QObject *parent = nullptr) const;

    // The date watch: seconds until the next tick at this local time, the
    // smaller of 61 less its second and 30.
    static int relativeDateTimerInterval(const QTime &time);
    // Whether the watch's timer runs, and its interval in milliseconds (-1
    // when it does not run).
    bool isWatchingDate() const;
    int dateWatchIntervalMs() const;
    // What the watch's timer does when it fires: posts the date change when
    // the day differs from the one remembered, remembers the new day and
    // schedules the next tick.
    void dateWatchDidFire();

private:
    void rememberToday();
    void scheduleDateWatch();

    Clock m_clock;
    qint32 _year = 0; // main thread only, like the timer
    qint32 _yday = 0;
    std::unique_ptr<QTimer> _timer;
};
