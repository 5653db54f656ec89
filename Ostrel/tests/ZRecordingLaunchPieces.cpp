/*
 * Each piece defined here calls record before its own work, so the list shows the order of the
 * calls, and a piece chosen to fail raises before its hook runs or its window is made. The hooks
 * are optional. The window shown is also kept in a field for the test.
 */
#include "ZRecordingLaunchPieces.h"

#include "Ostrel/app/ZMainWindows.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZAuthenticator.h"

#include <QFileInfo>
#include <QWidget>

void ZRecordingLaunchPieces::record(const char *piece)
{
    QString entry = QString::fromLatin1(piece);
    if (ZAuthenticator::defaultAuthenticator())
        entry += QStringLiteral(" +password");
    // Asked without ZTemporaryFolder, which would make the folder.
    const QString temporary =
        ostrel::temporaryFolderParent() + QLatin1Char('/') + ostrel::temporaryFolderName(1);
    if (QFileInfo(temporary).isDir())
        entry += QStringLiteral(" +temporary");
    // Added before the raise, so the failing call is in the list too.
    calls.append(entry);
    if (failing == QLatin1String(piece))
        throw ZException(NSGenericException, failureReason);
}

void ZRecordingLaunchPieces::makeAccountManager()
{
    record(accountManager);
    if (onAccountManager)
        onAccountManager();
}

QWidget *ZRecordingLaunchPieces::showNewMainWindow()
{
    record(mainWindow);
    // The program's own main window.
    window = ZProgramWiring::makeMainWindow()->window();
    window->show();
    return window;
}

void ZRecordingLaunchPieces::sendAndReceiveOnStartUp()
{
    record(startUpCommands);
    if (onStartUpCommands)
        onStartUpCommands();
}
