/*
 * Checks the workspace against replacements for the system it reports on: folders of attribute
 * files for power supplies, a private message bus for sleep and power signals, and desktop entries
 * in private XDG folders for applications. The power tests write supplies, point a workspace at
 * their folder and compare its verdict. The bus test sends signals from a peer connection and
 * waits for the matching notifications. The application tests look up, set and launch handlers
 * using files that a global environment has written beforehand.
 */
#include "ZAppKit/workspace/ZWorkspace.h"

#include "Platform/core/ZNotification.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKitTestEnvironment.h"
#include "TestSupport/ZPrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Makes missing folders and truncates an existing file, so a second write to the same path
// replaces the content. Empty permissions leave the file as it was created. A failed open marks
// the test as failed but returns only from this helper, not from its caller.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// A fake power-supply folder: one folder per supply with its attribute files.
class PowerSupplies {
public:
    // Each attribute becomes a file such as BAT0/status, its value followed by a newline. Adding
    // the same name again overwrites the attributes given and keeps the rest: batteryCharging
    // written over batteryDischarging leaves capacity at 57.
    void add(const QString &name, const QMap<QString, QString> &attributes)
    {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            writeFile(m_dir.filePath(name + QLatin1Char('/') + it.key()), it.value().toUtf8() + "\n");
        // Needed for a supply without attributes, since writeFile makes the folder only when there
        // is a file to write.
        QDir().mkpath(m_dir.filePath(name));
    }
    QString path() const { return m_dir.path(); }

private:
    ZTempDir m_dir;
};

using Attributes = QMap<QString, QString>;
const Attributes batteryDischarging{{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "57"}};
const Attributes batteryCharging{{"type", "Battery"}, {"status", "Charging"}};
const Attributes batteryUnknown{{"type", "Battery"}, {"status", "Unknown"}};
const Attributes mainsOnline{{"type", "Mains"}, {"online", "1"}};
const Attributes mainsOffline{{"type", "Mains"}, {"online", "0"}};
const Attributes upsOnBattery{{"type", "UPS"}, {"status", "Discharging"}, {"online", "0"}};
const Attributes upsOnMains{{"type", "UPS"}, {"status", "Full"}, {"online", "1"}};
// Differs from upsOnBattery only in its status, and that alone turns the expected answer from
// UPSPower to Unknown.
const Attributes upsSilent{{"type", "UPS"}, {"status", "Unknown"}, {"online", "0"}};
// The scope Device marks a battery that feeds a peripheral, although its type and status match
// those of a discharging laptop battery.
const Attributes mouseDischarging{{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}};

} // namespace

TEST(ZWorkspacePowerSources, ProvidingTypeFollowsTheSupplies)
{
    struct Case {
        const char *name;
        QList<std::pair<QString, Attributes>> supplies;
        ZWorkspace::PowerSourceType expected;
    };
    // Together the cases fix an order of precedence. A discharging system battery wins even over a
    // UPS on battery. Without one the UPS decides: discharging gives UPSPower, and a silent one
    // gives Unknown even while a laptop battery charges. What remains is ACPower, including no
    // supplies at all and a battery of unknown state.
    const Case cases[] = {
        {"desktop without battery or UPS", {}, ZWorkspace::ACPower},
        {"mains only", {{"AC", mainsOnline}}, ZWorkspace::ACPower},
        {"laptop on battery", {{"AC", mainsOffline}, {"BAT0", batteryDischarging}}, ZWorkspace::BatteryPower},
        {"laptop on battery, UPS on battery",
         {{"BAT0", batteryDischarging}, {"ups", upsOnBattery}}, ZWorkspace::BatteryPower},
        {"laptop charging", {{"AC", mainsOnline}, {"BAT0", batteryCharging}}, ZWorkspace::ACPower},
        {"battery state unknown on mains", {{"AC", mainsOnline}, {"BAT0", batteryUnknown}}, ZWorkspace::ACPower},
        {"desktop with UPS on battery", {{"ups", upsOnBattery}}, ZWorkspace::UPSPower},
        {"desktop with UPS on mains", {{"ups", upsOnMains}}, ZWorkspace::ACPower},
        {"desktop with silent UPS", {{"ups", upsSilent}}, ZWorkspace::Unknown},
        {"laptop on mains with silent UPS", {{"BAT0", batteryCharging}, {"ups", upsSilent}}, ZWorkspace::Unknown},
        {"laptop on mains, UPS on battery", {{"BAT0", batteryCharging}, {"ups", upsOnBattery}}, ZWorkspace::UPSPower},
        {"a mouse battery is no power source", {{"AC", mainsOnline}, {"hidpp_battery_0", mouseDischarging}}, ZWorkspace::ACPower},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and workspace, so neither supplies nor a kept answer carry
        // over to the next.
        PowerSupplies supplies;
        for (const auto &[name, attributes] : c.supplies)
            supplies.add(name, attributes);
        ZWorkspace workspace;
        workspace.setPowerSupplyRoot(supplies.path());
        EXPECT_EQ(workspace.providingPowerSourceType(), c.expected);
    }
}

