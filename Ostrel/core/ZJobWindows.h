#pragma once
// ZJobWindows: the windows in which the application core shows its jobs:
// the progress panel's row of each posted job, and the non-modal alert in
// which an account's failed mail check is reported. The windows live above
// the core (app/); the program's wiring hands them to the application
// controller (ZAppController::setJobWindows), tests hand recording ones or
// the same.
//
// Main thread only.

#include <QString>
#include <memory>

class ZJob;
class ZObject;

class ZJobWindows {
public:
    virtual ~ZJobWindows() = default;

    // Adds the job's row, with the title and the status text, before the job
    // is posted, so that its end always finds the row.
    virtual void addRowForJob(const std::shared_ptr<ZJob> &job, const QString &title, const QString &status) = 0;
    // Removes the row added last for the job, which the center refused;
    // nothing when it has none.
    virtual void removeRowForJob(const ZJob &job) = 0;
    // At the end of the launch: makes the progress panel, up at once when
    // the user left it open.
    virtual void restoreProgressPanel() = 0;
    // Shows the account's non-modal alert with the texts; a later failure
    // of the same account replaces them.
    virtual void showAccountAlert(const std::shared_ptr<ZObject> &account, const QString &title,
                                  const QString &message) = 0;
};
