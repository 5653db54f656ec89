// The rule manager: its lists, applying rules and filters to in-memory
// messages, the download-filter settings, the apply-rule menu items and the
// launch step that makes it.

#include <QAction>
#include <QFile>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/wiring/ZProgramLaunchPieces.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZSettingsTestSupport.h"

namespace {

// What the test actions did, in order.
struct ZActionJournal {
    // Actions can run on several threads at once, so add takes this lock. Tests read and clear the
    // entries without it, which is sound as long as no other thread is running rules at that
    // moment.
    std::mutex mutex;
    QStringList entries;
    void add(const QString &entry)
    {
        std::lock_guard lock(mutex);
        entries << entry;
    }
};

class ZTestRecordingAction : public ZRuleAction {
public:
    // A null name for the exception means that the action succeeds. The journal is held by
    // reference and must outlive the action.
    ZTestRecordingAction(ZActionJournal &journal, QString name, QString raises = QString())
        : m_journal(journal), m_name(std::move(name)), m_raises(std::move(raises))
    {
    }
    void performActionWithObject(const std::shared_ptr<ZObject> &object, const std::shared_ptr<ZObject> &other) override
    {
        // Rules are expected to pass the message as the first object and nothing as the second.
        // Checking it here covers each rule run in this file.
        EXPECT_TRUE(std::dynamic_pointer_cast<ZMessage>(object));
        EXPECT_FALSE(other);
        // Recorded before the raise, so an action that fails still leaves its name in the journal.
        // The abort check relies on this.
        m_journal.add(m_name);
        if (!m_raises.isNull())
            ZException::raise(m_raises, "raised by %@", m_name);
    }

private:
    ZActionJournal &m_journal;
    QString m_name;
    QString m_raises;
};

// Criteria that raise the named exception.
class ZTestRaisingTerm : public ZSearchTerm {
public:
    explicit ZTestRaisingTerm(QString name) : m_name(std::move(name)) {}
    // There is no return statement because raise leaves the function by throwing.
    bool matchesMessage(const std::shared_ptr<ZMessage> &) const override
    {
        ZException::raise(m_name, "criteria raised");
    }

private:
    QString m_name;
};

// The message has no store behind it, hence the null first argument. Its fixed Message-ID is what
// the log checks look for, and the blank line ends the headers.
std::shared_ptr<ZMessage> testMessage(const QByteArray &subject = "hello")
{
    return std::make_shared<ZMessage>(nullptr, "Message-ID: <m1@example.org>\r\nSubject: " + subject +
                                                   "\r\nFrom: a@example.org\r\n\r\nbody\r\n");
}

// The pattern "hello" occurs in the default subject and also in the longer one of the broken rule
// test, so a matching rule works with both.
std::shared_ptr<ZSearchTerm> matching(bool matches)
{
    return ZSubjectTerm::termWithPattern(matches ? "hello" : "nothing like it", ZStringTerm::Contains);
}

class ZRuleManagerTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        ZAccountManager::setSharedAccountManager(std::make_shared<ZAccountManager>());
        m_attributes = std::make_shared<ZFilterAttributes>(QVariantMap());
        // The folder is empty, so the manager starts with the three default filters. The loop
        // below removes them from the front, and each test then begins with two empty lists.
        m_manager = std::make_shared<ZRuleManager>(m_dir.path(), m_attributes);
        while (m_manager->numberOfFilters() > 0)
            m_manager->removeFilter(m_manager->filterAtIndex(0));
    }
    void TearDown() override
    {
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSettingsTest::TearDown();
    }

    // The action carries the name of its rule, so the journal reads as the list of rules that ran.
    // Pass the name of an exception in raises to make the action fail after it was recorded.
    std::shared_ptr<ZRule> rule(const QString &name, bool matches, qint64 types, bool stops,
                                const QString &raises = QString())
    {
        return std::make_shared<ZRule>(
            name, matching(matches),
            ZActionList{std::make_shared<ZTestRecordingAction>(m_journal, name, raises)}, types, stops);
    }
    // Built as a mutable filter so that the active state can be set after construction. The
    // manager takes its own copy when the filter is added.
    std::shared_ptr<ZFilter> filter(const QString &name, bool active, bool matches, qint64 type)
    {
        auto filter = std::make_shared<ZMutableFilter>(name, matching(matches), ZFilterAction::actionWithType(type));
        filter->setActive(active);
        return filter;
    }

    ZTempDir m_dir;
    // Declared before the manager and so destroyed after it. The actions in the manager's rules
    // refer to this journal.
    ZActionJournal m_journal;
    std::shared_ptr<ZFilterAttributes> m_attributes;
    std::shared_ptr<ZRuleManager> m_manager;
};

} // namespace

