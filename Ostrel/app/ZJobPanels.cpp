#include "Ostrel/app/ZJobPanels.h"

#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "ZAppKit/panels/ZProgressViewItem.h"

void ZJobPanels::addRowForJob(const std::shared_ptr<ZJob> &job, const QString &title, const QString &status)
{
    ZProgressPanel::sharedProgressPanel()->addItemWithJob(job, title, status);
}

void ZJobPanels::removeRowForJob(const ZJob &job)
{
    ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
    // The row added last: an earlier one may belong to the same job posted
    // before and still running.
    const QList<ZProgressViewItem *> items = panel->items();
    for (auto item = items.crbegin(); item != items.crend(); ++item)
        if ((*item)->job().get() == &job) {
            panel->removeItem(*item);
            return;
        }
}

void ZJobPanels::restoreProgressPanel()
{
    // Made now, it comes up at once when the user left it open.
    ZProgressPanel::sharedProgressPanel();
}

void ZJobPanels::showAccountAlert(const std::shared_ptr<ZObject> &account, const QString &title,
                                  const QString &message)
{
    ZNonModalAlertPanel::runNonModalForObject(account, title, message);
}
