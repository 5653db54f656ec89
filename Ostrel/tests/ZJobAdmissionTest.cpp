// Job admission through the application controller and the real default job
// center: which posted command jobs are refused, which wait and which start,
// and that a waiting one starts once the job that held it back ends.
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZConnectionProperty.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/panels/ZProgressViewItem.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZRecordingLaunchPieces.h"
#include "TestSupport/ZTestWait.h"
#include "ZTestCommands.h"

#include <QHash>
#include <gtest/gtest.h>
#include <vector>

namespace {

// make() turns each kind into a command class. POP3Remote and IMAPOther stand for commands of a
// family that are not the check itself, so that a conflict within a family can be told from a
// duplicate.
enum class AdKind { POP3Check, POP3Remote, Send, IMAPCheck, IMAPSync, IMAPOther, IMAPUpdate, ManualRule, Folder };

// A command to post: its family, its account's letter and, for a folder-list
// update, the folder.
struct AdCommand {
    AdKind kind;
    char account = 0;
    const char *folder = nullptr;
};

// work points into the object that command owns, so it stays valid as long as a copy of this
// struct is kept.
struct AdPosted {
    std::shared_ptr<ZCommand> command;
    ZTcWork *work = nullptr;
    std::shared_ptr<ZJob> job;
};

// Commands of classes of their own beside the checks, so not duplicates of
// them, as the remote-folder update and the folder commands are.
class ZAdUpdateRemoteCommand : public ZTcCommand<ZPOP3AccountCommand> {
    Z_OBJECT(ZAdUpdateRemoteCommand)
public:
    explicit ZAdUpdateRemoteCommand(std::shared_ptr<ZObject> account) : ZTcCommand(std::move(account)) {}
};

class ZAdIMAPFolderCommand : public ZTcCommand<ZIMAPAccountCommand> {
    Z_OBJECT(ZAdIMAPFolderCommand)
public:
    explicit ZAdIMAPFolderCommand(std::shared_ptr<ZObject> account) : ZTcCommand(std::move(account)) {}
};

// A template because work is a member of the concrete test command and can no longer be reached
// once the pointer has become a plain ZCommand.
template <typename Command> AdPosted adWrap(const std::shared_ptr<Command> &command)
{
    return AdPosted{command, &command->work, ZCommand::jobWithCommand(command)};
}

// Runs real jobs whose commands hold still until the test releases their work. A test builds a
// command with make(), hands it to the controller with post(), lets the dispatcher come to a
// verdict with judgeEarlierJobs() and then looks whether the work has started. The default job
// center is shared between tests, so endEverything() has to empty it.
class ZJobAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZJobCenter::mainThreadCenter(); // as the launch prepares it
        controller = ZAppController::create(std::make_shared<ZRecordingLaunchPieces>());
        ZConnectionProperty::sharedProperty()->setMaxNumberOfConnections(4);
        // A and B send through the same server; the others through their own.
        auto shared = std::make_shared<ZObject>();
        accounts.insert('A', std::make_shared<ZTcAccount>(QStringLiteral("A"), shared));
        accounts.insert('B', std::make_shared<ZTcAccount>(QStringLiteral("B"), shared));
        for (const char letter : {'C', 'D', 'E', 'F'})
            accounts.insert(letter,
                            std::make_shared<ZTcAccount>(QString(QLatin1Char(letter)), std::make_shared<ZObject>()));
    }
    void TearDown() override
    {
        // The jobs have to end while the controller that admits them still exists; leftovers in
        // the shared center would reach the next test.
        endEverything();
        controller.reset();
    }

    AdPosted make(const AdCommand &c)
    {
        const std::shared_ptr<ZObject> account = accounts.value(c.account);
        switch (c.kind) {
        case AdKind::POP3Check:
            return adWrap(zTcCommand<ZPOP3CheckMailCommand>(account));
        case AdKind::POP3Remote:
            return adWrap(std::make_shared<ZAdUpdateRemoteCommand>(account));
        case AdKind::Send:
            return adWrap(zTcCommand<ZOSendMessagesCommand>(account));
        case AdKind::IMAPCheck:
            return adWrap(zTcCommand<ZIMAPCheckMailCommand>(account));
        case AdKind::IMAPSync:
            return adWrap(zTcCommand<ZIMAPSynchronizeCommand>(account));
        case AdKind::IMAPOther:
            return adWrap(std::make_shared<ZAdIMAPFolderCommand>(account));
        case AdKind::IMAPUpdate:
            return adWrap(zTcCommand<ZIMAPUpdateSubfoldersCommand>(account, QString::fromLatin1(c.folder)));
        case AdKind::ManualRule:
            return adWrap(zTcCommand<ZManualRuleCommand>(ZMessageList(), ZFolderList(), nullptr));
        case AdKind::Folder:
            return adWrap(zTcCommand<ZCommand>());
        }
        return {};
    }

    // Records the command before posting it, so endEverything() releases its work even if the post
    // is refused or an assertion ends the test early. The result is true for a job that starts as
    // well as for one that must wait; a refusal gives false.
    bool post(AdPosted &posted)
    {
        everything.push_back(posted);
        return controller->postJob(posted.job, QStringLiteral("[A] Working..."));
    }

    // Matches by the command object itself, so another waiting command of the same class and
    // account is not mistaken for this one.
    static bool isWaiting(const AdPosted &posted)
    {
        return ZJobCenter::defaultCenter()->hasWaitingJobsMatchingTarget(posted.command, zsel("invoke"), nullptr);
    }

    // Once a command posted after it has run, the dispatcher has judged
    // every job posted before it.
    void judgeEarlierJobs()
    {
        AdPosted probe = make({AdKind::Folder});
        // The probe has to run to its end without a release. It is a plain folder command, which
        // the connection limit does not hold back, so it gets through even while four checks
        // occupy all places.
        probe.work->setBlocks(false);
        ASSERT_TRUE(post(probe));
        ASSERT_TRUE(zServeUntil([&] { return probe.work->hasFinished(); }));
    }

    void endEverything()
    {
        // Released first, because a running job held by its work would keep the wait below from
        // ending. The loop covers waiting commands too, since one of them may start as soon as a
        // running job ends.
        for (AdPosted &posted : everything)
            posted.work->release();
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        EXPECT_TRUE(zServeUntil([] {
            return !ZJobCenter::defaultCenter()->hasRunningJobs() && !ZJobCenter::defaultCenter()->hasWaitingJobs();
        }));
        everything.clear();
    }

    std::shared_ptr<ZAppController> controller;
    QHash<char, std::shared_ptr<ZTcAccount>> accounts;
    std::vector<AdPosted> everything;
};

} // namespace