TEST(ZWorkspacePowerSources, DescriptionsAndAMissingFolder)
{
    PowerSupplies supplies;
    supplies.add(QStringLiteral("AC"), mainsOffline);
    supplies.add(QStringLiteral("BAT0"), batteryDischarging);
    supplies.add(QStringLiteral("hidpp_battery_0"), mouseDischarging);
    // A type of 300 characters names no kind of supply and must not produce a description.
    supplies.add(QStringLiteral("junk"), {{"type", QString(300, QLatin1Char('x'))}});
    ZWorkspace workspace;
    workspace.setPowerSupplyRoot(supplies.path());
    const std::optional<QList<QVariantMap>> descriptions = workspace.powerSourceDescriptions();
    ASSERT_TRUE(descriptions);
    // Only BAT0 remains: the mains supply, the mouse battery and the junk entry are all left out.
    ASSERT_EQ(descriptions->size(), 1);
    const QVariantMap battery = descriptions->first();
    EXPECT_EQ(battery.value("Name").toString(), QStringLiteral("BAT0"));
    EXPECT_EQ(battery.value("Transport Type").toString(), QStringLiteral("Internal"));
    EXPECT_EQ(battery.value("Power Source State").toString(), QStringLiteral("Battery Power"));
    // The file holds 57 and a newline, and the description must still give the number.
    EXPECT_EQ(battery.value("Current Capacity").toInt(), 57);

    // A folder that does not exist gives no list, as opposed to an empty one, yet the providing
    // type is ACPower just as for a machine without supplies.
    workspace.setPowerSupplyRoot(supplies.path() + QStringLiteral("/missing"));
    EXPECT_FALSE(workspace.powerSourceDescriptions());
    EXPECT_EQ(workspace.providingPowerSourceType(), ZWorkspace::ACPower);
}

TEST(ZWorkspaceBus, SleepWakeAndPowerChangesArriveAsNotifications)
{
    // The test plays logind and UPower.
    ZPrivateBus bus(QStringLiteral("workspace-test"));
    ASSERT_TRUE(bus.isValid());
    auto workspace = std::make_shared<ZWorkspace>();
    QStringList heard;
    // One observer collects the names in order of arrival, limited to notifications sent by this
    // workspace. The address of the list serves as the key for removing the observer at the end.
    workspace->notificationCenter().addObserver(&heard, QString(), workspace.get(),
                                                [&heard](const ZNotification &n) { heard << n.name(); });
    PowerSupplies supplies;
    supplies.add(QStringLiteral("BAT0"), batteryDischarging);
    workspace->setPowerSupplyRoot(supplies.path());
    // Set before the two enable calls, so that they listen on the private bus and not on the
    // machine's own.
    workspace->setSystemBus(bus.listener());
    ASSERT_TRUE(workspace->enableSleepNotifications());
    ASSERT_TRUE(workspace->enablePowerSourceNotification());

    QDBusConnection peer = bus.peer();
    // A D-Bus match rule with a well-known sender name accepts signals only from the connection
    // owning that name, so the peer takes both names before sending. Listening has begun by now,
    // so enabling must work without the services being present.
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.UPower")));
    // The same signal announces both moments: true before the sleep and false after the wake,
    // hence two notifications in that order.
    for (bool sleeping : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        ASSERT_TRUE(peer.send(signal));
    }
    // Signals are delivered asynchronously, so the order is compared only once both have arrived.
    EXPECT_TRUE(zWaitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QStringList{NSWorkspaceWillSleepNotification, NSWorkspaceDidWakeNotification}));

    // While changes are heard the answer is kept; a change forgets it.
    EXPECT_EQ(workspace->providingPowerSourceType(), ZWorkspace::BatteryPower);
    // Changes the status file without a signal, so the files and the kept answer now disagree.
    supplies.add(QStringLiteral("BAT0"), batteryCharging);
    EXPECT_EQ(workspace->providingPowerSourceType(), ZWorkspace::BatteryPower) << "cached";
    QDBusMessage changed = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface, the changed values and the names of invalidated
    // properties, in that order.
    changed << QStringLiteral("org.freedesktop.UPower.Device") << QVariantMap{{"State", 1u}}
            << QStringList{};
    ASSERT_TRUE(peer.send(changed));
    EXPECT_TRUE(zWaitUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.last(), NSWorkspacePowerSourceInformationDidChangeNotification);
    // With the kept answer gone, the status Charging written above finally shows.
    EXPECT_EQ(workspace->providingPowerSourceType(), ZWorkspace::ACPower);
    // The callback refers to heard, so it is removed before the list goes out of scope.
    workspace->notificationCenter().removeObserver(&heard);
}

