/*
 * Holds the chosen messages and their folders for the life of a command and gives subclasses the
 * means to work through them. The constructor opens what is closed; messageChunks then splits the
 * list by folder, folderForFolder turns a run's folder into the command's own object, and
 * loadMessages fetches bodies in a way abort can cancel from another thread. The destructor closes
 * the folders again if the constructor opened any. The shared loader slot lives here as well.
 */
#include "Ostrel/commands/message/ZMessageCommand.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/store/ZFolderNames.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZMessageCommand, ZCommand, 0) {}

namespace {
std::mutex s_loaderMutex;
std::shared_ptr<ZMessageLoading> s_loader; // guarded by s_loaderMutex

bool messageCommandSameFolder(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    // Two null folders count as the same, so neighbouring messages without a folder share a run.
    return a == b || (a && b && a->isEqual(*b));
}

void messageCommandCloseAll(const ZFolderList &folders)
{
    for (const auto &folder : folders) {
        // Caught per folder: one that fails to close does not keep the rest open, and no
        // ZException leaves the destructor that calls this.
        try {
            if (folder->isOpened())
                folder->close(false);
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZMessageCommand dealloc]"), e.reason());
        }
    }
}
} // namespace

ZMessageLoading::~ZMessageLoading() = default;

std::shared_ptr<ZMessageLoading> ZMessageLoading::sharedLoader()
{
    std::lock_guard guard(s_loaderMutex);
    return s_loader;
}

void ZMessageLoading::setSharedLoader(std::shared_ptr<ZMessageLoading> loader)
{
    std::lock_guard guard(s_loaderMutex);
    s_loader = std::move(loader);
}

ZMessageCommand::ZMessageCommand(const ZMessageList &messages, const ZFolderList &folders) : _messages(messages)
{
    for (const auto &folder : folders) {
        if (!folder)
            continue;
        try {
            // A folder that cannot hold messages is kept in the list but not opened here.
            if (!folder->isOpened() && (folder->type() & ZFolder::HoldsMessages)) {
                folder->openWithMode(ZFolder::ReadWrite);
                _closeFoldersOnDealloc = true;
            }
        } catch (...) {
            // No command comes into being: give back what it opened.
            if (_closeFoldersOnDealloc)
                messageCommandCloseAll(_folders);
            throw;
        }
        // Appended only once the open has succeeded, so when a later folder fails the list to
        // close again holds just the earlier ones.
        _folders << folder;
    }
    for (const auto &message : _messages) {
        const std::shared_ptr<ZFolder> folder = message ? message->folder() : nullptr;
        if (folder && !_cachedFolders.contains(folder))
            _cachedFolders << folder;
    }
}

ZMessageCommand::~ZMessageCommand()
{
    // The messages are let go before their folders close.
    _messages.clear();
    if (_closeFoldersOnDealloc)
        messageCommandCloseAll(_folders);
}

void ZMessageCommand::abort()
{
    ZCommand::abort();
    _download.cancel();
}

bool ZMessageCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    if (!other.isKindOfClass(zclass()))
        return false;
    const auto *command = dynamic_cast<const ZMessageCommand *>(&other);
    if (!command || command->_messages.size() != _messages.size())
        return false;
    for (qsizetype i = 0; i < _messages.size(); ++i) {
        const auto &mine = _messages.at(i);
        const auto &theirs = command->_messages.at(i);
        if (mine != theirs && !(mine && theirs && mine->isEqual(*theirs)))
            return false;
    }
    return true;
}

size_t ZMessageCommand::hash() const
{
    // Equal commands have lists of equal length, so the count satisfies the hash rule; commands
    // with different messages may collide, and isEqual decides.
    return size_t(_messages.size());
}

QList<ZMessageList> ZMessageCommand::messageChunks() const
{
    QList<ZMessageList> chunks;
    std::shared_ptr<ZFolder> previous;
    for (const auto &message : _messages) {
        const std::shared_ptr<ZFolder> folder = message->folder();
        // Only neighbours are joined, which keeps the order: folders A, A, B, A give three runs,
        // [A, A], [B] and [A]. The empty test starts the first run even when the first message has
        // no folder and so matches the null previous.
        if (chunks.isEmpty() || !messageCommandSameFolder(folder, previous))
            chunks << ZMessageList();
        chunks.last() << message;
        previous = folder;
    }
    return chunks;
}

std::shared_ptr<ZFolder> ZMessageCommand::folderForFolder(const std::shared_ptr<ZFolder> &folder) const
{
    if (!folder)
        return nullptr;
    for (const auto &own : _folders)
        if (own->isEqual(*folder))
            return own;
    return nullptr;
}

void ZMessageCommand::loadMessages(const ZMessageList &messages)
{
    _download.load(messages);
}

std::shared_ptr<ZAccount> ZMessageCommand::accountOfFolder(const std::shared_ptr<ZFolder> &folder)
{
    return folder ? ostrel::account(*folder) : nullptr;
}

std::shared_ptr<ZIMAPAccount> ZMessageCommand::IMAPAccountOfFolder(const std::shared_ptr<ZFolder> &folder)
{
    return std::dynamic_pointer_cast<ZIMAPAccount>(accountOfFolder(folder));
}

QString ZMessageCommand::displayNameOf(const std::shared_ptr<ZFolder> &folder)
{
    return folder ? ostrel::displayName(*folder) : QString();
}