TEST_F(ZRuleManagerTest, RulesRunByMaskInOrderUntilOneStops)
{
    const auto message = testMessage();
    // With no rules at all the answer is false, which means that nothing was applied.
    EXPECT_FALSE(m_manager->applyRulesOfTypes(ZRule::Incoming, message));

    struct Case {
        const char *name;
        QList<std::shared_ptr<ZRule>> rules;
        qint64 mask;
        bool applied;
        QStringList performed;
    };
    // A rule takes part when its types share a bit with the mask: 0x04 and 0x01 share none, 0x03
    // and 0x02 share 0x02. Types 0 cannot meet any mask, not even 0x1f. The stop flag counts only
    // after a match, so the unmatched rule A lets B run.
    const QList<Case> cases = {
        {"first stops", {rule("A", true, 0x01, true), rule("B", true, 0x01, false)}, 0x01, true, {"A"}},
        {"first goes on", {rule("A", true, 0x01, false), rule("B", true, 0x01, false)}, 0x01, true, {"A", "B"}},
        {"unmatched stop rule", {rule("A", false, 0x01, true), rule("B", true, 0x01, false)}, 0x01, true, {"B"}},
        {"manual rule by incoming", {rule("M", true, 0x04, false)}, 0x01, false, {}},
        {"manual rule by manual", {rule("M", true, 0x04, false)}, 0x04, true, {"M"}},
        {"no types", {rule("N", true, 0, false)}, 0x1f, false, {}},
        {"nothing matches", {rule("A", false, 0x03, false)}, 0x02, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one manager, so the rules of the case before must go first.
        while (m_manager->numberOfRules() > 0)
            m_manager->removeRule(m_manager->ruleAtIndex(0));
        for (const auto &r : c.rules)
            m_manager->addRule(r);
        m_journal.entries.clear();
        // The result tells whether a rule was applied, not whether one was selected by the mask.
        // In the last case the rule is selected, does not match, and the answer is false.
        EXPECT_EQ(m_manager->applyRulesOfTypes(c.mask, message), c.applied);
        EXPECT_EQ(m_journal.entries, c.performed);
    }

    // A rule without types, and one that is inactive, through applyRule.
    m_journal.entries.clear();
    // Calling applyRule directly skips the mask, so a rule with types 0 can still run here
    // although applyRulesOfTypes would pass over it.
    EXPECT_TRUE(m_manager->applyRule(rule("N", true, 0, false), message));
    EXPECT_FALSE(m_manager->applyRule(rule("U", false, 0x01, false), message));
    auto inactive = rule("I", true, 0x01, false)->mutableCopy();
    inactive->setActive(false);
    // The inactive state is respected on both paths, here for a single rule and below after the
    // rule went through the list.
    EXPECT_FALSE(m_manager->applyRule(inactive, message));
    m_manager->addRule(inactive);
    EXPECT_FALSE(m_manager->applyRulesOfTypes(0x01, message));
    EXPECT_EQ(m_journal.entries, QStringList{"N"});
}

TEST_F(ZRuleManagerTest, ABrokenRuleIsLoggedAndTheOthersStillRun)
{
    // The forty letters feed the regular expression below. They can be split into ones and twos in
    // more than 165 million ways, and since nothing can follow the end of the subject, no split
    // ever matches.
    const auto message = testMessage("hello " + QByteArray(40, 'a'));
    const auto removedCriteria = std::make_shared<ZRule>(
        "B", std::make_shared<ZTestRaisingTerm>(ZMessageRemovedException),
        ZActionList{std::make_shared<ZTestRecordingAction>(m_journal, "B")}, ZRule::Incoming, false);
    // Has the stop flag set although it cannot match. If a failure were taken for a match, C would
    // not run and the check below would show it.
    const auto endless = std::make_shared<ZRule>(
        "Endless", ZSubjectTerm::termWithPattern("(a|aa)+$b", ZStringTerm::RegularExpression),
        ZActionList{std::make_shared<ZTestRecordingAction>(m_journal, "Endless")}, ZRule::Incoming, true);

    // A moved the message away; B then finds it gone: expected, not logged.
    m_manager->addRule(rule("A", true, ZRule::Incoming, false));
    // The order is the point of the test: B has to come after a rule that has already acted, so
    // that a vanished message is an expected result.
    m_manager->addRule(removedCriteria);
    m_manager->addRule(rule("C", true, ZRule::Incoming, false));
    {
        const ZLogCapture log;
        EXPECT_TRUE(m_manager->applyRulesOfTypes(ZRule::Incoming, message));
        // B is missing from the journal because its criteria raised before its action was reached,
        // and C runs all the same.
        EXPECT_EQ(m_journal.entries, (QStringList{"A", "C"}));
        EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    }

    // With nothing done before, the same exception and a regular expression
    // past its retry limit are logged with the rule and the message.
    m_manager->removeRule(m_manager->ruleAtIndex(0));
    // The list is now Endless, B, C. With A gone, no rule has acted by the time B raises, which is
    // the difference that makes the exception worth a log line.
    m_manager->insertRule(endless, 0);
    m_journal.entries.clear();
    {
        const ZLogCapture log;
        // Still true, because C was applied after the two failures.
        EXPECT_TRUE(m_manager->applyRulesOfTypes(ZRule::Incoming, message));
        EXPECT_EQ(m_journal.entries, QStringList{"C"});
        EXPECT_TRUE(log.contains("Could not apply rule 'Endless' to message <m1@example.org>: ZBRegexException"))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains("Could not apply rule 'B' to message <m1@example.org>: ZMessageRemovedException"));
    }

    // An action that raises after its rule matched: logged, and the rule
    // still stops the run when it stops when matched.
    m_journal.entries.clear();
    {
        const ZLogCapture log;
        // A failing action makes applyRule answer false even though the criteria matched. The
        // caller gets no exception.
        EXPECT_FALSE(m_manager->applyRule(rule("Bad", true, 0, false, "SomethingBroke"), message));
        EXPECT_TRUE(log.contains("Could not apply rule 'Bad' to message <m1@example.org>: SomethingBroke"));
    }

    // The user's abort ends the run.
    m_manager->insertRule(rule("Abort", true, ZRule::Incoming, false, ZUserAbortException), 0);
    m_journal.entries.clear();
    // This exception is passed on to the caller, where the others are caught and logged for each
    // rule.
    EXPECT_EQ(zRaisedName([&] { m_manager->applyRulesOfTypes(ZRule::Incoming, message); }), ZUserAbortException);
    // C would match and run if the loop went on, so its absence shows that the run ended at the
    // first rule.
    EXPECT_EQ(m_journal.entries, QStringList{"Abort"});
}

