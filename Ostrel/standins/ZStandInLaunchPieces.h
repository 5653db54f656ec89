#pragma once
// ZStandInLaunchPieces: the program's stand-ins for the launch pieces that do
// not exist yet. Each is swapped for the real piece when it lands:
// - document controller: none is made (there are no composer or viewer
//   documents yet);
// - account manager: no accounts are loaded, so nothing is made on disk;
// - rule manager: no rules or filters are loaded;
// - new-mail notices: no folders are registered;
// - main window: ZStandInMainWindow, an empty placeholder;
// - start-up account commands: none are sent (there are no accounts).
// None of them reads or writes anything. Main thread only.

#include "Ostrel/core/ZLaunchPieces.h"

class ZStandInLaunchPieces : public ZLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override;
    void sendAndReceiveOnStartUp() override {}
};
