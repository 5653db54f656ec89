#include "ZAppKit/dock/ZDockStatusManager.h"

#include <QApplication>
#include <QDBusMessage>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int defaultIconPixels = 128;

QPointer<ZDockStatusManager> sharedManager;

} // namespace

ZDockStatusManager *ZDockStatusManager::sharedDockStatusManager()
{
    if (!sharedManager)
        sharedManager = new ZDockStatusManager;
    return sharedManager;
}

ZDockStatusManager::ZDockStatusManager()
    : QObject(qApp)
{
}

QImage ZDockStatusManager::applicationIconImage() const
{
    if (!m_baseIcon.isNull())
        return m_baseIcon;
    const QIcon icon = QApplication::windowIcon();
    QImage image = icon.isNull() ? QImage() : icon.pixmap(defaultIconPixels).toImage();
    if (image.isNull()) {
        image = QImage(defaultIconPixels, defaultIconPixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

void ZDockStatusManager::setApplicationIconImage(const QImage &image)
{
    m_baseIcon = image;
}

QImage ZDockStatusManager::update()
{
    // Somebody else set the window icon since our last update: that is the
    // icon to draw on now, not the badged one we set.
    if (QApplication::windowIcon().cacheKey() != m_lastIconKey && m_lastIconKey != 0)
        m_baseIcon = QImage();
    if (m_baseIcon.isNull())
        m_baseIcon = applicationIconImage();

    QImage result(m_baseIcon.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRect(QPoint(0, 0), m_baseIcon.size()), m_baseIcon);
        for (int corner = 0; corner < 4; ++corner) {
            if (const auto &i = m_items[size_t(corner)])
                i->drawWithApplicationIconImageSize(painter, QSizeF(result.size()),
                                                    ZDockStatusItem::Position(corner));
        }
    }
    const QIcon icon(QPixmap::fromImage(result));
    QApplication::setWindowIcon(icon);
    m_lastIconKey = QApplication::windowIcon().cacheKey();
    return result;
}

void ZDockStatusManager::setLauncherBus(const QDBusConnection &bus)
{
    m_bus = std::make_unique<QDBusConnection>(bus);
}

void ZDockStatusManager::setLauncherCount(qint64 count)
{
    const QString desktopFile = QGuiApplication::desktopFileName();
    const QDBusConnection bus = m_bus ? *m_bus : QDBusConnection::sessionBus();
    if (desktopFile.isEmpty() || !bus.isConnected())
        return;
    const QString appURI = QStringLiteral("application://%1.desktop").arg(desktopFile);
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(appURI)),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count > 0 ? count : qint64(0));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << appURI << properties;
    bus.send(signal);
}