TEST_F(ZRuleManagerTest, TheFirstActiveMatchingFilterDecides)
{
    const auto message = testMessage();
    // Both start with the opposite of what the deciding filter sets, so a call that leaves them
    // alone cannot pass for one that sets them.
    bool download = true;
    bool remove = false;
    EXPECT_FALSE(m_manager->applyFiltersToMessage(message, &download, &remove));

    auto noAction = std::make_shared<ZMutableFilter>("No action", matching(true), nullptr);
    // The five filters are arranged so that each one before Y is passed over for a different
    // reason: X is inactive, the next has no action, and W does not match. Y then decides on
    // delete, and Z would give download if the search went on.
    m_manager->addFilter(filter("X", false, true, ZFilterAction::Download));
    m_manager->addFilter(noAction);
    m_manager->addFilter(filter("W", true, false, ZFilterAction::Download));
    m_manager->addFilter(filter("Y", true, true, ZFilterAction::Delete));
    m_manager->addFilter(filter("Z", true, true, ZFilterAction::Download));
    // Five filters less the inactive X. The filter without an action counts as active although it
    // cannot decide anything.
    EXPECT_EQ(m_manager->numberOfActiveFilters(), 4);
    EXPECT_TRUE(m_manager->applyFiltersToMessage(message, &download, &remove));
    EXPECT_FALSE(download);
    EXPECT_TRUE(remove);
    // Either output may be null when the caller wants just the answer.
    EXPECT_TRUE(m_manager->applyFiltersToMessage(message, nullptr, nullptr));

    // Nothing decides: the outputs are left alone.
    while (m_manager->numberOfFilters() > 0)
        m_manager->removeFilter(m_manager->filterAtIndex(0));
    // An active filter that does not match, which is a different case from the empty list at the
    // start of the test.
    m_manager->addFilter(filter("W", true, false, ZFilterAction::Delete));
    // Y changed both values above, so they are set back to show that this call leaves them as they
    // are.
    download = true;
    remove = false;
    EXPECT_FALSE(m_manager->applyFiltersToMessage(message, &download, &remove));
    EXPECT_TRUE(download);
    EXPECT_FALSE(remove);
}

