// The power-source part of ZWorkspace: batteries and UPSs read from the
// kernel's power-supply folder, and the decision which kind of source
// provides power now.
#include "ZAppKit/workspace/ZWorkspace.h"

#include "ZAppKit/workspace/ZWorkspaceBusListener.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// readSnapshot() writes these keys and values and decide() compares against them, so both sides
// must use the same constants.
const QString stateKey = QStringLiteral("Power Source State");
const QString transportKey = QStringLiteral("Transport Type");
const QString acPower = QStringLiteral("AC Power");
const QString batteryPower = QStringLiteral("Battery Power");
const QString internalTransport = QStringLiteral("Internal");

// Attribute files hold one short line; anything longer is not one of them.
constexpr qint64 maxAttributeBytes = 256;

// Returns an empty string when the file cannot be opened, so a missing attribute equals none of
// the values tested below. Trimming removes the newline that ends the kernel's text.
QString attribute(const QDir &supply, const char *name)
{
    QFile file(supply.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(maxAttributeBytes)).trimmed();
}

using Snapshot = std::optional<QList<QVariantMap>>;

// One description per battery of the system (not of a mouse or keyboard,
// whose scope is "Device") and per UPS, in name order.
Snapshot readSnapshot(const QString &root)
{
    const QDir dir(root);
    // No value means that the folder could not be read; a readable folder without batteries or
    // UPSs gives an empty list instead.
    if (!dir.exists() || !QFileInfo(root).isReadable())
        return std::nullopt;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Needs a pass of its own: supplies come in name order, so a battery such as "BAT0" may be
    // reached before the charger that decides its state.
    bool mainsOnline = false;
    for (const QString &name : names) {
        const QDir supply(dir.filePath(name));
        const QString type = attribute(supply, "type");
        if ((type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB"))) &&
            attribute(supply, "online") == QLatin1String("1"))
            mainsOnline = true;
    }
    QList<QVariantMap> sources;
    for (const QString &name : names) {
        const QDir supply(dir.filePath(name));
        const QString type = attribute(supply, "type");
        const QString status = attribute(supply, "status");
        QVariantMap description{{QStringLiteral("Name"), name}};
        QString state;
        if (type == QLatin1String("Battery")) {
            // A battery without a "scope" or "present" file is kept; only an explicit "Device" or
            // "0" drops it.
            if (attribute(supply, "scope") == QLatin1String("Device") ||
                attribute(supply, "present") == QLatin1String("0"))
                continue;
            description.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
            description.insert(transportKey, internalTransport);
            // Discharging wins over a connected adapter. With an unclear status such as "Unknown",
            // an online adapter means AC power; without one the state stays empty.
            if (status == QLatin1String("Discharging"))
                state = batteryPower;
            else if (status == QLatin1String("Charging") || status == QLatin1String("Full") ||
                     status == QLatin1String("Not charging") || mainsOnline)
                state = acPower;
        } else if (type == QLatin1String("UPS")) {
            description.insert(QStringLiteral("Type"), QStringLiteral("UPS"));
            // Resolves the "device" link and looks for a USB bus in the real path. Without the
            // link the path is empty and the UPS counts as serial.
            const bool onUSB =
                QFileInfo(supply.filePath(QStringLiteral("device"))).canonicalFilePath().contains(
                    QLatin1String("/usb"));
            description.insert(transportKey, onUSB ? QStringLiteral("USB") : QStringLiteral("Serial"));
            if (status == QLatin1String("Discharging"))
                state = batteryPower;
            else if (attribute(supply, "online") == QLatin1String("1") ||
                     status == QLatin1String("Charging") || status == QLatin1String("Full"))
                state = acPower;
        } else {
            continue;
        }
        // An unknown state is left out, so readers get an empty string that matches neither power
        // value.
        if (!state.isEmpty())
            description.insert(stateKey, state);
        bool ok = false;
        const int capacity = attribute(supply, "capacity").toInt(&ok);
        // The capacity is a percentage, hence the fixed maximum of 100. A missing or unreadable
        // figure omits both keys, while 0 is a valid reading.
        if (ok && capacity >= 0 && capacity <= 100) {
            description.insert(QStringLiteral("Current Capacity"), capacity);
            description.insert(QStringLiteral("Max Capacity"), 100);
        }
        sources.append(description);
    }
    return sources;
}

// Takes the first match in name order, so of two system batteries only the first one counts in
// decide().
std::optional<QVariantMap> firstWithTransport(const Snapshot &snapshot, const QStringList &types)
{
    if (!snapshot)
        return std::nullopt;
    for (const QVariantMap &source : *snapshot)
        if (types.contains(source.value(transportKey).toString()))
            return source;
    return std::nullopt;
}

std::optional<QVariantMap> activeBattery(const Snapshot &snapshot)
{
    return firstWithTransport(snapshot, {internalTransport});
}

std::optional<QVariantMap> activeUPS(const Snapshot &snapshot)
{
    return firstWithTransport(snapshot, {QStringLiteral("Serial"), QStringLiteral("USB"),
                                         QStringLiteral("Ethernet")});
}

// A discharging battery outranks the UPS: with BAT0 discharging the answer is BatteryPower
// whatever the UPS says, with BAT0 charging and the UPS discharging it is UPSPower. Without a UPS
// everything else is ACPower, even an unreadable folder. Unknown arises only from a UPS that has
// no state.
ZWorkspace::PowerSourceType decide(const Snapshot &snapshot)
{
    const std::optional<QVariantMap> battery = activeBattery(snapshot);
    if (battery && battery->value(stateKey).toString() == batteryPower)
        return ZWorkspace::BatteryPower;
    const std::optional<QVariantMap> ups = activeUPS(snapshot);
    if (!ups)
        return ZWorkspace::ACPower;
    const QString upsState = ups->value(stateKey).toString();
    if (upsState == batteryPower)
        return ZWorkspace::UPSPower;
    if (upsState == acPower)
        return ZWorkspace::ACPower;
    return ZWorkspace::Unknown;
}

} // namespace

