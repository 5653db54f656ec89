/*
 * Checks a group of small, unrelated helpers: byte-count text, a stopwatch, host names and socket
 * addresses, a system version, set edits and file-type or scheme lookups. Most tests run a table
 * of inputs and expected results, with SCOPED_TRACE naming the row that fails. The stopwatch takes
 * its time from a variable the test moves by hand, so nothing waits on a real clock. Two tests
 * change state shared by the whole process, the version and the XDG environment variables, and put
 * a value back at the end so that later tests don't inherit theirs.
 */
#include "ZBasic/support/ZBByteFormatter.h"
#include "ZBasic/support/ZHostExtensions.h"
#include "ZBasic/support/ZInternetConfig.h"
#include "ZBasic/support/ZSetExtensions.h"
#include "ZBasic/support/ZStopwatch.h"
#include "ZBasic/support/ZSystemVersion.h"

#include "TestSupport/ZTempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace zb;

TEST(ZBByteFormatter, SizesReadAsThePlatformShowsThem)
{
    struct Case {
        quint64 bytes;
        const char *text;
    };
    // The rows sit on the edges where the text changes form. Plain bytes stop at 99, since 100 /
    // 1024 = 0.098 already reads as "0.1 KB". One decimal is shown below 100 units and none from
    // there on: 102399 / 1024 = 99.999 prints "100.0 KB", but 102400 is exactly 100 and prints
    // "100 KB". The unit is chosen before rounding, so 1048575 stays "1024 KB" instead of becoming
    // "1.0 MB". PB is the largest unit, hence 16384 PB for the biggest quint64.
    const Case cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},          {2, "2 bytes"},
        {99, "99 bytes"},         {100, "0.1 KB"},        {1023, "1.0 KB"},
        {102399, "100.0 KB"},     {102400, "100 KB"},     {1048575, "1024 KB"},
        {1048576, "1.0 MB"},      {104857600, "100 MB"},  {1073741824, "1.0 GB"},
        {1ULL << 40, "1.0 TB"},   {1ULL << 50, "1.0 PB"}, {112589990684262400ULL, "100 PB"},
        {~0ULL, "16384 PB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ZBByteFormatter::stringForBytes(c.bytes), QString::fromLatin1(c.text));
    }
    ZBByteFormatter formatter;
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(quint64(2048))), QStringLiteral("2.0 KB"));
    QVariant value;
    // Parsing drops the sign and the fraction, so "-12.7" gives 12. Text with no number still
    // reports success and gives 0, so callers can't use the return value to detect bad input.
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("-12.7"), nullptr));
    EXPECT_EQ(value.toLongLong(), 12);
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("junk"), nullptr));
    EXPECT_EQ(value.toLongLong(), 0);
}