TEST_F(ZRuleManagerTest, ListsHoldCopiesAndWriteOnlyWhenSynchronized)
{
    const auto action = std::make_shared<ZTestRecordingAction>(m_journal, "A");
    auto edited = std::make_shared<ZMutableRule>("Edited", matching(true), ZActionList{action});
    m_manager->addRule(edited);
    const auto stored = m_manager->ruleAtIndex(0);
    // A mutable rule is copied when it is added. The caller may go on editing its own object
    // without changing what other threads apply.
    EXPECT_NE(stored, std::static_pointer_cast<ZRule>(edited));
    EXPECT_TRUE(stored->isMemberOfClass(ZRule::staticClass()));
    edited->setName("Changed later");
    edited->setActive(false);
    EXPECT_EQ(stored->name(), "Edited");
    EXPECT_TRUE(stored->isActive());
    // The copy shares the action object with the edited rule, so the rule can be found by that
    // pointer.
    EXPECT_EQ(m_manager->ruleWithAction(action), stored);
    EXPECT_FALSE(m_manager->ruleWithAction(std::make_shared<ZTestRecordingAction>(m_journal, "other")));

    const auto immutable = std::make_shared<ZRule>("Second", nullptr, ZActionList{});
    m_manager->insertRule(immutable, 0);
    // A rule that cannot change needs no copy, so the list holds the very object that was passed
    // in. Compare this with the edited rule above, where the pointers differ.
    EXPECT_EQ(m_manager->ruleAtIndex(0), immutable);
    // Inserting at 0 pushed the stored rule to 1. Moving it from 1 to 0 puts it in front again.
    EXPECT_EQ(m_manager->indexOfRule(stored), 1);
    m_manager->moveRuleAtIndex(1, 0);
    EXPECT_EQ(m_manager->rules(), (QList<std::shared_ptr<ZRule>>{stored, immutable}));
    // With two rules, index 2 is past the end for reading. For inserting, 2 would be the place
    // after the last rule, so 3 is used to go beyond it. A negative index is refused too.
    EXPECT_EQ(zRaisedName([&] { m_manager->ruleAtIndex(2); }), NSRangeException);
    EXPECT_EQ(zRaisedName([&] { m_manager->insertRule(immutable, 3); }), NSRangeException);
    EXPECT_EQ(zRaisedName([&] { m_manager->replaceRuleAtIndex(-1, immutable); }), NSRangeException);
    m_manager->removeRule(immutable);
    EXPECT_EQ(m_manager->indexOfRule(immutable), ZNotFound);

    // Nothing was written so far; synchronizing writes and announces.
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/RulesArchive"));
    // The counters listen from here on, and two edits follow before the first save. A count of 1
    // therefore shows that the notice belongs to synchronizing and not to each edit.
    const ZNoticeCounter rulesChanged(ZRuleManagerDidChangeRulesNotification, m_manager.get());
    const ZNoticeCounter filtersChanged(ZRuleManagerDidChangeFiltersNotification, m_manager.get());
    // The rule with this test's own action leaves before anything is written, so the file holds
    // just the plain rule.
    m_manager->removeRule(stored);
    m_manager->addRule(std::make_shared<ZRule>("Plain", matching(true), ZActionList{}));
    EXPECT_TRUE(m_manager->synchronizeRules());
    EXPECT_TRUE(m_manager->synchronizeFilters());
    EXPECT_EQ(rulesChanged.count(), 1);
    EXPECT_EQ(filtersChanged.count(), 1);
    const ZRuleManager reread(m_dir.path(), m_attributes);
    ASSERT_EQ(reread.numberOfRules(), 1);
    EXPECT_EQ(reread.ruleAtIndex(0)->name(), "Plain");
    // The filters were saved as an empty list. That is not the same as having no file, which would
    // have brought the three defaults back.
    EXPECT_EQ(reread.numberOfFilters(), 0);

    // A failed write keeps the lists and announces nothing.
    const ZLogCapture log;
    auto orphan = std::make_shared<ZRuleManager>(QString(), m_attributes);
    orphan->addRule(std::make_shared<ZRule>("Kept", nullptr, ZActionList{}));
    // The caller learns of the failure from the return value. The rule stays in memory, so a later
    // save can still store it.
    EXPECT_FALSE(orphan->synchronizeRules());
    EXPECT_EQ(orphan->numberOfRules(), 1);
    EXPECT_TRUE(log.contains("Could not write rules to"));
}

