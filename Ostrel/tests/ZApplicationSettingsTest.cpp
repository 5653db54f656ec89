// The application-wide holders of the composer, connections, viewer and
// everything else: clamped readings, keys that are removed rather than
// stored, old keys converted and saved once, the reply template brought to
// the current codes once, the remote-content switch, the change-of-day
// watch, the text-encoding menu and the keychain switch.
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZConnectionProperty.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZRemoteContentSwitch.h"
#include "Ostrel/core/ZTemplateCodes.h"
#include "Ostrel/core/ZWebEngineLink.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZSettingsTestSupport.h"

#include <QAction>
#include <QSet>
#include <QTimeZone>

namespace {

using ZApplicationSettingsTest = ZSettingsTest;

// Converts by appending the version it converted from.
class ZRecordingTemplateCodes : public ZTemplateCodes {
public:
    // Templates are measured against version 3: one stored as version 1 is converted and then
    // stored as 3.
    qint64 templateVersion() const override { return 3; }
    // The added mark makes a repeated conversion visible in the text: a second pass would leave
    // two marks, as in "(from 1) (from 3)".
    QString convertTemplate(const QString &text, qint64 version) const override
    {
        ++conversions;
        return text + QStringLiteral(" (from %1)").arg(version);
    }
    // The prefix shows that a text went through the manager. The message is not looked at, so the
    // tests can pass null.
    QString textFromTemplate(const QString &text, const std::shared_ptr<ZMessage> &) const override
    {
        return QStringLiteral("expanded: ") + text;
    }
    // Mutable because convertTemplate() is const and still has to count its calls.
    mutable int conversions = 0;
};

TEST_F(ZApplicationSettingsTest, ConnectionLimitAndTimeOutReadSaneValues)
{
    ZLogCapture log;
    // A stored 0 would allow no connection at all. It reads as 1, and the log names the key;
    // without the key the limit is 4.
    const auto none = std::make_shared<ZConnectionProperty>(
        QVariantMap{{QStringLiteral("MaxNumberOfConnections"), qint64(0)}});
    EXPECT_EQ(none->maxNumberOfConnections(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("MaxNumberOfConnections")));
    EXPECT_EQ(std::make_shared<ZConnectionProperty>()->maxNumberOfConnections(), 4u);

    const auto connections = ZConnectionProperty::sharedProperty();
    // The time-out is kept in the defaults under a key of its own, so the test writes there
    // directly and the shared holder has to see the new value on its next reading. Both -5 and a
    // text that is no number read as 0.
    defaults().setObject(-5, QStringLiteral("ZProtocolTimeout"));
    EXPECT_EQ(connections->timeout(), 0.0);
    defaults().setObject(QStringLiteral("abc"), QStringLiteral("ZProtocolTimeout"));
    EXPECT_EQ(connections->timeout(), 0.0);
    connections->setTimeout(90);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("ZProtocolTimeout")).toDouble(), 90.0);
    EXPECT_EQ(connections->timeout(), 90.0);
    // Setting 0 removes the key instead of storing a zero, so the defaults hold no entry
    // afterwards.
    connections->setTimeout(0);
    EXPECT_FALSE(defaults().objectForKey(QStringLiteral("ZProtocolTimeout")).isValid());
}

TEST_F(ZApplicationSettingsTest, OldNicknameSwitchBecomesTheDisplayNamePolicyAndIsSavedAtOnce)
{
    // The old switch arrives as the text "YES" and becomes policy 1 while the holder is being
    // made. Wrap stands beside it to show that other keys survive the conversion.
    const auto compose = std::make_shared<ZComposeProperty>(
        QVariantMap{{QStringLiteral("ShouldUseNickname"), QStringLiteral("YES")},
                    {QStringLiteral("Wrap"), false}});
    EXPECT_EQ(compose->displayNamePolicy(), 1);
    // Not modified, because the converted values have already been written; the saved dictionary
    // below no longer has the old key.
    EXPECT_FALSE(compose->isModified());
    const QVariantMap saved =
        defaults().persistentDomain().value(QStringLiteral("ComposeProperty")).toMap();
    EXPECT_EQ(saved, (QVariantMap{{QStringLiteral("Wrap"), false}}));

    // A policy already chosen stays; the old key still goes.
    defaults().setInteger(0, QStringLiteral("ZABPersonDisplayNamePolicy"));
    // The stored policy 0 has to be told apart from no policy at all: a conversion that merely
    // looked for a nonzero value would overwrite it with 1.
    const auto again = std::make_shared<ZComposeProperty>(
        QVariantMap{{QStringLiteral("ShouldUseNickname"), true}});
    EXPECT_EQ(again->displayNamePolicy(), 0);
    EXPECT_TRUE(again->properties().isEmpty());
}

