/*
 * Runs the program's search options panel for a term and copies its outcome into a Result. The
 * runner sits in a function's static pointer that sharedRunner fills on first use and
 * setSharedRunner replaces, both on the main thread.
 */
#include "Ostrel/mainwindow/list/ZSearchOptionsRunner.h"

#include "Ostrel/mainwindow/rules/ZSearchOptionsPanel.h"
#include "Platform/core/ZThread.h"

namespace {

// The shared search options panel.
class ZPanelSearchOptionsRunner : public ZSearchOptionsRunner {
public:
    Result runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent) override
    {
        ZSearchOptionsPanel *panel = ZSearchOptionsPanel::sharedSearchOptionsPanel();
        Result result;
        // Any code but OK answers the untouched Result: not accepted, null term, empty
        // description.
        if (panel->runModalForSearchTerm(term, parent) != ZSearchOptionsPanel::OK)
            return result;
        result.accepted = true;
        // The run answers just a code, so the term and description are read from the panel
        // afterwards.
        result.searchTerm = panel->searchTerm();
        result.description = panel->description();
        return result;
    }
};

std::shared_ptr<ZSearchOptionsRunner> &registeredRunner()
{
    static std::shared_ptr<ZSearchOptionsRunner> runner;
    return runner;
}

} // namespace

ZSearchOptionsRunner::~ZSearchOptionsRunner() = default;

std::shared_ptr<ZSearchOptionsRunner> ZSearchOptionsRunner::sharedRunner()
{
    zAssertMainThread("ZSearchOptionsRunner");
    if (!registeredRunner())
        registeredRunner() = std::make_shared<ZPanelSearchOptionsRunner>();
    return registeredRunner();
}

void ZSearchOptionsRunner::setSharedRunner(std::shared_ptr<ZSearchOptionsRunner> runner)
{
    zAssertMainThread("ZSearchOptionsRunner");
    registeredRunner() = std::move(runner);
}
