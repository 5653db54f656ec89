#pragma once
// ZDockStatusManager: the application's badges, one item per corner. update()
// draws the application icon with the visible badges into a new image and
// makes that the application's window icon (what the desktop shows for the
// program). The count shown by the desktop's launcher (its launcher-entry
// signal, com.canonical.Unity.LauncherEntry, on the session bus) is set with
// setLauncherCount; it reaches a launcher only when the application has a
// desktop file name. The icon is drawn at the screen's device pixel ratio
// (and at 1x beside it), so badges stay sharp on a high-density screen.
// Screen readers find the shown badges' accessible names in the description
// of the application's accessible object, which is announced as changed when
// an update changes it. One manager per process, deleted with the
// application. Main thread only.

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <array>
#include <memory>

#include "ZAppKit/dock/ZDockStatusItem.h"

class ZDockStatusManager : public QObject {
    Q_OBJECT
public:
    static ZDockStatusManager *sharedDockStatusManager();

    std::shared_ptr<ZDockStatusItem> topLeftItem() const { return item(0); }
    void setTopLeftItem(std::shared_ptr<ZDockStatusItem> i) { setItem(0, std::move(i)); }
    std::shared_ptr<ZDockStatusItem> topRightItem() const { return item(1); }
    void setTopRightItem(std::shared_ptr<ZDockStatusItem> i) { setItem(1, std::move(i)); }
    std::shared_ptr<ZDockStatusItem> bottomLeftItem() const { return item(2); }
    void setBottomLeftItem(std::shared_ptr<ZDockStatusItem> i) { setItem(2, std::move(i)); }
    std::shared_ptr<ZDockStatusItem> bottomRightItem() const { return item(3); }
    void setBottomRightItem(std::shared_ptr<ZDockStatusItem> i) { setItem(3, std::move(i)); }

    // The icon the badges are drawn on. Until one is set, the application's
    // window icon as it was before the first update (128 x 128).
    QImage applicationIconImage() const;
    void setApplicationIconImage(const QImage &image);

    // Draws the badges and sets the window icon; returns the image drawn at
    // the screen's device pixel ratio (the highest of the screens).
    QImage update();
    // The accessible names of the badges the last update drew, in corner
    // order, parted by ", ".
    QString accessibleDescription() const { return m_accessibleDescription; }

    // The launcher's count; 0 or less hides it.
    void setLauncherCount(qint64 count);
    // The bus the launcher listens on; the session bus by default.
    void setLauncherBus(const QDBusConnection &bus);

private:
    ZDockStatusManager();
    std::shared_ptr<ZDockStatusItem> item(int corner) const { return m_items[size_t(corner)]; }
    void setItem(int corner, std::shared_ptr<ZDockStatusItem> i) { m_items[size_t(corner)] = std::move(i); }
    // The base icon with the badges, in an image of that device pixel ratio.
    QImage drawIcon(qreal ratio) const;

    // Top left, top right, bottom left, bottom right.
    std::array<std::shared_ptr<ZDockStatusItem>, 4> m_items;
    QImage m_baseIcon;
    qint64 m_lastIconKey = 0;
    QString m_accessibleDescription;
    std::unique_ptr<QDBusConnection> m_bus;
};