TEST_F(ZRuleManagerTest, FilterSettingsHaveDefaultsAndStoreOnlyChanges)
{
    // The manager was made with an empty map, so these are the built-in values: deleted messages
    // are logged, the other two settings are off.
    EXPECT_TRUE(m_manager->logsDeletedMessages());
    EXPECT_FALSE(m_manager->logsNonReceivedMessages());
    EXPECT_FALSE(m_manager->ignoresNonMatchedMessages());
    // True is already the value in effect, so nothing is stored. A stored copy would pin the
    // setting if the default were to change.
    m_manager->setLogsDeletedMessages(true);
    EXPECT_FALSE(defaults().objectForKey("FilterAttributes").isValid());
    m_manager->setLogsNonReceivedMessages(true);
    m_manager->setLogsDeletedMessages(false);
    // The map holds the two settings that differ from their defaults. The third was not touched
    // and so has no key.
    EXPECT_EQ(defaults().objectForKey("FilterAttributes").toMap(),
              (QVariantMap{{"LogNonReceivedMessages", true}, {"LogDeletedMessages", false}}));
    EXPECT_TRUE(m_manager->logsNonReceivedMessages());
    EXPECT_FALSE(m_manager->logsDeletedMessages());
}

TEST_F(ZRuleManagerTest, MenuItemsTakeTheirKeyFromTheNameTail)
{
    // The rules have neither criteria nor actions, as the menu needs just the name, the active
    // state and the types.
    const auto menuRule = [&](const QString &name, bool active = true, qint64 types = ZRule::ManualMenu) {
        auto r = std::make_shared<ZMutableRule>(name, nullptr, ZActionList{}, types, false);
        r->setActive(active);
        m_manager->addRule(r);
    };
    // The part after the backslash is the key: @ stands for Control, ^ for Meta, $ for Shift and ~
    // for Alt, followed by the key itself. "Archive\\@^a" in the source thus gives the title
    // Archive with Control, Meta and A.
    menuRule("Archive\\@^a");
    menuRule("\\x");
    menuRule("Trailing\\");
    menuRule("Shifted\\$~b");
    menuRule("Not a key\\NoSuchKey");
    menuRule("Inactive\\@i", false);
    menuRule("Not for menus\\@n", true, ZRule::Incoming);
    // The percent signs check that the title is taken literally and is not run through a
    // formatter.
    menuRule("%@ %s %n\\@p");

    struct Expected {
        QString title;
        QKeySequence shortcut;
    };
    // With nothing before or nothing after the backslash, the whole name stays the title. An
    // unknown key name is still cut off, and the item gets no shortcut.
    const QList<Expected> expected = {
        {"Archive", QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_A)},
        {"\\x", QKeySequence()},
        {"Trailing\\", QKeySequence()},
        {"Shifted", QKeySequence(Qt::ShiftModifier | Qt::AltModifier | Qt::Key_B)},
        {"Not a key", QKeySequence()},
        {"%@ %s %n", QKeySequence(Qt::ControlModifier | Qt::Key_P)},
    };
    const ZSelector applyRule("applyRule:");
    for (const bool withKeys : {true, false}) {
        const ZLogCapture log;
        // The caller owns the items, so they are deleted at the end of each pass. Both passes
        // expect the same titles, because the key part is cut off even when shortcuts are not
        // wanted.
        const QList<QAction *> items = m_manager->manualRuleMenuItemsWithAction(applyRule, withKeys);
        ASSERT_EQ(items.size(), expected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(expected[i].title.toStdString());
            EXPECT_EQ(items[i]->text(), expected[i].title);
            EXPECT_EQ(items[i]->shortcut(), withKeys ? expected[i].shortcut : QKeySequence());
            EXPECT_EQ(ostrel::menuItemAction(items[i]), applyRule);
            // The item carries its rule. The first five items match rules 0 to 4, while rules 5
            // and 6 are left out as inactive and as not meant for menus, so the sixth item belongs
            // to rule 7.
            EXPECT_EQ(zObject<ZRule>(items[i]->data()), m_manager->ruleAtIndex(i < 5 ? i : 7));
        }
        qDeleteAll(items);
    }
}

