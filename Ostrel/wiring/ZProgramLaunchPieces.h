#pragma once
// ZProgramLaunchPieces: the program's launch pieces, all of them real:
// - document controller: the real one (ZODocumentController), whose New
//   Message writes from the front main window's account when the program
//   is not active;
// - account manager: the real one (ZAccountManager), which loads every
//   account, makes its folder and reserved folders, and saves the list when
//   loading changed it;
// - rule manager: the real one (ZRuleManager), which reads the rules and
//   download filters; a file it could not read (set aside, see
//   ZRuleArchives) is told to the user once, in one notice;
// - main window: the one the maker the wiring installs makes (none
//   without a maker);
// - composer: a message made from opened files, a mailto URL or a script
//   opens in a shown composer (openInComposer is the way in for the
//   scripting service and the main window's drafts); quitting asks each
//   edited composer first, and Cancel there stops the quit;
// - account commands: the account commands' own factory, which the
//   program's wiring installs; the actions, timers, quit and settings backup
//   are the application layer's own (ZApplicationLaunchPieces).
// Apart from the accounts, rules and composers none of them reads or writes
// anything.
// Main thread only.

#include "Ostrel/app/ZApplicationLaunchPieces.h"

#include <functional>

class ZProgramLaunchPieces : public ZApplicationLaunchPieces {
public:
    ~ZProgramLaunchPieces() override;
    void makeDocumentController() override;
    void makeAccountManager() override;
    bool prepareToTerminate() override;
    void makeRuleManager() override;
    // The composer's way in for the pieces outside the launch (scripting).
    void openInComposer(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account)
    {
        editMessage(message, account);
    }
    // Makes one main window (not shown).
    void setMainWindowMaker(std::function<ZMainWindowHandle *()> maker) { m_mainWindowMaker = std::move(maker); }

protected:
    ZMainWindowHandle *makeMainWindow() override;
    void editMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) override;

private:
    std::function<ZMainWindowHandle *()> m_mainWindowMaker;
};
