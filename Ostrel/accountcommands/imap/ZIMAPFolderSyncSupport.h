#pragma once
// What the folder engine's operations share (ZIMAPFolderSync.cpp and the
// Inbox fetch): status texts, the mirror's property file, the range of new
// messages, and running work in a folder opened for it. Engine-internal.

#include <exception>
#include <functional>

#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZMessage/store/ZFolder.h"

class ZFolderProperty;

namespace ZIMAPFolderSync {

// The mirror folder's full display name.
QString shownName(ZIMAPAccountCommand &command, const Mirror &mirror);
// Posts the status text of the "Command" table filled with that name.
void postStatus(ZIMAPAccountCommand &command, const char *format, const Mirror &mirror);
// Raises when the folder has none.
ZFolderProperty &propertyOf(const Mirror &mirror);
// Logs "<operation>: <failure>".
void logCloseFailure(const char *operation, const std::exception_ptr &failure);
// The server's messages above the mirror's last UID, by UID.
ZMessageList newMessages(const Mirror &mirror, const Server &server);

// Once the server's messages up to lastUID are in the mirror: writes the
// mirror's index, then UIDLast as lastUID.
void recordAppendedUpTo(const Mirror &mirror, qint64 lastUID);

// New messages go into the mirror this many UIDs at a time.
constexpr qsizetype syncWindow = 2000;
// Hands the fresh messages to append a window at a time (in UID order);
// after each window the mirror's index and UIDLast are written, so a kill
// keeps every window done and the next sync starts above it, and the server
// messages of the window let go of their fetched headers, bodies and summaries.
void appendInWindows(const Mirror &mirror, const Server &server, const ZMessageList &fresh,
                     const std::function<void(const ZMessageList &window)> &append);

// Runs the work with the folder open, closing it afterwards when it was
// closed before; the first failure wins, a later one of the close is
// logged under the operation's name.
template <typename Open, typename Close, typename Work>
void inOpenFolder(bool wasOpen, const char *operation, Open open, Close close, Work work)
{
    if (wasOpen) {
        work();
        return;
    }
    open();
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        close();
    } catch (...) {
        if (!failure)
            throw;
        logCloseFailure(operation, std::current_exception());
    }
    if (failure)
        std::rethrow_exception(failure);
}

template <typename Work>
void inOpenMirror(const Mirror &mirror, const char *operation, Work work)
{
    inOpenFolder(
        mirror->isOpened(), operation, [&] { mirror->openWithMode(ZFolder::ReadWrite); },
        [&] { mirror->close(false); }, work);
}

template <typename Work>
void inOpenServer(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, const char *operation,
                  Work work)
{
    inOpenFolder(
        server->isOpened(), operation,
        [&] {
            postStatus(command, "Opening \"%@\"...", mirror);
            server->openWithMode(ZFolder::ReadWrite);
        },
        [&] {
            postStatus(command, "Closing \"%@\"...", mirror);
            server->close(false);
        },
        work);
}

} // namespace ZIMAPFolderSync