// Registers the family's class as the superclass, leaving out the ZTcCommand template between
// them, so by its runtime class this is a POP3 account command.
Z_DEFINE_CLASS(ZAdUpdateRemoteCommand, ZPOP3AccountCommand, 0) {}
Z_DEFINE_CLASS(ZAdIMAPFolderCommand, ZIMAPAccountCommand, 0) {}

// Each case builds a situation from running and waiting jobs, posts one candidate and checks its
// fate. The table shows the pattern: a duplicate, or a command covered by one already running or
// waiting, is refused; a clash over account, server, connection limit or a second manual-rule
// command makes it wait; the others start.
TEST_F(ZJobAdmissionTest, RefusesHoldsBackAndStartsJobsByTheirCommandsFamiliesAccountsAndServers)
{
    enum class Expect { Starts, Waits, Refused };
    // POP3 and IMAP checks count towards the same limit: these four together fill it.
    const std::vector<AdCommand> fourChecks = {
        {AdKind::POP3Check, 'A'}, {AdKind::POP3Check, 'B'}, {AdKind::IMAPCheck, 'C'}, {AdKind::IMAPCheck, 'D'}};
    const struct {
        const char *name;
        std::vector<AdCommand> running; // posted first; each starts
        std::vector<AdCommand> waiting; // posted next; each waits
        AdCommand candidate;
        Expect expect;
        // The running jobs whose end lets a waiting candidate start (jobs
        // waiting before it take the first free places).
        std::vector<int> releaseToStart = {};
    } cases[] = {
        {"limit 4: a fifth account's check waits until one of four ends", fourChecks, {}, {AdKind::IMAPCheck, 'E'},
         Expect::Waits, {2}},
        {"limit 4: a folder command is not held back", fourChecks, {}, {AdKind::Folder}, Expect::Starts},
        {"limit 4: a manual-rule command is not held back", fourChecks, {}, {AdKind::ManualRule}, Expect::Starts},
        {"a send of A waits for a POP3 check of A", {{AdKind::POP3Check, 'A'}}, {}, {AdKind::Send, 'A'},
         Expect::Waits, {0}},
        {"a send of A waits for an IMAP check of A", {{AdKind::IMAPCheck, 'A'}}, {}, {AdKind::Send, 'A'},
         Expect::Waits, {0}},
        {"a send of A waits for a send of B to the same server", {{AdKind::Send, 'B'}}, {}, {AdKind::Send, 'A'},
         Expect::Waits, {0}},
        {"a send of A runs beside a send of C to another server", {{AdKind::Send, 'C'}}, {}, {AdKind::Send, 'A'},
         Expect::Starts},
        {"a POP3 check of A waits for a send of A", {{AdKind::Send, 'A'}}, {}, {AdKind::POP3Check, 'A'},
         Expect::Waits, {0}},
        {"a POP3 command of A waits for a POP3 check of A", {{AdKind::POP3Check, 'A'}}, {},
         {AdKind::POP3Remote, 'A'}, Expect::Waits, {0}},
        {"an IMAP check of A runs beside a POP3 check of A", {{AdKind::POP3Check, 'A'}}, {},
         {AdKind::IMAPCheck, 'A'}, Expect::Starts},
        {"a second POP3 check of A is refused while the first runs", {{AdKind::POP3Check, 'A'}}, {},
         {AdKind::POP3Check, 'A'}, Expect::Refused},
        {"a second send of A is refused while the first waits", {{AdKind::POP3Check, 'A'}},
         {{AdKind::Send, 'A'}}, {AdKind::Send, 'A'}, Expect::Refused},
        {"any IMAP command of A is refused while a synchronization of A waits", {{AdKind::Send, 'A'}},
         {{AdKind::IMAPSync, 'A'}}, {AdKind::IMAPOther, 'A'}, Expect::Refused},
        {"an IMAP check of A is refused while a synchronization of A waits", {{AdKind::Send, 'A'}},
         {{AdKind::IMAPSync, 'A'}}, {AdKind::IMAPCheck, 'A'}, Expect::Refused},
        {"an IMAP command of B is taken while A synchronizes", {{AdKind::Send, 'A'}}, {{AdKind::IMAPSync, 'A'}},
         {AdKind::IMAPOther, 'B'}, Expect::Starts},
        {"an update of INBOX/Work is refused while one of INBOX of the account waits", fourChecks,
         {{AdKind::IMAPUpdate, 'E', "INBOX"}}, {AdKind::IMAPUpdate, 'E', "INBOX/Work"}, Expect::Refused},
        {"an update of INBOX/Work is refused while one of the whole account runs",
         {{AdKind::IMAPUpdate, 'E', ""}}, {}, {AdKind::IMAPUpdate, 'E', "INBOX/Work"}, Expect::Refused},
        {"an update of INBOXES is no part of one of INBOX: it waits for the limit", fourChecks,
         {{AdKind::IMAPUpdate, 'E', "INBOX"}}, {AdKind::IMAPUpdate, 'E', "INBOXES"}, Expect::Waits, {0, 1}},
        {"an update of INBOX/Work of another account waits for the limit only", fourChecks,
         {{AdKind::IMAPUpdate, 'E', "INBOX"}}, {AdKind::IMAPUpdate, 'F', "INBOX/Work"}, Expect::Waits, {2, 3}},
        {"two manual-rule commands never run together", {{AdKind::ManualRule}}, {}, {AdKind::ManualRule},
         Expect::Waits, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
        std::vector<AdPosted> running;
        for (const AdCommand &command : c.running) {
            running.push_back(make(command));
            ASSERT_TRUE(post(running.back()));
            // The next job is posted only after this one has started, so the jobs in running
            // really occupy their places when the candidate comes.
            ASSERT_TRUE(zServeUntil([&] { return running.back().work->hasStarted(); }));
        }
        std::vector<AdPosted> waiting;
        for (const AdCommand &command : c.waiting) {
            waiting.push_back(make(command));
            ASSERT_TRUE(post(waiting.back()));
        }
        AdPosted candidate = make(c.candidate);
        const bool posted = post(candidate);
        EXPECT_EQ(posted, c.expect != Expect::Refused);
        // A refused job leaves no row behind.
        EXPECT_EQ(panel->itemWithJob(candidate.job.get()) != nullptr, posted);

        // Without this, a job the dispatcher has not looked at yet would also count as waiting,
        // and the checks below would pass for the wrong reason.
        judgeEarlierJobs();
        for (const AdPosted &held : waiting) {
            EXPECT_TRUE(isWaiting(held));
            EXPECT_FALSE(held.work->hasStarted());
        }
        switch (c.expect) {
        case Expect::Refused:
            EXPECT_FALSE(candidate.work->hasStarted());
            break;
        case Expect::Starts:
            // The running jobs have not been released yet, so a start here shows that the
            // candidate runs beside them.
            EXPECT_TRUE(zServeUntil([&] { return candidate.work->hasStarted(); }));
            break;
        case Expect::Waits:
            EXPECT_TRUE(isWaiting(candidate));
            EXPECT_FALSE(candidate.work->hasStarted());
            ASSERT_FALSE(c.releaseToStart.empty());
            // Example: with four checks running, the update of INBOX for E waits first and INBOXES
            // after it. Releasing jobs 0 and 1 frees two places: INBOX takes one, INBOXES the
            // other. Releasing one alone would leave the candidate waiting.
            for (const int index : c.releaseToStart)
                running.at(size_t(index)).work->release();
            EXPECT_TRUE(zServeUntil([&] { return candidate.work->hasStarted(); }));
            break;
        }
        // The cases reuse the same accounts, so a leftover job could count as a duplicate or take
        // a place in the next case.
        endEverything();
    }
}

TEST_F(ZJobAdmissionTest, OnceTerminatingNothingIsPostedOrStarted)
{
    AdPosted sending = make({AdKind::Send, 'A'});
    ASSERT_TRUE(post(sending));
    ASSERT_TRUE(zServeUntil([&] { return sending.work->hasStarted(); }));
    // A POP3 check of A waits for a running send of A, so this one is accepted but held back when
    // termination begins.
    AdPosted check = make({AdKind::POP3Check, 'A'});
    ASSERT_TRUE(post(check));

    controller->terminate(0);
    AdPosted folder = make({AdKind::Folder});
    EXPECT_FALSE(post(folder));
    EXPECT_EQ(ZProgressPanel::sharedProgressPanel()->itemWithJob(folder.job.get()), nullptr);

    // The send's end would let the check start, but nothing starts now.
    sending.work->release();
    ASSERT_TRUE(zServeUntil([&] { return sending.work->hasFinished(); }));
    // A job that does not start gives no signal, so events are served for a while before looking.
    // The check stays in the queue, from which TearDown() removes it.
    zServeFor(200);
    EXPECT_FALSE(check.work->hasStarted());
    EXPECT_TRUE(isWaiting(check));
}