TEST_F(ZRuleManagerTest, LaunchTellsTheUserOnceAboutADamagedFile)
{
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Has to be set before the support folder is prepared, so that the folder is made inside the
    // temporary one and not in the user's home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
    const QString folder = ZApplicationSupportFolderPath();
    QFile file(folder + "/RulesArchive");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A proper start that breaks off inside a class name: the length says seven letters and five
    // follow. The reader thus fails in the middle of the data and not at the header.
    file.write("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x07NSArr");
    // Closing flushes the bytes, so the manager made below sees the whole damaged file.
    file.close();
    QStringList alerts;
    // Records the alert and answers it at once, so no window has to be closed by hand. The
    // responder refers to the local list and is taken away again before that list goes out of
    // scope.
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        alerts << request.header + " | " + request.message;
        return ZSystemAlert::Response::Default;
    });
    // Cleared first, so the manager examined below is the one that the launch step made.
    ZRuleManager::setSharedRuleManager(nullptr);

    ZProgramLaunchPieces pieces;
    {
        const ZLogCapture log;
        pieces.makeRuleManager();
    }

    ZSystemAlert::setResponder(nullptr);
    // One damaged file gives one alert. The filters file is simply absent, which is no problem to
    // report, and so the three defaults are there.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains("could not be read")) << alerts.first().toStdString();
    EXPECT_EQ(ZRuleManager::sharedRuleManager()->numberOfRules(), 0);
    EXPECT_EQ(ZRuleManager::sharedRuleManager()->numberOfFilters(), 3);
    // The shared manager belongs to this test's folder, so it is dropped before the next test
    // runs.
    ZRuleManager::setSharedRuleManager(nullptr);
    qputenv("XDG_DATA_HOME", savedDataHome);
}

TEST_F(ZRuleManagerTest, RulesApplyOnJobThreadsWhileTheListIsEdited)
{
    const auto message = testMessage();
    // This rule always matches and has no action, so the threads have something to apply from the
    // start, before the loop below adds the first recording rule.
    m_manager->addRule(std::make_shared<ZRule>("Plain", matching(true), ZActionList{}, ZRule::Incoming, false));
    std::atomic<bool> stop = false;
    std::atomic<int> runs = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                m_manager->applyRulesOfTypes(ZRule::Incoming, message);
                // Local to each thread, so the threads share nothing here but the manager, the
                // message and the counters.
                bool download = false;
                m_manager->applyFiltersToMessage(message, &download, nullptr);
                ++runs;
            }
        });
    for (int i = 0; i < 300; ++i) {
        m_manager->addRule(rule(QString::number(i), true, ZRule::Incoming, false));
        // Filters with an odd number match and the others do not, so the threads meet both
        // outcomes while the list changes.
        m_manager->addFilter(filter(QString::number(i), true, i % 2, ZFilterAction::Download));
        // From here on each turn adds one rule and removes one. With the plain rule the count
        // reaches 6 at i = 4 and drops back to 5, and so on to the end. Editing happens on this
        // thread alone, so an index read here is still valid in the next call.
        if (m_manager->numberOfRules() > 5) {
            m_manager->moveRuleAtIndex(0, m_manager->numberOfRules() - 1);
            m_manager->removeRule(m_manager->ruleAtIndex(1));
            m_manager->removeFilter(m_manager->filterAtIndex(0));
        }
    }
    // The edits may be over before the threads have done much, so the test waits until they have
    // made at least 30 runs together.
    while (runs < 30)
        std::this_thread::yield();
    // The flag must be set before the joins, since the threads loop until they see it.
    stop = true;
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(m_manager->numberOfRules(), 5);
    // Read without the lock, which is fine here because all threads have been joined.
    EXPECT_GT(m_journal.entries.size(), 0);
}
