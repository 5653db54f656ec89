#pragma once
// ZApplicationLaunchPieces: the launch pieces the application layer
// provides: the settings backup question at launch and the backup at the
// end, the new-mail notices' unread count, the account actions with their
// check timers (started when the main loop is first idle), and the quit sequence (ZQuitSequence), which stops
// those timers. The program's set derives from it and adds the pieces built
// elsewhere. Main thread only.

#include <memory>

#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/core/ZLaunchPieces.h"

class ZApplicationLaunchPieces : public ZLaunchPieces {
public:
    ZApplicationLaunchPieces();
    ~ZApplicationLaunchPieces() override;

    ZAccountActions &accountActions() { return *m_actions; }

    // The new-mail notices start counting unread messages.
    void registerNoticeFolders() override;
    void sendAndReceiveOnStartUp() override;
    bool checkUserDefaults() override;
    bool prepareToTerminate() override;
    void applicationWillTerminate() override;

    // False once the user chose at launch to quit rather than use the
    // backup: the settings they did not want are then not backed up.
    bool backsUpUserDefaults() const { return _backupsPreference; }

private:
    std::unique_ptr<ZAccountActions> m_actions;
    bool _backupsPreference = true;
};