TEST_F(ZApplicationSettingsTest, ComposeSwitchesStoredOnlyWhileOn)
{
    const auto compose = std::make_shared<ZComposeProperty>();
    // On stores the key and off removes it, so the map is empty again after both calls and the
    // missing key reads as off.
    compose->setRemovesUsenetSignatureWhenQuotingAll(true);
    EXPECT_TRUE(compose->properties().contains(QStringLiteral("RemoveUsenetSignature")));
    compose->setRemovesUsenetSignatureWhenQuotingAll(false);
    EXPECT_TRUE(compose->properties().isEmpty());
    EXPECT_FALSE(compose->removesUsenetSignatureWhenQuotingAll());
    EXPECT_EQ(compose->headersRequiredForSending(),
              (QStringList{QStringLiteral("To"), QStringLiteral("Subject")}));
    EXPECT_EQ(compose->defaultHeaderFields().first(), QStringLiteral("To"));
    // The arrangement decides which field leads: "To" by default, "Subject" once the switch is
    // off.
    compose->setSameArrangementAsMailAppHeaderFields(false);
    EXPECT_EQ(compose->defaultHeaderFields().first(), QStringLiteral("Subject"));
    EXPECT_FALSE(compose->headOfLineKinsokuCharacters().isEmpty())
        << "from the KinsokuCharacters resource";
    // The ideographic full stop may not begin a line in Japanese typesetting, so it has to be in
    // this set.
    EXPECT_TRUE(compose->headOfLineKinsokuCharacterSet().characterIsMember(u'。'));
}

TEST_F(ZApplicationSettingsTest, AnOldReplyTemplateIsConvertedOnceAndTheDefaultNever)
{
    const auto codes = std::make_shared<ZRecordingTemplateCodes>();
    // The manager is shared by the whole process, so it is taken away again before the test ends;
    // otherwise later tests would use this one.
    ZTemplateCodes::setSharedTemplateManager(codes);
    const auto old = std::make_shared<ZComposeProperty>(
        QVariantMap{{QStringLiteral("TemplateForReply"), QStringLiteral("#n said:")},
                    {QStringLiteral("TemplateVersion"), qint64(1)}});
    // The first reading converts the text and stores it with version 3. The second finds the
    // current version and returns the stored text, so the count stays at 1.
    EXPECT_EQ(old->templateForReply(), QStringLiteral("#n said: (from 1)"));
    EXPECT_EQ(old->templateForReply(), QStringLiteral("#n said: (from 1)"));
    EXPECT_EQ(codes->conversions, 1);
    EXPECT_EQ(old->integerForKey(QStringLiteral("TemplateVersion")), 3);
    EXPECT_EQ(old->headerForReplyWithMessage(nullptr),
              QStringLiteral("expanded: #n said: (from 1)"));

    const auto fresh = std::make_shared<ZComposeProperty>();
    // With no template stored, the default is returned without being converted. The version is
    // stored all the same, but the default text is not, as the map below shows.
    EXPECT_EQ(fresh->templateForReply(), fresh->defaultTemplateForReply());
    EXPECT_EQ(codes->conversions, 1);
    EXPECT_EQ(fresh->properties(), (QVariantMap{{QStringLiteral("TemplateVersion"), qint64(3)}}));
    ZTemplateCodes::setSharedTemplateManager(nullptr);
    // Without a manager the header is a null string, not the unexpanded template.
    EXPECT_TRUE(fresh->headerForForwardWithMessage(nullptr).isNull());
}

