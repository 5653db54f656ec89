#pragma once
// ZJobAdmissionRules: which command jobs may join the default job center,
// which may start beside the running ones, and how a failure is reported,
// decided on the commands' scopes alone. The rules belong to the command
// families, which live above the core; the program's wiring hands them to
// the application controller (ZAppController::setAdmissionRules). The
// controller keeps what holds for every job: nothing once terminating, no
// job beside an equal running one, any job when none runs.
//
// Asked on the job center's threads, on copies of its lists and with no
// lock held; an implementation keeps no state between questions.

#include <QList>

#include "Ostrel/core/ZPostedCommand.h"

// The job in question and the jobs the center lists, by their commands'
// scopes (a job whose target is no command has the empty scope).
struct ZJobRoster {
    ZCommandScope command;
    // Whether a job equal to it (ZJob::isEqual) waits or runs already.
    bool equalJobListed = false;
    // Empty in the start question.
    QList<ZCommandScope> waiting;
    QList<ZCommandScope> running;
};

class ZJobAdmissionRules {
public:
    virtual ~ZJobAdmissionRules() = default;

    // Whether the job may join the center.
    virtual bool shouldAdd(const ZJobRoster &roster) const = 0;
    // Whether the job may start now; no running job is equal to it.
    virtual bool shouldExecute(const ZJobRoster &roster) const = 0;

    enum class FailureReport {
        Alert,                // a modal alert under the command's error title
        AccountAlert,         // the same, the title led by the account's name
        AccountNonModalAlert, // the account's non-modal alert, same title
    };
    virtual FailureReport failureReport(const ZCommandScope &command) const = 0;
};
