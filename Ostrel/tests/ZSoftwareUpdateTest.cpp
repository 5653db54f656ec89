// The update check: versions parsed and compared (tracks, builds, missing
// keys), the offers' buttons and addresses, the schedule of automatic
// checks, and whole checks against a loopback HTTPS server whose
// certificate a test authority issued: offers, "up to date", refusals of
// plain http, untrusted servers and oversized lists.
#include "Ostrel/desktop/update/ZSoftwareUpdateCheck.h"
#include "Ostrel/desktop/update/ZSoftwareUpdateProperty.h"
#include "Ostrel/desktop/update/ZSoftwareUpdater.h"
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestWait.h"
#include "ZSettingsTestSupport.h"

#include <QSslCertificate>
#include <openssl/ssl.h>

namespace {

// The version list files its entries under this identifier and the updater is given the same one,
// so the two must match for an entry to be found.
const QString bundleId = QStringLiteral("com.pellwick.Ostrel");

// Without a track the key is left out altogether, and the comparisons below treat such a version
// as a release.
QVariantMap version(const char *shortVersion, const char *build, const char *track = nullptr)
{
    QVariantMap info{{"CFBundleShortVersionString", shortVersion},
                     {"CFBundleVersion", build},
                     {"CFBundleExecutable", "Ostrel"}};
    if (track) info.insert(QStringLiteral("Track"), track);
    return info;
}

// Numbers joined by single dots form the main part, and numbers after anything else go to the
// suffix. In "2..1" the second dot ends the main part, so 2 is main and 1 is suffix. A number too
// large for qint64 is held at the maximum and parsing goes on, so the ".1" behind it is still
// read.
TEST(ZSoftwareUpdateCheckTest, VersionsParseAndCompare)
{
    struct Parsed {
        const char *text;
        QList<qint64> main;
        QList<qint64> suffix;
    };
    const Parsed parsed[] = {
        {"2.1.3", {2, 1, 3}, {}},
        {"2.0b4", {2, 0}, {4}},
        {"v2.0", {}, {2}}, // "v" before the first number is a suffix separator
        {"2.0 beta 7", {2, 0}, {7}},
        {"2..1", {2}, {1}},
        {"", {}, {}},
        {"abc", {}, {}},
        {"99999999999999999999999.1", {std::numeric_limits<qint64>::max(), 1}, {}},
    };
    for (const Parsed &p : parsed) {
        SCOPED_TRACE(p.text);
        const ZParsedVersion v = ZSoftwareUpdateCheck::parseVersion(QString::fromLatin1(p.text));
        EXPECT_EQ(v.main, p.main);
        EXPECT_EQ(v.suffix, p.suffix);
    }

    using O = ZVersionOrder;
    // The expected order describes the entry as seen from the running version: Newer means the
    // entry would be offered.
    struct Compared {
        const char *name;
        QVariantMap running;
        QVariantMap entry;
        ZVersionOrder expected;
    };
    // The track is looked at first: a release ranks a 2.1 beta as older even though its number is
    // higher. Main numbers come next, and an extra part counts even when it is zero, so 2.1.0
    // beats 2.1. The build matters when the versions are equal: 2.9.9 with build 9 still loses to
    // 3.0 with build 1. A missing version loses to a present one, but that does not lift the rule
    // about betas.
    const Compared compared[] = {
        {"beta never offered to a release", version("2.0", "1"), version("2.1", "1", "beta"), O::Older},
        {"patch release", version("2.0", "1"), version("2.0.1", "1"), O::Newer},
        {"release replaces its beta", version("2.1", "1", "Beta"), version("2.1", "1"), O::Newer},
        {"newer build", version("2.1", "100"), version("2.1", "101"), O::Newer},
        {"same build", version("2.1", "100"), version("2.1", "100"), O::Same},
        {"longer is newer", version("2.1", "1"), version("2.1.0", "1"), O::Newer},
        {"suffixes", version("2.0b4", "1", "beta"), version("2.0b5", "1", "beta"), O::Newer},
        {"older", version("3.0", "1"), version("2.9.9", "9"), O::Older},
        {"entry without versions", version("2.0", "1"), QVariantMap{{"Track", "release"}}, O::Older},
        {"running without versions", QVariantMap{}, version("0.1", "1"), O::Newer},
        {"running without versions, beta entry", QVariantMap{}, version("0.1", "1", "beta"),
         O::Older},
    };
    for (const Compared &c : compared) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZSoftwareUpdateCheck::compareVersions(c.running, c.entry), c.expected);
    }
}

