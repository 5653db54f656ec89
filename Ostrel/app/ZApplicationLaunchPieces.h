#pragma once
// ZApplicationLaunchPieces: the launch pieces the application layer
// provides: the settings backup question at launch and the backup at the
// end, the new-mail notices' unread count, the account actions with their
// check timers (started when the main loop is first idle), the quit sequence (ZQuitSequence), which stops
// those timers, the main windows' order and position duty (ZMainWindows,
// with the windows makeMainWindow gives) and the opened files
// (ZOpenedFiles, handed to editMessage). The program's set derives from it
// and adds the pieces built elsewhere. Main thread only.

#include <memory>

#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZMainWindows.h"
#include "Ostrel/app/ZOpenedFiles.h"
#include "Ostrel/core/ZLaunchPieces.h"

class ZApplicationLaunchPieces : public ZLaunchPieces {
public:
    ZApplicationLaunchPieces();
    ~ZApplicationLaunchPieces() override;

    ZAccountActions &accountActions() { return *m_actions; }
    ZMainWindows &mainWindows() { return *m_windows; }
    ZOpenedFiles &openedFiles() { return *m_openedFiles; }

    // Opens a main window through mainWindows(); null when makeMainWindow
    // makes none.
    QWidget *showNewMainWindow() override;
    // A second start (or a tray click, with no files): its files go to one
    // new message, and the windows come forward or a main window opens.
    void reopen(const QStringList &files);

    // The new-mail notices start counting unread messages.
    void registerNoticeFolders() override;
    void sendAndReceiveOnStartUp() override;
    bool checkUserDefaults() override;
    bool prepareToTerminate() override;
    void applicationWillTerminate() override;

    // False once the user chose at launch to quit rather than use the
    // backup: the settings they did not want are then not backed up.
    bool backsUpUserDefaults() const { return _backupsPreference; }

protected:
    // One main window, not shown; null by default.
    virtual ZMainWindowHandle *makeMainWindow() { return nullptr; }
    // Opens the new message in a composer for the account. Nothing by
    // default.
    virtual void editMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &) {}

private:
    std::unique_ptr<ZAccountActions> m_actions;
    std::unique_ptr<ZMainWindows> m_windows;
    std::unique_ptr<ZOpenedFiles> m_openedFiles;
    bool _backupsPreference = true;
};