namespace {

// Desktop entries and defaults in the test's private XDG folders; written
// before any test runs, because the desktop library reads them once.
class ApplicationsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString root = zAppKitTestXDGRoot();
        const QString script = root + QStringLiteral("/viewer.sh");
        // The script writes its arguments, one per line, to its own path with .opened appended.
        // The launch test reads that file, and the owner needs the execute permission for the
        // script to run.
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.opened\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Both entries claim the same types and run the same script, so it is mimeapps.list that
        // makes the viewer the default. The field code %U passes all URLs to a single run.
        for (const char *name : {"ostrel-test-viewer", "ostrel-test-other"})
            writeFile(root + QStringLiteral("/data/applications/%1.desktop").arg(QLatin1String(name)),
                      "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) +
                          "\nExec=" + script.toUtf8() +
                          " %U\nMimeType=application/pdf;x-scheme-handler/ostreltest;\n");
        writeFile(root + QStringLiteral("/config/mimeapps.list"),
                  "[Default Applications]\napplication/pdf=ostrel-test-viewer.desktop\n"
                  "x-scheme-handler/ostreltest=ostrel-test-viewer.desktop\n");
    }
};
// Registered during static initialisation, before the tests are run. The variable exists only to
// make the call happen, and googletest owns and deletes the environment.
const auto *s_applications = ::testing::AddGlobalTestEnvironment(new ApplicationsEnvironment);

// Records the URLs opened for a scheme.
class UrlHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, so it must remain a slot and match the string given
    // to setUrlHandler.
    void open(const QUrl &url) { urls << url; }
};

// Must give the same paths that ApplicationsEnvironment writes, because the lookups are compared
// with them.
QString desktopFile(const char *name)
{
    return zAppKitTestXDGRoot() + QStringLiteral("/data/applications/%1.desktop").arg(QLatin1String(name));
}

} // namespace

