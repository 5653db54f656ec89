#pragma once
// Launch pieces for tests: each call is recorded with what the controller
// had done by then (a password question installed, a temporary folder made),
// and a chosen piece raises a ZException with a chosen reason. The main
// window is the program's; the start-up account commands run an
// optional test action.

#include "Ostrel/core/ZLaunchPieces.h"

#include <QString>
#include <QStringList>
#include <functional>

class ZRecordingLaunchPieces : public ZLaunchPieces {
public:
    // The piece names recorded and accepted by failing.
    static constexpr const char *documentController = "documentController";
    static constexpr const char *accountManager = "accountManager";
    static constexpr const char *ruleManager = "ruleManager";
    static constexpr const char *noticeFolders = "noticeFolders";
    static constexpr const char *mainWindow = "mainWindow";
    static constexpr const char *startUpCommands = "startUpCommands";

    // Each entry: the piece's name, then " +password" when the default
    // authenticator was set and " +temporary" when the temporary folder
    // existed at the call.
    QStringList calls;
    // The piece that raises, and the reason it gives.
    QString failing;
    QString failureReason = QStringLiteral("boom");
    // Run by makeAccountManager and sendAndReceiveOnStartUp after they are
    // recorded.
    std::function<void()> onAccountManager;
    std::function<void()> onStartUpCommands;
    QWidget *window = nullptr;

    void makeDocumentController() override { record(documentController); }
    void makeAccountManager() override;
    void makeRuleManager() override { record(ruleManager); }
    void registerNoticeFolders() override { record(noticeFolders); }
    QWidget *showNewMainWindow() override;
    void sendAndReceiveOnStartUp() override;

private:
    void record(const char *piece);
};