TEST(ZStopwatch, DescribesElapsedTimeInItsUnit)
{
    // The lambdas capture this by reference, so adding to it is how the test lets time pass.
    // Keeping it near 100 leaves a double enough precision to show 500 ns with three decimals.
    double now = 100;
    ZStopwatch never([&] { return now; });
    EXPECT_EQ(never.description(), QStringLiteral("0.000 [s]"));

    struct Case {
        double seconds;
        const char *text;
    };
    // Each duration should print in the largest unit that keeps the number at 1 or above: 0.5 s
    // becomes 500 ms and 0.0005 s becomes 500 us. The stopwatch above that never started has no
    // such unit and falls back to seconds.
    const Case cases[] = {{0.5, "500.000 [ms]"}, {2.25, "2.250 [s]"}, {0.0005, "500.000 [us]"},
                          {0.0000005, "500.000 [ns]"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZStopwatch watch([&] { return now; });
        watch.start();
        now += c.seconds;
        EXPECT_NEAR(watch.elapsedTimeInterval(), c.seconds, 1e-9); // running
        watch.stop();
        // Time that passes after stop must not count; without this jump, a watch that kept running
        // would still give the expected text.
        now += 10;
        EXPECT_EQ(watch.description(), QString::fromLatin1(c.text));
        watch.start(); // a second start after stop begins again
        watch.start(); // ignored while running
    }
}

TEST(ZHostExtensions, NamesAndAddresses)
{
    struct Case {
        const char *name;
        bool qualified;
    };
    // A dot alone is not enough to qualify. The "local" label rules a name out in upper case at
    // the end and also in the middle, and an underscore, a missing dot or an empty name fails as
    // well.
    const Case cases[] = {{"mail.example.com", true}, {"host.LOCAL", false}, {"a.local.b", false},
                          {"localhost", false},       {"a_b.example", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFullyQualifiedDomainName(QString::fromLatin1(c.name)), c.qualified);
    }
    // "x" is no address and must show up in neither result. IPv4Address gives a single string,
    // while IPv6Addresses gives a list that keeps the input order.
    const QStringList addresses{QStringLiteral("fe80::1"), QStringLiteral("10.0.0.1"), QStringLiteral("x"),
                                QStringLiteral("::1")};
    EXPECT_EQ(IPv4Address(addresses), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(IPv6Addresses(addresses), (QStringList{QStringLiteral("fe80::1"), QStringLiteral("::1")}));

    // The helper receives a raw socket address as bytes and picks the layout from the family
    // field, so the family must be set and the full structure size passed.
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &in4.sin_addr);
    EXPECT_EQ(ZB_hostWithAddress(QByteArray(reinterpret_cast<const char *>(&in4), sizeof in4)),
              QStringLiteral("192.0.2.7"));
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::5", &in6.sin6_addr);
    EXPECT_EQ(ZB_hostWithAddress(QByteArray(reinterpret_cast<const char *>(&in6), sizeof in6)),
              QStringLiteral("2001:db8::5"));
    // A family without an IP host gives a null string, and so does input too short to hold an
    // address, including an empty array.
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_TRUE(ZB_hostWithAddress(QByteArray(reinterpret_cast<const char *>(&unix), sizeof unix)).isNull());
    EXPECT_TRUE(ZB_hostWithAddress(QByteArray("\x02", 1)).isNull());
    EXPECT_TRUE(ZB_hostWithAddress(QByteArray()).isNull());
}

TEST(ZSystemVersion, ComparesAgainstTheOneVersion)
{
    // Relies on the version in force before any override being at least 10.10.0.
    EXPECT_TRUE(zb_isOperatingSystemAtLeastVersion({10, 10, 0}));
    zb_setOperatingSystemVersion({10, 6, 8});
    EXPECT_TRUE(zb_isOperatingSystemAtLeastVersion({10, 6, 0}));
    EXPECT_FALSE(zb_isOperatingSystemAtLeastVersion({10, 7, 0}));
    EXPECT_FALSE(zb_isOperatingSystemAtLeastVersion({10, 6, 9}));
    // The major number decides first: 9.9.9 is older than 10.6.8 although its minor and patch
    // numbers are larger.
    EXPECT_TRUE(zb_isOperatingSystemAtLeastVersion({9, 9, 9}));
    // The version is global to the process, so the override has to be undone for tests that run
    // later.
    zb_setOperatingSystemVersion(ZModernSystemVersion);
    EXPECT_EQ(zb_operatingSystemVersion().majorVersion, ZModernSystemVersion.majorVersion);
}

TEST(ZSetExtensions, ReplacesEqualMembers)
{
    QSet<QString> set{QStringLiteral("a")};
    ZB_setObject(set, QStringLiteral("b"));
    ZB_replaceObject(set, QStringLiteral("c")); // not a member: nothing
    EXPECT_EQ(set, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // The caller supplies the storage, which needs one slot per member. QSet has no defined order,
    // so the result is turned back into a set before comparing.
    QString buffer[2];
    ZB_getObjects(set, buffer);
    EXPECT_EQ(QSet<QString>({buffer[0], buffer[1]}), set);
}

TEST(ZInternetConfig, MapsFileNamesAndSchemeHelpers)
{
    // Fetched before the XDG variables change below, yet expected to use the new directories, so
    // it must not fix its paths on creation.
    auto config = ZInternetConfig::internetConfig();
    ZMapEntry entry;
    ASSERT_TRUE(config->getMapEntry(&entry, QStringLiteral("pdf")));
    EXPECT_EQ(entry.MIMEType, QStringLiteral("application/pdf"));
    // The lookup ignores case. A quoted and padded name, a null name, an unknown extension and a
    // number without a name all find nothing below.
    EXPECT_TRUE(config->getMapEntry(&entry, 0, 0, QStringLiteral("PNG")));
    EXPECT_EQ(entry.MIMEType, QStringLiteral("image/png"));
    EXPECT_FALSE(config->getMapEntry(&entry, QStringLiteral("'PDF '")));
    EXPECT_FALSE(config->getMapEntry(&entry, QString()));
    EXPECT_FALSE(config->getMapEntry(&entry, QStringLiteral("no-such-extension-here")));
    EXPECT_FALSE(config->getMapEntry(&entry, 0x50444620, 0, QString()));
    EXPECT_EQ(ZInternetConfig::_helperKeyForScheme(QStringLiteral("mailto")), QStringLiteral("Helper\u2022mailto"));
    EXPECT_EQ(ZInternetConfig::applicationSignature(), 0x3F3F3F3Fu);

    ZTempDir home;
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore step at the end depends on that difference.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    // Points at a directory that is never created, which keeps applications installed on the
    // machine out of the result.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home.filePath(QStringLiteral("none"))));
    QDir().mkpath(home.filePath(QStringLiteral("data/applications")));
    QFile desktop(home.filePath(QStringLiteral("data/applications/org.example.Reader.desktop")));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.close();

    EXPECT_FALSE(config->getApplicationCreator(nullptr, nullptr, QStringLiteral("news")));
    // The list file is line based, so a line break in the name would start a new line or section
    // there. Such a name is refused, as is a scheme containing a space.
    EXPECT_FALSE(config->setApplicationCreator(0, QStringLiteral("evil\n[Added]"), QStringLiteral("news")));
    EXPECT_FALSE(config->setApplicationCreator(0, QStringLiteral("ok"), QStringLiteral("bad scheme")));
    // The name is accepted with or without the ".desktop" suffix and stored with exactly one.
    EXPECT_TRUE(config->setApplicationCreator(0, QStringLiteral("org.example.Reader"), QStringLiteral("news")));
    EXPECT_TRUE(config->setApplicationCreator(0, QStringLiteral("org.example.Reader.desktop"), QStringLiteral("feed")));
    // Starts at 1 so that the 0 expected below proves the output was written.
    quint32 creator = 1;
    QString name;
    EXPECT_TRUE(config->getApplicationCreator(&creator, &name, QStringLiteral("NEWS")));
    EXPECT_EQ(name, QStringLiteral("org.example.Reader.desktop"));
    EXPECT_EQ(creator, 0u);
    QFile list(home.filePath(QStringLiteral("config/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Compares the whole file, which also shows that the refused calls left no line behind. The
    // feed entry precedes news although it was set second.
    EXPECT_EQ(list.readAll(), QByteArray("[Default Applications]\n"
                                         "x-scheme-handler/feed=org.example.Reader.desktop\n"
                                         "x-scheme-handler/news=org.example.Reader.desktop\n"));

    const auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_CONFIG_HOME", oldConfig);
    restore("XDG_DATA_HOME", oldData);
    restore("XDG_DATA_DIRS", oldDirs);
}