// An address has to be https to be used at all, and the Download button also needs a file type the
// check accepts. "O.pkg" gets no such button, while "O.DMG" does, so the case of the extension
// does not matter. With neither a download nor a page, OK is the one button left.
TEST(ZSoftwareUpdateCheckTest, OffersOnlyHttpsAddressesOfDownloadableFiles)
{
    struct Case {
        const char *name;
        QVariantMap extra;
        QStringList buttons;
        QString download;
        QString page;
    };
    const Case cases[] = {
        {"package and page", {{"DownloadURL", "https://example.org/O.pkg"},
                              {"DownloadPageURL", "https://example.org/new"}},
         {"More Info", "Later"}, "", "https://example.org/new"},
        {"disk image and page", {{"DownloadURL", "https://example.org/O.DMG"},
                                 {"DownloadPageURL", "https://example.org/new"}},
         {"Download", "Later", "More Info"}, "https://example.org/O.DMG", "https://example.org/new"},
        {"stuffit, no page", {{"DownloadURL", "https://example.org/O.sitx"}},
         {"Download", "Later"}, "https://example.org/O.sitx", ""},
        {"plain http refused", {{"DownloadURL", "http://example.org/O.zip"},
                                {"DownloadPageURL", "ftp://example.org/"}},
         {"OK"}, "", ""},
        {"localized page", {{"DownloadPageURL", "https://example.org/en"},
                            {"LocalizedDownloadPageURLs", QVariantMap{{"de", "https://example.org/de"}}}},
         {"More Info", "Later"}, "", "https://example.org/de"},
        {"other localization", {{"DownloadPageURL", "https://example.org/en"},
                                {"LocalizedDownloadPageURLs", QVariantMap{{"fr", "https://example.org/fr"}}}},
         {"More Info", "Later"}, "", "https://example.org/en"},
        {"scheme in mixed case", {{"DownloadPageURL", "httpS://example.org/en"}},
         {"More Info", "Later"}, "", "https://example.org/en"}, // found by fuzzing
        {"nothing", {}, {"OK"}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same entry and merges in its own addresses.
        QVariantMap entry = version("2.0.1", "201");
        entry.insert(c.extra);
        ZLogCapture log;
        // The language asked for is German. An entry with a German page uses that one, and an
        // entry with only a French page falls back to its general page.
        const ZSoftwareUpdateAlert alert =
            ZSoftwareUpdateCheck::newVersionAlert(entry, QStringLiteral("de"));
        EXPECT_EQ(alert.title, QStringLiteral("A new version of Ostrel is now available."));
        EXPECT_TRUE(alert.text.startsWith(QStringLiteral("The latest version of Ostrel is 2.0.1.")));
        // Both sides are true or false, so this checks that the question appears exactly when
        // there is a download and is missing otherwise.
        EXPECT_EQ(alert.text.endsWith(QStringLiteral("\nWould you like to download the new version?")),
                  !c.download.isEmpty());
        EXPECT_EQ(alert.buttons, c.buttons);
        EXPECT_EQ(alert.downloadURL, c.download);
        EXPECT_EQ(alert.pageURL, c.page);
    }

    // This parses as a property list but has no entries for the bundle identifier, which raises as
    // well.
    EXPECT_THROW(ZSoftwareUpdateCheck::versionEntries("{ other = (); }", bundleId, "h"), ZException);
    // The exception is caught by hand because its name and reason are checked too. The host passed
    // as the last argument appears in the reason, and FAIL covers the case where nothing is
    // raised.
    try {
        ZSoftwareUpdateCheck::versionEntries("\xff<not a list", bundleId, QStringLiteral("example.org"));
        FAIL();
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSGenericException);
        EXPECT_EQ(e.reason(), QStringLiteral("Could not get the version information from example.org."));
    }
}

// Adds nothing to the settings fixture; it gives these tests a suite name of their own.
class ZSoftwareUpdatePropertyTest : public ZSettingsTest {};