TEST_F(ZApplicationSettingsTest, HeaderListAndClampedViewerValues)
{
    // Type 0 shows no headers, 99 takes the names from CustomHeaderNames, and 5 gives a fixed list
    // in this order.
    const struct {
        qint64 type;
        QStringList expected;
    } cases[] = {
        {0, {}},
        {99, {QStringLiteral("X-Mailer")}},
        {5,
         {QStringLiteral("From"), QStringLiteral("Date"), QStringLiteral("To"),
          QStringLiteral("Cc"), QStringLiteral("Subject"), QStringLiteral("Reply-To")}},
    };
    // Each of the three numbers is below its range, and one is given as text. All are read as 0:
    // -4.0, "-1" and -3.
    const auto display = std::make_shared<ZDisplayProperty>(
        QVariantMap{{QStringLiteral("CustomHeaderNames"), QVariantList{QStringLiteral("X-Mailer")}},
                    {QStringLiteral("IndentationPerLevel"), -4.0},
                    {QStringLiteral("SecondsUntilMarkAsReadInPreviewer"), QStringLiteral("-1")},
                    {QStringLiteral("MaxRemoteResources"), qint64(-3)}});
    // One holder serves all rows, so the list has to follow each change of type and may not be
    // kept from the first reading.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        display->setHeaderDisplayType(c.type);
        EXPECT_EQ(display->headerNames(), c.expected);
    }
    EXPECT_EQ(display->indentationPerLevel(), 0.0);
    EXPECT_EQ(display->secondsUntilMarkAsReadInPreviewer(), 0.0);
    EXPECT_EQ(display->maxRemoteResources(), 0) << "a negative cap loads nothing";
    // No limit is stored here, so this is the default: 50 * 1024 * 1024 = 52428800 bytes.
    EXPECT_EQ(display->maxRemoteContentBytes(), 50 * 1024 * 1024);
    EXPECT_FALSE(display->shownImageTypes().contains(QStringLiteral("pdf")));
}

TEST_F(ZApplicationSettingsTest, RemoteContentSwitchFollowsOnlyRealChanges)
{
    bool webEngineEmptied = false;
    const auto display =
        std::make_shared<ZDisplayProperty>(QVariantMap{{QStringLiteral("LoadRemoteURL"), true}});
    // The import switch belongs to the process and not to the holder, so making the holder has to
    // bring it into line with the stored value.
    EXPECT_TRUE(ZHTMLImportFetchesRemoteURLs()) << "set from the stored choice when made";
    ZNoticeCounter notices(ZPropertyDidChangeNotification, display.get());
    // The value is already true, so setting it again may neither post a notice nor mark the holder
    // as modified.
    display->setLoadsRemoteURLs(true);
    // A notice could still be waiting in the event loop, so the loop runs for 30 ms before a count
    // of zero is accepted.
    zSpinFor(30);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(display->isModified());

    display->setLoadsRemoteURLs(false);
    EXPECT_FALSE(ZHTMLImportFetchesRemoteURLs());

    // With the web engine, its cache is emptied instead, when remote
    // loading goes off; going on leaves it, so the next message's requests
    // are not held back behind the emptying.
    ZWebEngineLink::setHooks({[] { return true; }, [&] { webEngineEmptied = true; }, {}});
    display->setLoadsRemoteURLs(true);
    // This check has to stand between the two changes: after the second one the flag no longer
    // tells which of them emptied the cache.
    EXPECT_FALSE(webEngineEmptied);
    display->setLoadsRemoteURLs(false);
    ZWebEngineLink::setHooks({});
    EXPECT_TRUE(webEngineEmptied);
    EXPECT_FALSE(ZHTMLImportFetchesRemoteURLs());
}

TEST_F(ZApplicationSettingsTest, DateWatchTicksOnceAMinuteAndPostsOnceAtANewDay)
{
    // The wait aims at one second past the next minute but is held to 30 seconds. At 12:00:45 that
    // is 60 - 45 + 1 = 16; at 12:00:10 it would be 51, so 30 is returned.
    EXPECT_EQ(ZDisplayProperty::relativeDateTimerInterval(QTime(12, 0, 45)), 16);
    EXPECT_EQ(ZDisplayProperty::relativeDateTimerInterval(QTime(12, 0, 10)), 30);

    QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 50));
    // The holder gets its clock as a function that reads the local variable, so assigning to the
    // variable moves time without any waiting.
    const auto display = std::make_shared<ZDisplayProperty>(
        QVariantMap{{QStringLiteral("UseRelativeDate"), true}}, [&] { return now; });
    ZNoticeCounter notices(ZSystemDateDidChangeNotification, display.get());
    EXPECT_TRUE(display->usesRelativeDate());
    ASSERT_TRUE(display->isWatchingDate());
    // The same rule in milliseconds: from 23:59:50 there are 10 seconds to midnight and one more,
    // so 11000.
    EXPECT_EQ(display->dateWatchIntervalMs(), 11000);

    // One second past midnight is where the 11 seconds lead. The date now differs from the one
    // seen before, so firing by hand posts the notice.
    now = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1));
    display->dateWatchDidFire();
    EXPECT_EQ(notices.count(), 1);
    // At 00:00:31 the date is the same as at the last tick, so the count must not move.
    now = now.addSecs(30);
    display->dateWatchDidFire();
    EXPECT_EQ(notices.count(), 1) << "the same day again";
    EXPECT_TRUE(display->isWatchingDate()) << "the next tick is set whatever the setting";

    display->setUsesRelativeDate(false);
    EXPECT_FALSE(display->usesRelativeDate());
    EXPECT_FALSE(display->isWatchingDate());
}

