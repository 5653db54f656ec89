// The manual-rule command: every "manual on all" rule or one chosen rule
// over the chosen messages, a message a rule moved away passed over with
// the next ones still handled, its duplicate test, and on the private
// Dovecot the body download that happens online and not offline.
#include "ZIMAPRoadTestSupport.h"

#include <QFile>

#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZMessage/search/ZSubjectTerm.h"

namespace {

// Records "<rule>: <subject>" (read by the test once the job thread has
// ended); with a folder, moves it there as a transfer would
// (copy, then the source expunged), so the message is gone afterwards.
class ZMrAction : public ZRuleAction {
public:
    ZMrAction(QStringList &journal, QString rule, std::shared_ptr<ZFolder> moveTo = nullptr)
        : m_journal(journal), m_rule(std::move(rule)), m_moveTo(std::move(moveTo))
    {
    }
    void performActionWithObject(const std::shared_ptr<ZObject> &object, const std::shared_ptr<ZObject> &) override
    {
        const auto message = std::dynamic_pointer_cast<ZMessage>(object);
        m_journal << m_rule + QStringLiteral(": ") + message->subject();
        if (!m_moveTo)
            return;
        const auto from = message->folder();
        from->copyMessages({message}, m_moveTo);
        from->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {message});
        from->expungeMessages({message});
    }

private:
    QStringList &m_journal;
    QString m_rule;
    std::shared_ptr<ZFolder> m_moveTo;
};

class ZManualRuleTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_manager = std::make_shared<ZRuleManager>(QString(), std::make_shared<ZFilterAttributes>(QVariantMap()));
        ZRuleManager::setSharedRuleManager(m_manager);
    }
    void TearDown() override
    {
        ZRuleManager::setSharedRuleManager(nullptr);
        ZMessageLoading::setSharedLoader(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }

    // A rule for subjects containing the text.
    std::shared_ptr<ZRule> rule(const QString &name, const QString &subject, qint64 types, bool stops,
                                std::shared_ptr<ZFolder> moveTo = nullptr)
    {
        return std::make_shared<ZRule>(name, ZSubjectTerm::termWithPattern(subject, ZStringTerm::Contains),
                                       ZActionList{std::make_shared<ZMrAction>(m_journal, name, moveTo)}, types,
                                       stops);
    }

    QStringList m_journal;
    std::shared_ptr<ZRuleManager> m_manager;
};

} // namespace

TEST_F(ZManualRuleTest, AllManualRulesOrOneRuleActOnEachMessage)
{
    auto local = localAccount();
    auto moved = openFolder(local, QStringLiteral("Moved"));
    auto inbox = openFolder(local, QStringLiteral("Inbox"),
                            messagesOf({messageBytes("move me"), messageBytes("keep one"), messageBytes("keep two")}));
    m_manager->addRule(rule("Mover", "move", ZRule::ManualAll, true, moved));
    m_manager->addRule(rule("All", "e", ZRule::ManualAll, false));
    m_manager->addRule(rule("Incoming", "e", ZRule::Incoming, false));
    const auto menu = rule("Menu", "one", ZRule::ManualMenu, false);
    m_manager->addRule(menu);
    auto inactive = rule("Inactive", "e", ZRule::ManualAll, false)->mutableCopy();
    inactive->setActive(false);
    m_manager->addRule(inactive);

    // The first message is moved away by the rule that stops; the others
    // still get every manual rule.
    auto all = std::make_shared<ZManualRuleCommand>(inbox->messages(), ZFolderList{inbox}, nullptr);
    auto failure = zRunOnThread(all);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(m_journal, (QStringList{"Mover: move me", "All: keep one", "All: keep two"}));
    EXPECT_EQ(subjectsOf(moved), QStringList{"move me"});
    EXPECT_EQ(subjectsOf(inbox), (QStringList{"keep one", "keep two"}));
    EXPECT_EQ(all->statusInformation(), QStringLiteral("Applying rules to messages (3/3)..."));
    EXPECT_EQ(all->errorTitle(), QStringLiteral("Error occurred while applying rules to messages."));

    // One rule, whatever its types, only where it matches.
    m_journal.clear();
    failure = zRunOnThread(std::make_shared<ZManualRuleCommand>(inbox->messages(), ZFolderList{inbox}, menu));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(m_journal, QStringList{"Menu: keep one"});

    // Aborted before it runs, it touches nothing.
    m_journal.clear();
    auto aborted = std::make_shared<ZManualRuleCommand>(inbox->messages(), ZFolderList{inbox}, nullptr);
    aborted->abort();
    EXPECT_FALSE(zRunOnThread(aborted));
    EXPECT_TRUE(m_journal.isEmpty());
}

TEST_F(ZManualRuleTest, DuplicatesNeedTheSameMessagesAndAnEqualRule)
{
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({messageBytes("one")}));
    const ZMessageList messages = inbox->messages();
    const auto a = rule("A", "one", ZRule::ManualAll, false);
    const auto b = rule("B", "one", ZRule::ManualAll, false);
    struct Case {
        const char *name;
        std::shared_ptr<ZRule> mine, theirs;
        ZMessageList theirMessages;
        bool equal;
    };
    const QList<Case> cases = {
        {"same rule", a, a, messages, true},   {"no rule on both", nullptr, nullptr, messages, true},
        {"other rule", a, b, messages, false}, {"rule and none", a, nullptr, messages, false},
        {"none and rule", nullptr, a, messages, false}, {"other messages", a, a, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZManualRuleCommand mine(messages, {inbox}, c.mine);
        EXPECT_EQ(mine.isEqual(ZManualRuleCommand(c.theirMessages, {inbox}, c.theirs)), c.equal);
    }
}

TEST_F(ZManualRuleTest, AMissingBodyIsDownloadedOnlyWhileOnline)
{
    makeAccount();
    ZProgramWiring::installMessageLoader();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one"});
    m_manager->addRule(rule("All", "one", ZRule::ManualAll, false));
    const auto message = std::dynamic_pointer_cast<ZOLocalMessage>(inbox->messages().at(0));
    ASSERT_TRUE(message);
    ASSERT_TRUE(QFile::remove(message->path()));

    auto failure = zRunOnThread(std::make_shared<ZManualRuleCommand>(inbox->messages(), ZFolderList{inbox}, nullptr));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_TRUE(QFile::exists(message->path())) << "downloaded before the rules ran";

    // Offline the rules see the message as the mirror holds it.
    ASSERT_TRUE(QFile::remove(message->path()));
    goOffline();
    m_journal.clear();
    failure = zRunOnThread(std::make_shared<ZManualRuleCommand>(inbox->messages(), ZFolderList{inbox}, nullptr));
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(m_journal, QStringList{"All: one"});
    EXPECT_FALSE(QFile::exists(message->path()));
}