TEST_F(ZSoftwareUpdatePropertyTest, SchedulesNoSoonerThan900SecondsAfterTheLastCheck)
{
    auto property = std::make_shared<ZSoftwareUpdateProperty>(QVariantMap{});
    // A fixed time is passed in, so the expected dates can be worked out exactly without the real
    // clock.
    const ZDate now = ZDate::withTimeIntervalSinceReferenceDate(1000000);
    EXPECT_FALSE(property->checksForUpdatesAutomatically()) << "off until the user turns it on";
    EXPECT_EQ(property->checkInterval(), 168);
    // While automatic checks are off there is no next date at all, so the result is empty.
    EXPECT_FALSE(property->nextScheduledDate(now));

    property->setChecksForUpdatesAutomatically(true);
    EXPECT_EQ(*property->nextScheduledDate(now), now) << "never checked: now";
    property->setLastCheckDate(ZDate::withTimeIntervalSinceReferenceDate(500000));
    // The default interval of 168 hours is 604800 seconds, so the next check is due at 1104800,
    // which is still ahead of now.
    EXPECT_EQ(property->nextScheduledDate(now)->timeIntervalSinceReferenceDate(),
              500000 + 168 * 3600);
    struct Case {
        double hours;
        double after;
    };
    // Intervals shorter than 900 seconds are raised to that: 0.1 hours would be 360 seconds. One
    // hour is above the limit and stays 3600.
    for (const Case c : {Case{0, 900}, Case{-5, 900}, Case{0.1, 900}, Case{1, 3600}}) {
        SCOPED_TRACE(c.hours);
        property->setCheckInterval(c.hours);
        // These dates, such as 500900, lie before now at 1000000. An overdue check keeps its
        // computed date and is not moved up to the present.
        EXPECT_EQ(property->nextScheduledDate(now)->timeIntervalSinceReferenceDate(),
                  500000 + c.after);
    }
    // A stored value of the wrong type reads as no last check at all.
    property->setObject(QStringLiteral("yesterday"), QStringLiteral("LastCheckDate"));
    EXPECT_FALSE(property->lastCheckDate());
}