TEST(ZWorkspaceApplications, LooksUpApplicationsByTypeURLAndScheme)
{
    ZWorkspace workspace;
    const ZURL viewer = ZURL::fileURLWithPath(desktopFile("ostrel-test-viewer"));
    ZURL found;
    // The extension leads to application/pdf, whose default in mimeapps.list is the viewer.
    EXPECT_TRUE(workspace.getApplicationURLForFileType(&found, QStringLiteral("pdf")));
    EXPECT_EQ(found, viewer);
    // Both codes are 0, so the extension alone has to lead to the viewer.
    EXPECT_TRUE(workspace.getApplicationURLForHFSTypeCode(&found, 0, 0, QStringLiteral("pdf")));
    EXPECT_EQ(found, viewer);
    EXPECT_TRUE(workspace.getApplicationURLForScheme(&found, QStringLiteral("ostreltest")));
    EXPECT_EQ(found, viewer);
    EXPECT_TRUE(workspace.getApplicationURLForURL(&found, ZURL::fromString(QStringLiteral("ostreltest:x"))));
    EXPECT_EQ(found, viewer);

    struct Miss {
        const char *name;
        std::function<bool(ZURL *)> lookUp;
    };
    const Miss misses[] = {
        {"type code", [&](ZURL *u) { return workspace.getApplicationURLForFileType(u, QStringLiteral("'PDF '")); }},
        {"unknown extension", [&](ZURL *u) { return workspace.getApplicationURLForFileType(u, QStringLiteral("zzqq")); }},
        {"nil URL", [&](ZURL *u) { return workspace.getApplicationURLForURL(u, ZURL()); }},
        {"scheme without handler", [&](ZURL *u) { return workspace.getApplicationURLForScheme(u, QStringLiteral("nohandler")); }},
        {"malformed scheme", [&](ZURL *u) { return workspace.getApplicationURLForScheme(u, QStringLiteral("a=b\n")); }},
    };
    for (const Miss &m : misses) {
        SCOPED_TRACE(m.name);
        // Starts from a valid URL to show that a failed lookup clears the result instead of
        // leaving the old value.
        ZURL result = viewer;
        EXPECT_FALSE(m.lookUp(&result));
        EXPECT_TRUE(result.isNull());
    }

    QString kind = QStringLiteral("untouched");
    EXPECT_TRUE(workspace.getKindStringForFileType(&kind, QStringLiteral("pdf")));
    EXPECT_FALSE(kind.isEmpty());
    kind = QStringLiteral("untouched");
    // Here a miss behaves differently from the URL lookups: the caller's string keeps its value.
    EXPECT_FALSE(workspace.getKindStringForHFSTypeCode(&kind, 0x50444620, 0, QString()));
    EXPECT_EQ(kind, QStringLiteral("untouched"));
}

TEST(ZWorkspaceApplications, SetsTheDefaultOfASchemeAndOpensURLs)
{
    ZWorkspace workspace;
    const ZURL other = ZURL::fileURLWithPath(desktopFile("ostrel-test-other"));
    // Neither desktop entry claims ostrelother, so the lookup below can only succeed through the
    // default set here.
    ASSERT_TRUE(workspace.setApplicationURLForScheme(other, QStringLiteral("ostrelother")));
    ZURL found;
    EXPECT_TRUE(workspace.getApplicationURLForScheme(&found, QStringLiteral("ostrelother")));
    EXPECT_EQ(found, other);
    // A null application URL is refused.
    EXPECT_FALSE(workspace.setApplicationURLForScheme(ZURL(), QStringLiteral("ostrelother")));

    const QString opened = zAppKitTestXDGRoot() + QStringLiteral("/viewer.sh.opened");
    // Output from an earlier launch would end the wait below at once.
    QFile::remove(opened);
    ZURL launched;
    // The application is named by its desktop entry without the suffix, and launched receives the
    // URL of that entry.
    ASSERT_TRUE(workspace.openURLs({ZURL::fromString(QStringLiteral("ostreltest:message/1")),
                                    ZURL::fromString(QStringLiteral("ostreltest:message/2"))},
                                   QStringLiteral("ostrel-test-viewer"), &launched));
    EXPECT_EQ(launched, ZURL::fileURLWithPath(desktopFile("ostrel-test-viewer")));
    // The shell's redirection creates the file before printf fills it, so the wait is for content
    // and not merely for existence.
    ASSERT_TRUE(zWaitUntil([&] { return QFileInfo(opened).size() > 0; }, 10000));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each run truncates the file, so finding both URLs in it shows that they were passed to one
    // launch, in their given order.
    EXPECT_EQ(file.readAll(), QByteArray("ostreltest:message/1\nostreltest:message/2\n"));

    // Capturing has to begin before the failing call to catch its message.
    ZLogCapture log;
    EXPECT_FALSE(workspace.openURLs({ZURL::fromString(QStringLiteral("ostreltest:x"))},
                                    QStringLiteral("no-such-application"), nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("LSFindApplicationForInfo() returned error -10814")));

    // Without an application each URL goes to its default handler.
    UrlHandler handler;
    // Routes the scheme to an object in this process, so the URL can be checked without starting a
    // program.
    QDesktopServices::setUrlHandler(QStringLiteral("ostreltest"), &handler, "open");
    EXPECT_TRUE(workspace.openURLs({ZURL::fromString(QStringLiteral("ostreltest:y"))}, QString(), &launched));
    // The handler is a local object, so it is unregistered before it is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("ostreltest"));
    EXPECT_EQ(handler.urls, QList<QUrl>{QUrl(QStringLiteral("ostreltest:y"))});
}

#include "ZWorkspaceTest.moc"