bool ZWorkspace::enablePowerSourceNotification()
{
    // A failed subscription leaves the flag false, so the next call tries again; once it is true,
    // nothing is subscribed twice.
    if (!m_powerSourceSource)
        m_powerSourceSource = listener().listenToPowerSources(systemBus());
    return m_powerSourceSource;
}

std::optional<QList<QVariantMap>> ZWorkspace::powerSourceDescriptions()
{
    // The cache counts only while signals arrive, since they are what clears it; otherwise each
    // call reads the folder afresh. A failed read holds no value and is therefore repeated.
    if (m_powerSourceSource && m_cachedDescriptions)
        return m_cachedDescriptions;
    m_cachedDescriptions = readSnapshot(m_powerSupplyRoot);
    return m_cachedDescriptions;
}

ZWorkspace::PowerSourceType ZWorkspace::providingPowerSourceType()
{
    // Unknown doubles as the mark for "nothing cached", so a real Unknown result is worked out
    // again on each call.
    if (m_powerSourceSource && m_cachedType != Unknown)
        return m_cachedType;
    m_cachedType = decide(readSnapshot(m_powerSupplyRoot));
    return m_cachedType;
}

void ZWorkspace::setPowerSupplyRoot(const QString &path)
{
    // Both caches describe the old folder and must go with it. No notification is posted for this
    // change.
    m_powerSupplyRoot = path;
    m_cachedDescriptions.reset();
    m_cachedType = Unknown;
}

void ZWorkspace::powerSourcesDidChange()
{
    // The caches are cleared before posting, so that an observer asking from within the
    // notification reads new values.
    m_cachedDescriptions.reset();
    m_cachedType = Unknown;
    m_center.postNotificationName(NSWorkspacePowerSourceInformationDidChangeNotification,
                                  sharedSelf());
}
