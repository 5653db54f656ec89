#include "ZAppKit/dock/ZDockStatusManager.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QDBusMessage>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int defaultIconPixels = 128;

QPointer<ZDockStatusManager> sharedManager;

// The application as screen readers see it, with the shown badges as its
// description: the icon they are drawn on is nowhere else for them to read.
class ZBadgedApplicationAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && sharedManager)
            return sharedManager->accessibleDescription();
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface *badgedApplicationFactory(const QString &, QObject *object)
{
    return object == qApp ? new ZBadgedApplicationAccessible : nullptr;
}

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
    QAccessible::installFactory(badgedApplicationFactory);
    // An interface made for the application before the factory was there
    // gives way to the one that tells of the badges.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(qApp);
    if (made && !dynamic_cast<ZBadgedApplicationAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QImage ZDockStatusManager::applicationIconImage() const
{
    if (!m_baseIcon.isNull())
        return m_baseIcon;
    const QIcon icon = QApplication::windowIcon();
    const qreal ratio = qApp->devicePixelRatio();
    const QSize size(defaultIconPixels, defaultIconPixels);
    QImage image = icon.isNull() ? QImage() : icon.pixmap(size, ratio).toImage();
    if (image.isNull()) {
        image = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
    }
    return image;
}

void ZDockStatusManager::setApplicationIconImage(const QImage &image)
{
    m_baseIcon = image;
    // The icon given here is newer than any window icon set before: the next
    // update draws on it.
    m_lastIconKey = QApplication::windowIcon().cacheKey();
}

QImage ZDockStatusManager::update()
{
    // Somebody else set the window icon since our last update: that is the
    // icon to draw on now, not the badged one we set.
    if (QApplication::windowIcon().cacheKey() != m_lastIconKey && m_lastIconKey != 0)
        m_baseIcon = QImage();
    if (m_baseIcon.isNull())
        m_baseIcon = applicationIconImage();

    // The screens' highest ratio, and 1x beside it for the others: each
    // screen gets an icon drawn for it, not one scaled to it.
    const qreal ratio = std::max(qApp->devicePixelRatio(), qreal(1));
    QIcon icon;
    QImage result = drawIcon(1);
    icon.addPixmap(QPixmap::fromImage(result));
    if (ratio > 1) {
        result = drawIcon(ratio);
        icon.addPixmap(QPixmap::fromImage(result));
    }
    QApplication::setWindowIcon(icon);
    m_lastIconKey = QApplication::windowIcon().cacheKey();

    QStringList names;
    for (const auto &i : m_items) {
        if (i && !i->isHidden() && (!i->iconImage().isNull() || !i->text().isEmpty()) && !i->accessibleName().isEmpty())
            names << i->accessibleName();
    }
    const QString description = names.join(QStringLiteral(", "));
    if (description != m_accessibleDescription) {
        m_accessibleDescription = description;
        QAccessibleEvent changed(qApp, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    return result;
}

QImage ZDockStatusManager::drawIcon(qreal ratio) const
{
    // Badges are laid out in the icon's device-independent pixels; the
    // painter turns them into the image's own.
    const QSizeF size = m_baseIcon.deviceIndependentSize();
    QImage result((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), m_baseIcon);
    for (int corner = 0; corner < 4; ++corner) {
        if (const auto &i = m_items[size_t(corner)])
            i->drawWithApplicationIconImageSize(painter, size, ZDockStatusItem::Position(corner));
    }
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
