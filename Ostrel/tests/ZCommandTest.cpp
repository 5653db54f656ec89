// The command base: running and aborting as a job and inline, the inline
// subcommand, status notices that reach the main thread once per burst,
// and the equality and work scope of the account command families.
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "TestSupport/ZTestWait.h"
#include "ZTestCommands.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

using CmdPlain = ZTcCommand<ZCommand>;

// Keeps a ZException apart from other standard exceptions, so a test can tell which kind left
// invoke(). If neither is set, the call returned normally.
struct CmdOutcome {
    bool worked = false;
    std::optional<ZException> raised;
    QString otherFailure;
};

// Runs the command on the calling thread and turns what it throws into a value. The ZException
// handler stands first so that name and reason are kept and not reduced to the text of what().
CmdOutcome cmdInvokeAndCatch(ZCommand &command)
{
    CmdOutcome outcome;
    try {
        command.invoke();
    } catch (const ZException &e) {
        outcome.raised = e;
    } catch (const std::exception &e) {
        outcome.otherFailure = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}

} // namespace

TEST(ZCommandTest, InvokeRunsTheWorkUnlessAbortedAndRaisesCancelsOnlyInline)
{
    enum class Abort { Never, BeforeStart, WhileRunning };
    enum class Work { Returns, RaisesUserAbort, RaisesOther, RaisesStd };
    // An abort before the start keeps the work from running. A cancel marks the command as aborted
    // in both modes, but leaves invoke() as an exception only when run inline. Any other failure
    // passes through in both modes and does not count as an abort.
    const struct {
        const char *name;
        bool inlineRun; // raises user aborts
        Abort abort;
        Work work;
        bool worked;
        QString raisedName; // empty: nothing raised
        QString raisedReason;
        bool aborted;
    } cases[] = {
        {"a job aborted before it starts", false, Abort::BeforeStart, Work::Returns, false, {}, {}, true},
        {"inline, aborted before it starts", true, Abort::BeforeStart, Work::Returns, false, ZUserAbortException,
         QStringLiteral("Aborted"), true},
        {"inline, aborted while its work returns normally", true, Abort::WhileRunning, Work::Returns, true,
         ZUserAbortException, QStringLiteral("Aborted"), true},
        {"a job aborted while its work returns normally", false, Abort::WhileRunning, Work::Returns, true, {}, {},
         true},
        {"a job whose work is cancelled", false, Abort::Never, Work::RaisesUserAbort, true, {}, {}, true},
        {"inline, the work's own cancel", true, Abort::Never, Work::RaisesUserAbort, true, ZUserAbortException,
         QStringLiteral("Cancel"), true},
        {"a failure passes unchanged", false, Abort::Never, Work::RaisesOther, true, QStringLiteral("ZTcFailure"),
         QStringLiteral("server said no"), false},
        {"an inline failure passes unchanged", true, Abort::Never, Work::RaisesOther, true,
         QStringLiteral("ZTcFailure"), QStringLiteral("server said no"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto command = std::make_shared<CmdPlain>();
        // This flag is the whole difference between the inline rows and the job rows; both are run
        // directly on this thread.
        command->setRaisesUserAbortException(c.inlineRun);
        command->work.setBlocks(false);
        bool worked = false;
        command->work.setStep([&] {
            worked = true;
            EXPECT_TRUE(command->isRunning());
            // Aborting from inside the work does not interrupt it: the step runs to its end, and
            // invoke() acts on the abort afterwards.
            if (c.abort == Abort::WhileRunning)
                command->abort();
            // The reason tells two cancels apart. "Cancel" is the work's own exception passed on
            // as it is, while "Aborted" is raised by the command itself when it finds that it was
            // aborted.
            if (c.work == Work::RaisesUserAbort)
                throw ZException(ZUserAbortException, QStringLiteral("Cancel"));
            if (c.work == Work::RaisesOther)
                throw ZException(QStringLiteral("ZTcFailure"), QStringLiteral("server said no"));
        });
        if (c.abort == Abort::BeforeStart)
            command->abort();

        const CmdOutcome outcome = cmdInvokeAndCatch(*command);
        EXPECT_EQ(worked, c.worked);
        // With nothing raised, an empty string stands for the name, which equals the empty entry
        // in the table.
        EXPECT_EQ(outcome.raised ? outcome.raised->name() : QString(), c.raisedName);
        EXPECT_EQ(outcome.raised ? outcome.raised->reason() : QString(), c.raisedReason);
        EXPECT_EQ(command->hasAborted(), c.aborted);
        // The running mark has to be gone after each kind of exit, including the ones by
        // exception.
        EXPECT_FALSE(command->isRunning());
    }

    auto failing = std::make_shared<CmdPlain>();
    failing->work.setBlocks(false);
    failing->work.setStep([] { throw std::runtime_error("disk full"); });
    // An exception that is no ZException leaves invoke() too, with its text unchanged.
    EXPECT_EQ(cmdInvokeAndCatch(*failing).otherFailure, QStringLiteral("disk full"));
    EXPECT_FALSE(failing->isRunning());

    // A family on its own has no work to do.
    auto bare = std::make_shared<ZCommand>();
    // The base class has no work of its own, so invoking it raises an exception that names the
    // method to override.
    const CmdOutcome abstract = cmdInvokeAndCatch(*bare);
    ASSERT_TRUE(abstract.raised);
    EXPECT_EQ(abstract.raised->name(), NSGenericException);
    EXPECT_TRUE(abstract.raised->reason().contains(QStringLiteral("should override doInvoke")));
}

TEST(ZCommandTest, AnInlineSubcommandIsAbortedWithItsParentAndNeverPassesForDone)
{
    enum class Abort { Never, BeforeTheSubcommand, WhileItRuns };
    // The subcommand works unless the abort came first, but the parent goes on in the first row
    // alone. In the third the subcommand returns normally, and still the parent's next step must
    // not run on a result that may be incomplete.
    const struct {
        const char *name;
        Abort abort;
        bool subWorks;
        bool goesOn; // the parent's work after the subcommand
    } cases[] = {
        {"no abort: the parent goes on", Abort::Never, true, true},
        {"aborted before the subcommand: it never runs", Abort::BeforeTheSubcommand, false, false},
        {"aborted while it runs and returns normally", Abort::WhileItRuns, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<CmdPlain>();
        auto sub = std::make_shared<CmdPlain>();
        parent->work.setBlocks(false);
        sub->work.setBlocks(false);
        bool subWorked = false;
        bool wentOn = false;
        sub->work.setStep([&] {
            subWorked = true;
            // While the subcommand runs the parent holds it, which is how an abort of the parent
            // can reach it. Its own status notices are off during that time.
            EXPECT_EQ(parent->subcommand(), std::static_pointer_cast<ZCommand>(sub));
            EXPECT_FALSE(sub->postsStatusChangedNotifications());
            if (c.abort == Abort::WhileItRuns)
                parent->abort(); // from the progress panel, say
        });
        parent->work.setStep([&] {
            if (c.abort == Abort::BeforeTheSubcommand)
                parent->abort();
            // After an abort this call leaves by exception, so the line below it is not reached.
            // The parent's invoke() then ends without raising, as it runs as a job.
            parent->invokeSubcommand(sub);
            wentOn = true;
        });

        // As a job: the cancel ends the parent quietly.
        const CmdOutcome outcome = cmdInvokeAndCatch(*parent);
        EXPECT_FALSE(outcome.raised) << qPrintable(outcome.raised ? outcome.raised->reason() : QString());
        EXPECT_EQ(subWorked, c.subWorks);
        EXPECT_EQ(wentOn, c.goesOn);
        EXPECT_EQ(parent->hasAborted(), c.abort != Abort::Never);
        // The subcommand counts as aborted even in the row where it never ran.
        EXPECT_EQ(sub->hasAborted(), c.abort != Abort::Never);
        // The parent lets go of the subcommand on the way out by exception as well as on a normal
        // return.
        EXPECT_FALSE(parent->subcommand());
    }

    // A failure of the subcommand reaches the parent's caller unchanged.
    auto parent = std::make_shared<CmdPlain>();
    auto sub = std::make_shared<CmdPlain>();
    parent->work.setBlocks(false);
    sub->work.setBlocks(false);
    // The failure carries the server's own words; they have to arrive without being wrapped or
    // replaced.
    sub->work.setStep([] { throw ZException(QStringLiteral("ZTcFailure"), QStringLiteral("NO [ALERT] quota")); });
    parent->work.setStep([&] { parent->invokeSubcommand(sub); });
    const CmdOutcome outcome = cmdInvokeAndCatch(*parent);
    ASSERT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.raised->reason(), QStringLiteral("NO [ALERT] quota"));
    // A failure is no abort: a caller that asks hasAborted() must not take it for a cancel.
    EXPECT_FALSE(parent->hasAborted());
    EXPECT_FALSE(parent->subcommand());
}

TEST(ZCommandTest, ABurstOfStatusChangesOnAJobThreadIsOneNoticeWhenTheLoopIsIdle)
{
    ZJobCenter::mainThreadCenter(); // as the launch prepares it
    auto command = std::make_shared<CmdPlain>();
    auto quiet = std::make_shared<CmdPlain>();
    quiet->setPostsStatusChangedNotifications(false);
    EXPECT_EQ(command->statusInformation(), QStringLiteral("Waiting..."));

    QStringList seen; // status texts read when each notice arrived
    int quietNotices = 0;
    // Just the address of this variable is used, as the token under which both observers are
    // registered and later removed together.
    int owner = 0;
    ZNotificationCenter::defaultCenter().addObserver(
        &owner, ZCommandStatusDidChangeNotification, command.get(),
        [&](const ZNotification &) { seen.append(command->statusInformation()); });
    ZNotificationCenter::defaultCenter().addObserver(&owner, ZCommandStatusDidChangeNotification, quiet.get(),
                                                     [&](const ZNotification &) { ++quietNotices; });

    // The step sends 1000 changes from the job's thread for each command; only the last text of
    // the first one should be seen by its observer.
    constexpr int changes = 1000;
    command->work.release();
    command->work.setStep([&] {
        for (int i = 1; i <= changes; ++i) {
            command->notifyStatusDidChangeWithFormat(QStringLiteral("Receiving %d of %d..."), i, changes);
            quiet->notifyStatusDidChangeWithFormat(QStringLiteral("Step %d"), i);
        }
    });
    ZJobCenter::defaultCenter()->postJob(ZCommand::jobWithCommand(command));
    // The main thread is busy (its loop does not run) all the while.
    ASSERT_TRUE(command->work.waitUntilFinished());

    EXPECT_TRUE(zServeUntil([&] { return !seen.isEmpty(); }));
    // The loop runs on for 200 ms after the first notice, so that a second one would show up in
    // the list.
    zServeFor(200);
    // The observer reads the status when the notice arrives, not when it was sent, so it gets the
    // last text.
    EXPECT_EQ(seen, QStringList({QStringLiteral("Receiving 1000 of 1000...")}));
    EXPECT_EQ(quietNotices, 0);
    // With notices switched off the text is still kept up to date; just the posting is left out.
    EXPECT_EQ(quiet->statusInformation(), QStringLiteral("Step 1000"));
    // The observers refer to locals of this test, so they have to be removed before it returns.
    ZNotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST(ZCommandTest, AccountCommandsAreEqualForTheSameAccountAndClassAskedOfTheOther)
{
    auto home = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    // A second object with the same name: accounts are compared by equality and not by address.
    auto homeAgain = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    auto work = std::make_shared<ZTcAccount>(QStringLiteral("Work"));
    const auto check = std::make_shared<ZPOP3CheckMailCommand>(home);
    // The question is whether the other command is of my class, so the answer depends on who asks.
    // The base command equals one of its subclass, but the subclass command does not equal one of
    // the base.
    const struct {
        const char *name;
        std::shared_ptr<ZCommand> mine;
        std::shared_ptr<ZCommand> theirs;
        bool equal;
    } cases[] = {
        {"same class, equal accounts", check, std::make_shared<ZPOP3CheckMailCommand>(homeAgain), true},
        {"same class, other account", check, std::make_shared<ZPOP3CheckMailCommand>(work), false},
        {"the other is of a subclass", std::make_shared<ZPOP3AccountCommand>(home), check, true},
        {"the other is of the base class", check, std::make_shared<ZPOP3AccountCommand>(home), false},
        {"another family", check, std::make_shared<ZOSendMessagesCommand>(home), false},
        {"a command without account", check, std::make_shared<ZCommand>(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mine->isEqual(*c.theirs), c.equal);
    }
    // Equal commands make equal jobs: the job center refuses the second.
    EXPECT_TRUE(ZCommand::jobWithCommand(check)->isEqual(
        *ZCommand::jobWithCommand(std::make_shared<ZPOP3CheckMailCommand>(homeAgain))));
    // Without an account there is nothing to match, so two plain commands of the same class are
    // still unequal.
    EXPECT_FALSE(std::make_shared<ZCommand>()->isEqual(*std::make_shared<ZCommand>()));
}

TEST(ZCommandTest, AFolderListUpdateCoversItsFolderAndTheFoldersBelow)
{
    auto home = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    auto work = std::make_shared<ZTcAccount>(QStringLiteral("Work"));
    // Coverage needs an equal name or my name followed by "/": INBOX covers INBOX/Work but not
    // INBOXES. An empty name of mine covers the whole account while a null one covers nothing, so
    // the two must not be treated alike.
    const struct {
        const char *name;
        QString mine;
        QString theirs;
        bool covers;
        // On by default, so just the last row has to mention it. Its empty name would cover INBOX
        // within one account, which leaves the account as the reason for the false.
        bool sameAccount = true;
    } cases[] = {
        {"the same folder", QStringLiteral("INBOX"), QStringLiteral("INBOX"), true},
        {"a folder below", QStringLiteral("INBOX"), QStringLiteral("INBOX/Work"), true},
        {"a longer name that is no folder below", QStringLiteral("INBOX"), QStringLiteral("INBOXES"), false},
        {"the folder above", QStringLiteral("INBOX/Work"), QStringLiteral("INBOX"), false},
        {"the whole account", QStringLiteral(""), QStringLiteral("INBOX/Work"), true},
        {"the whole account asked by a folder", QStringLiteral("INBOX"), QStringLiteral(""), false},
        {"no name of mine", QString(), QStringLiteral("INBOX"), false},
        {"no name of theirs", QStringLiteral("INBOX"), QString(), true},
        {"another account", QStringLiteral(""), QStringLiteral("INBOX"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZIMAPUpdateSubfoldersCommand mine(home, c.mine);
        const ZIMAPUpdateSubfoldersCommand theirs(c.sameAccount ? home : work, c.theirs);
        EXPECT_EQ(mine.coversWorkScopeOf(theirs), c.covers);
    }
    // A command of another kind is not covered even for the same account.
    EXPECT_FALSE(ZIMAPUpdateSubfoldersCommand(home, QStringLiteral("INBOX"))
                     .coversWorkScopeOf(ZIMAPSynchronizeCommand(home)));
    // Equality is narrower than coverage: INBOX covers INBOX/Work in the table above, yet the two
    // commands are not equal.
    EXPECT_FALSE(ZIMAPUpdateSubfoldersCommand(home, QStringLiteral("INBOX"))
                     .isEqual(ZIMAPUpdateSubfoldersCommand(home, QStringLiteral("INBOX/Work"))));
}