TEST_F(ZApplicationSettingsTest, TextEncodingMenuKeepsItsGroupsApart)
{
    const auto display = std::make_shared<ZDisplayProperty>();
    // The owner is the parent of the items, so they are deleted with it when the test ends. It has
    // to outlive the last use of the list.
    QObject owner;
    const QList<QAction *> items =
        display->textEncodingsMenuItemsWithAction(zsel("setCharset:"), &owner);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first()->data().toString(), QStringLiteral("auto-detect-jp"));
    EXPECT_EQ(items.last()->data().toString(), QStringLiteral("utf-8"));
    qsizetype separators = 0;
    for (const QAction *item : items) {
        // Separators have no text or action to check, so they are counted and left out of the
        // other checks.
        if (item->isSeparator()) {
            ++separators;
            continue;
        }
        EXPECT_FALSE(item->text().isEmpty());
        EXPECT_EQ(ostrel::menuItemAction(item), zsel("setCharset:"));
        EXPECT_TRUE(item->shortcut().isEmpty());
        EXPECT_EQ(item->parent(), &owner);
    }
    EXPECT_EQ(separators, 14);
    EXPECT_FALSE(items.at(1)->isSeparator()) << "no separator before the first group";
    QStringList charsets;
    // A set drops repeated titles while the list of charsets keeps each item, so equal sizes mean
    // that no title occurs twice.
    QSet<QString> titles;
    for (const QAction *item : items)
        if (!item->isSeparator()) {
            charsets << item->data().toString();
            titles << item->text();
        }
    for (const char *charset : {"cp950", "cp949", "cp874", "viscii"})
        EXPECT_TRUE(charsets.contains(QLatin1String(charset))) << charset;
    EXPECT_EQ(titles.size(), charsets.size()) << "two items of one title";
}

TEST_F(ZApplicationSettingsTest, KeychainSwitchAnnouncesTheOldValueOnlyWhenItChanges)
{
    const auto misc = std::make_shared<ZMiscProperty>();
    ZNoticeCounter notices(ZKeychainPropertyDidChangeNotification, misc.get());
    // Nothing is stored yet and the switch counts as on, so setting true is no change and nothing
    // is posted.
    misc->setUsesKeychain(true);
    EXPECT_EQ(notices.count(), 0);
    misc->setUsesKeychain(false);
    // The event loop has not run since the change, so a queued notice would not have been counted.
    // The check is an assertion because the next line reads the notice's contents.
    ASSERT_EQ(notices.count(), 1) << "posted at once, not queued";
    // The notice carries the value from before the change; an observer gets the new one from the
    // holder, which already returns it.
    EXPECT_EQ(notices.lastUserInfo().value(QStringLiteral("OldValue")), QVariant(true));
    EXPECT_FALSE(misc->usesKeychain());
    misc->setUsesKeychain(true);
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.lastUserInfo().value(QStringLiteral("OldValue")), QVariant(false));

    // The old shortcut key is dropped and the rest saved while the holder is made, so it starts
    // out unmodified although its contents differ from what it was given.
    const auto converted = std::make_shared<ZMiscProperty>(
        QVariantMap{{QStringLiteral("ReplaceReplyMenuShortcut"), true},
                    {QStringLiteral("UseKeychain"), false}});
    EXPECT_FALSE(converted->isModified());
    EXPECT_EQ(defaults().persistentDomain().value(QStringLiteral("MiscProperty")).toMap(),
              (QVariantMap{{QStringLiteral("UseKeychain"), false}}));
}

} // namespace