// Answers every request with one body, over TLS from a certificate of a
// test authority.
class ZVersionListServer {
public:
    // Each member needs the one before it: the authority signs the server's identity, the identity
    // supplies the TLS context, and the server uses that context. Members are built in the order
    // they are declared, so the declarations below must keep this order.
    explicit ZVersionListServer(QByteArray body)
        : m_authority(ZTestIdentity::make({QStringLiteral("Ostrel Test CA"), {}, {}, -1, 365, true})),
          m_identity(ZTestIdentity::make(
              {QStringLiteral("127.0.0.1"), {QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")}},
              &m_authority)),
          m_context(m_identity.newServerContext()),
          m_server(
              [body = std::move(body)](ZTestConnection &c) {
                  QByteArray request;
                  // A read may return just part of the request, so reading goes on until the blank
                  // line that ends the headers. Empty data before that means no more will come,
                  // and the connection gets no answer.
                  while (!request.contains("\r\n\r\n")) {
                      const QByteArray more = c.read();
                      if (more.isEmpty()) return;
                      request += more;
                  }
                  // The length is that of the body in bytes, and the connection is closed after
                  // one answer, so each request needs a new connection.
                  c.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                  c.close();
              },
              {ZLoopbackServer::Family::IPv4, m_context, 0})
    {
    }
    ~ZVersionListServer()
    {
        // The server has to stop before the context is freed, because its connections use that
        // context.
        m_server.stop();
        SSL_CTX_free(m_context);
    }
    QString url(const char *scheme = "https") const
    {
        return QStringLiteral("%1://127.0.0.1:%2/versions.plist")
            .arg(QLatin1String(scheme))
            .arg(m_server.port());
    }
    // An updater given this certificate accepts the server; one without it must refuse the
    // connection.
    QList<QSslCertificate> authority() const
    {
        return QSslCertificate::fromData(m_authority.certificatePEM());
    }
    // Lets a test prove that the server was not contacted at all.
    int accepted() const { return m_server.acceptedCount(); }

private:
    ZTestIdentity m_authority;
    ZTestIdentity m_identity;
    // Owned by this object and freed in the destructor, after the server has stopped.
    SSL_CTX *m_context;
    ZLoopbackServer m_server;
};

QByteArray versionList(const QVariantList &entries)
{
    // Wraps the entries in the layout the updater reads: a dictionary with the list stored under
    // the bundle identifier.
    return ZPropertyList::toData(QVariantMap{{bundleId, entries}}, ZPropertyList::Format::XML);
}

class ZSoftwareUpdaterTest : public ZSettingsTest {
protected:
    // Runs the user's check and answers the alert with the button titled.
    std::optional<ZSoftwareUpdateAlert> check(ZSoftwareUpdater &updater, const QString &press = {})
    {
        // Stays empty if the updater never shows an alert, so callers first assert that there is
        // one.
        std::optional<ZSoftwareUpdateAlert> shown;
        // The presenter answers with the index of the button. A title that is not among the
        // buttons gives -1, meaning none of them was pressed.
        updater.setPresenter([&](const ZSoftwareUpdateAlert &alert) {
            shown = alert;
            return int(alert.buttons.indexOf(press));
        });
        int ended = 0;
        // Connected before the check starts, so that an end signalled at once is not missed.
        const auto connection =
            QObject::connect(&updater, &ZSoftwareUpdater::checkDidEnd, [&] { ++ended; });
        updater.checkForUpdates();
        EXPECT_TRUE(zServeUntil([&] { return ended > 0; }, 20000));
        // The handler refers to a local counter, and the updater may live on after this call, so
        // the connection must be cut first.
        QObject::disconnect(connection);
        return shown;
    }
    std::unique_ptr<ZSoftwareUpdater> updater(const QVariantMap &running, const ZVersionListServer &server,
                                              bool trusted = true)
    {
        auto u = std::make_unique<ZSoftwareUpdater>(m_property, running, bundleId);
        // Leaving out the authority is how a test gets a server with an untrusted certificate.
        if (trusted) u->addCACertificates(server.authority());
        // Addresses are recorded instead of being opened, so that tests can check them and no
        // browser starts.
        u->setOpener([this](const QUrl &url) { m_opened << url.toString(); });
        return u;
    }
    // Shared by the updaters a test creates, so a test can watch the last check date or change the
    // schedule from outside.
    std::shared_ptr<ZSoftwareUpdateProperty> m_property =
        std::make_shared<ZSoftwareUpdateProperty>(QVariantMap{});
    QStringList m_opened;
};

TEST_F(ZSoftwareUpdaterTest, UserCheckOffersTheFirstNewerRelease)
{
    QVariantMap patch = version("2.0.1", "201");
    patch.insert(QStringLiteral("DownloadURL"), QStringLiteral("https://example.org/Ostrel-2.0.1.tgz"));
    // The beta stands first and has the higher number, but a running release must skip it and take
    // 2.0.1, the next entry.
    ZVersionListServer server(versionList({version("2.1", "210", "beta"), patch}));
    defaults().setObject(server.url(), QStringLiteral("SoftwareUpdateVersionsURL"));
    auto u = updater(version("2.0", "200"), server);

    const auto shown = check(*u, QStringLiteral("Download"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, QStringLiteral("The latest version of Ostrel is 2.0.1.\n"
                                          "Would you like to download the new version?"));
    EXPECT_EQ(m_opened, QStringList{"https://example.org/Ostrel-2.0.1.tgz"}) << "opened, never run";
    // A check started by the user also records its date, from which the next automatic one is
    // reckoned.
    EXPECT_TRUE(m_property->lastCheckDate());
}

TEST_F(ZSoftwareUpdaterTest, BuildsDecideBetweenOfferAndUpToDate)
{
    ZVersionListServer server(versionList({version("2.1", "101")}));
    defaults().setObject(server.url(), QStringLiteral("SoftwareUpdateVersionsURL"));

    // Both versions are 2.1, so build 101 against 100 makes the offer. The temporary updater lives
    // until the whole statement ends, which covers the check.
    const auto offered = check(*updater(version("2.1", "100"), server));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->title, QStringLiteral("A new version of Ostrel is now available."));
    // The entry has no addresses, so the new version is announced with nothing to download or
    // open.
    EXPECT_EQ(offered->buttons, QStringList{"OK"});

    // With equal builds the same list now means that this copy is current.
    const auto current = check(*updater(version("2.1", "101"), server), QStringLiteral("OK"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->title, QStringLiteral("This copy of Ostrel is up-to-date."));
    EXPECT_EQ(current->text, QStringLiteral("The latest version of Ostrel is 2.1."));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(ZSoftwareUpdaterTest, RefusesPlainHttpUntrustedServersAndHugeLists)
{
    ZVersionListServer server(versionList({version("9.0", "900")}));
    ZLogCapture log;

    // The address points at the running server, so a fetch over plain http would show up in its
    // count of connections.
    defaults().setObject(server.url("http"), QStringLiteral("SoftwareUpdateVersionsURL"));
    auto u = updater(version("2.0", "200"), server);
    EXPECT_TRUE(u->versionsURL().isEmpty());
    // The user asked for this check, so a refused address still has to end in an alert rather than
    // in silence.
    auto shown = check(*u);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, QStringLiteral("Could not check for updates."));
    EXPECT_EQ(server.accepted(), 0) << "nothing fetched over plain http";

    defaults().removeObjectForKey(QStringLiteral("SoftwareUpdateVersionsURL"));
    EXPECT_TRUE(u->versionsURL().isEmpty()) << "no built-in address";

    defaults().setObject(server.url(), QStringLiteral("SoftwareUpdateVersionsURL"));
    // The server and its list are the same as before, but the authority is not added, so the TLS
    // connection fails. The alert names just the host, and the details go to the log.
    shown = check(*updater(version("2.0", "200"), server, false));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, QStringLiteral("Error occurred while checking: Could not get the version "
                                          "information from 127.0.0.1."));
    EXPECT_TRUE(log.contains(QStringLiteral("Download failed.  Error: ")));

    QVariantMap big = version("9.0", "900");
    // The padding alone has as many characters as the limit allows bytes, so the XML around it
    // takes the list over the limit.
    big.insert(QStringLiteral("Padding"), QString(ZSoftwareUpdateCheck::maxVersionListBytes, u'x'));
    ZVersionListServer huge(versionList({big}));
    defaults().setObject(huge.url(), QStringLiteral("SoftwareUpdateVersionsURL"));
    // This server is trusted, which leaves the size as the reason for the refusal.
    shown = check(*updater(version("2.0", "200"), huge));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, QStringLiteral("Could not check for updates."));
    EXPECT_TRUE(log.contains(QStringLiteral("larger than 1 MiB")));
}

TEST_F(ZSoftwareUpdaterTest, TimerFollowsTheSettings)
{
    ZVersionListServer server(versionList({version("2.0", "200")}));
    defaults().setObject(server.url(), QStringLiteral("SoftwareUpdateVersionsURL"));
    auto u = updater(version("2.0", "200"), server);
    int asked = 0;
    // Counts how often the timer's tick asks for the network and always answers no, so a tick in
    // this test never leads to a download.
    u->setNetworkCheck([&] {
        ++asked;
        return false;
    });
    u->setupSoftwareUpdate();
    // A remaining time of -1 means that no timer is running.
    EXPECT_EQ(u->remainingTimerMs(), -1) << "off by default";

    // Interval 0 after a check 100 seconds ago: 800 seconds to go.
    m_property->setCheckInterval(0);
    m_property->setLastCheckDate(
        ZDate::withTimeIntervalSinceReferenceDate(ZDate::now().timeIntervalSinceReferenceDate() - 100));
    m_property->setChecksForUpdatesAutomatically(true);
    // The updater follows a changed setting once events are processed, so the test serves them
    // until the timer has started.
    ASSERT_TRUE(zServeUntil([&] { return u->remainingTimerMs() > 0; }));
    // 900 minus 100 seconds leaves 800000 ms. The lower bound allows 10 seconds for a slow run,
    // and the upper one is 840000 ms, which is 5% more.
    EXPECT_GT(u->remainingTimerMs(), 790 * 1000);
    EXPECT_LE(u->remainingTimerMs(), 800 * 1050) << "a coarse timer may be 5% late";

    m_property->setChecksForUpdatesAutomatically(false);
    ASSERT_TRUE(zServeUntil([&] { return u->remainingTimerMs() == -1; }));

    // On with no last check: a tick about a second later, which finds no
    // network, checks nothing and still moves the date on.
    m_property->removeObjectForKey(QStringLiteral("LastCheckDate"));
    m_property->setChecksForUpdatesAutomatically(true);
    // The count rises when the tick comes, which shows that the timer really fired.
    ASSERT_TRUE(zServeUntil([&] { return asked > 0; }, 10000));
    EXPECT_TRUE(m_property->lastCheckDate());
    // The tick set the last check to the present, so the full 900 seconds lie ahead again: about
    // 900000 ms, well above this bound.
    ASSERT_TRUE(zServeUntil([&] { return u->remainingTimerMs() > 800 * 1000; }));
    // Neither the timer nor the changes of settings made the updater contact the server.
    EXPECT_EQ(server.accepted(), 0);
}

} // namespace
