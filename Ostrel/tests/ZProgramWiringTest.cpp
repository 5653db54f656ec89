// The program's wiring as main runs it: once it ran, every seam the floors
// below ask through is filled; a wiring that misses one stops at start-up
// with a line naming it, instead of a call into nothing later. Each case
// runs in a child process: the wiring installs process-wide pieces (the
// settings of the bundle, the shared managers).
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/model/ZActionPerformer.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZOstrelTestEnvironment.h"

#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

constexpr int incompleteStatus = 3;

// Empties the seam (the test main fills some of them), leaves it out of
// the wiring and runs what is left of it, as main does.
[[noreturn]] void wireWithout(const QString &name, const std::function<void()> &empty)
{
    if (empty)
        empty();
    QList<ZWiringSeam> seams = ZProgramWiring::programSeams();
    for (ZWiringSeam &seam : seams)
        if (seam.name == name)
            seam.install = nullptr;
    const bool complete = ZProgramWiring::wire(seams);
    zOstrelTestDestroyApplication();
    std::exit(complete ? 0 : incompleteStatus);
}

} // namespace

TEST(ZProgramWiringDeathTest, TheProgramsWiringLeavesNoSeamEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wireWithout(QString(), nullptr), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("cannot start")));
}

TEST(ZProgramWiringDeathTest, AWiringThatMissesAServiceStopsAtStartUpNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        std::function<void()> empty;
    } cases[] = {
        {"the job admission rules", [] { ZAppController::setAdmissionRules(nullptr); }},
        {"the job windows", [] { ZAppController::setJobWindows(nullptr); }},
        {"the alert responder", [] { ZSystemAlert::setResponder(nullptr); }},
        {"the IMAP alert notices", [] { ZIMAPAccountCommand::setAlertNotices(nullptr); }},
        {"the online-status command maker", [] { ZIMAPAccount::setOnlineStatusCommandMaker(nullptr); }},
        {"the message loader", [] { ZMessageLoading::setSharedLoader(nullptr); }},
        {"the account command factory", [] { ZAccountCommandFactory::setSharedFactory(nullptr); }},
        {"the rule action performer", [] { ZActionPerformer::setSharedPerformer(nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EXIT(wireWithout(name, c.empty), ::testing::ExitedWithCode(incompleteStatus),
                    ::testing::HasSubstr("Ostrel cannot start: nothing is installed as " + std::string(c.name) + "."));
    }
}
