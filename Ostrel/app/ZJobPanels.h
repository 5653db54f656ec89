#pragma once
// ZJobPanels: the program's job windows (ZJobWindows): the rows of the
// shared ZProgressPanel and the accounts' ZNonModalAlertPanels. The
// program's wiring hands it to the application controller. Holds nothing
// itself; main thread only.

#include "Ostrel/core/ZJobWindows.h"

class ZJobPanels : public ZJobWindows {
public:
    void addRowForJob(const std::shared_ptr<ZJob> &job, const QString &title, const QString &status) override;
    void removeRowForJob(const ZJob &job) override;
    void restoreProgressPanel() override;
    void showAccountAlert(const std::shared_ptr<ZObject> &account, const QString &title,
                          const QString &message) override;
};
