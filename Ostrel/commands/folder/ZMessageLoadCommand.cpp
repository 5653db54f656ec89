/*
 * Builds a folder's message list and keeps it current. The constructor subscribes to the folder's
 * add and remove notices, but these change nothing until doInvoke has stored a first, empty list.
 * doInvoke then takes the folder's whole list or runs the search term over a snapshot of it,
 * appending matches one at a time, so messages() can return a partial result during a run. Run and
 * notices share the list under one lock and judge messages with the same matches() test.
 */
#include "Ostrel/commands/folder/ZMessageLoadCommand.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZMessageLoadCommand, ZFolderCommand, 0) {}

namespace {
// Values that are not a ZMessage are passed over; a notice without the key gives an empty list.
ZMessageList loadMessagesOf(const ZNotification &notification)
{
    ZMessageList messages;
    for (const QVariant &value : notification.userInfo().value(ZMessagesKey).toList())
        if (const auto message = zObject<ZMessage>(value))
            messages << message;
    return messages;
}
} // namespace

ZMessageLoadCommand::ZMessageLoadCommand(const std::shared_ptr<ZFolder> &folder)
    : ZMessageLoadCommand(folder, nullptr, 0)
{
}

ZMessageLoadCommand::ZMessageLoadCommand(const std::shared_ptr<ZFolder> &folder,
                                         const std::shared_ptr<ZSearchTerm> &searchTerm, quint64 options)
    : ZFolderCommand(folder), _searchTerm(searchTerm), _options(options)
{
    // Without a folder there is nothing to observe, and doInvoke leaves an empty list.
    if (!folder)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, ZFolderDidAddMessagesNotification, folder.get(),
                       [this](const ZNotification &n) { folderDidAddMessages(loadMessagesOf(n)); });
    center.addObserver(this, ZFolderDidRemoveMessagesNotification, folder.get(),
                       [this](const ZNotification &n) { folderDidRemoveMessages(loadMessagesOf(n)); });
}

ZMessageLoadCommand::~ZMessageLoadCommand()
{
    // Before the result goes: no notice reaches it any more.
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<ZMessageList> ZMessageLoadCommand::messages() const
{
    std::lock_guard guard(_resultLock);
    return _messages;
}

QString ZMessageLoadCommand::errorTitle() const
{
    const QString name = folder() ? ostrel::displayName(*folder()) : QString();
    return _searchTerm
               ? zFormat(ZLocalizedString("Command", "Error occurred while searching for messages in the folder \"%@\"."), name)
               : zFormat(ZLocalizedString("Command", "Error occurred while loading messages in the folder \"%@\"."), name);
}

// Stays at -1 until a search that is not Quiet has looked at its first message; a plain load does
// not move it.
double ZMessageLoadCommand::progressValue() const
{
    return _progressValue;
}

QString ZMessageLoadCommand::description() const
{
    return zFormat(ZLocalizedString("Command", "[%@] %@"), folder() ? ostrel::fullDisplayName(*folder()) : QString(),
                   _searchTerm ? ZLocalizedString("Command", "Searching for messages...")
                               : ZLocalizedString("Command", "Loading messages..."));
}

// The options take no part in the comparison; two commands without a term count as having the same
// one.
bool ZMessageLoadCommand::isEqual(const ZObject &other) const
{
    if (!ZFolderCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZMessageLoadCommand *>(&other);
    if (!command)
        return false;
    const auto &theirs = command->_searchTerm;
    return theirs == _searchTerm || (theirs && _searchTerm && theirs->isEqual(*_searchTerm));
}

// Dereferences _searchTerm unchecked, so callers test it first. Exceptions other than the removal
// of the message go on to the caller.
bool ZMessageLoadCommand::matches(const std::shared_ptr<ZMessage> &message) const
{
    try {
        const bool matched = _searchTerm->matchesMessage(message);
        flushMessageCache(message);
        return matched;
    } catch (const ZException &e) {
        if (zb::isName(e, ZMessageRemovedException))
            return false;
        throw;
    }
}

void ZMessageLoadCommand::doInvoke()
{
    {
        // An empty list, unlike an unset one, lets folder notices take effect from here on; it
        // also drops the result of an earlier run.
        std::lock_guard guard(_resultLock);
        _messages = ZMessageList();
    }
    const std::shared_ptr<ZFolder> &source = folder();
    try {
        if (!source || !(source->type() & ZFolder::HoldsMessages))
            return;
        if (!source->isOpened())
            source->openWithMode(ZFolder::ReadWrite);
        // The loop walks this copy, so its indexes and count hold even if the folder changes
        // meanwhile.
        const ZMessageList all = source->messages();
        if (!_searchTerm) {
            std::lock_guard guard(_resultLock);
            _messages = all;
            return;
        }
        const qsizetype count = all.size();
        qsizetype matches = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (hasAborted())
                break;
            // With 3 messages NewestFirst visits indexes 2, 1, 0; otherwise 0, 1, 2.
            const auto &message = all.at((_options & NewestFirst) ? count - 1 - i : i);
            const bool matched = this->matches(message);
            if (matched) {
                std::lock_guard guard(_resultLock);
                _messages->append(message);
                ++matches;
            }
            if (!(_options & Quiet)) {
                // After 50 of 200 messages this gives 25.
                _progressValue = double(i + 1) * 100 / double(count);
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "%lu matches in %lu messages"),
                                                quint64(matches), quint64(i + 1));
            }
            // Tested after the status update, so the message that ends the search is still counted
            // in it.
            if (matched && (_options & FirstMatchOnly))
                break;
        }
    } catch (const ZException &e) {
        // A folder deleted meanwhile gives an empty result, no error.
        bool gone = zb::isName(e, ZFolderNotFoundException);
        // When exists() itself throws, gone stays false and the original exception is raised again
        // below.
        if (!gone) {
            try {
                gone = source && !source->exists();
            } catch (...) {
            }
        }
        if (!gone)
            throw;
        std::lock_guard guard(_resultLock);
        _messages = ZMessageList();
    }
}

void ZMessageLoadCommand::folderDidAddMessages(const ZMessageList &added)
{
    {
        // Before the first run the notice is dropped without matching any message. The lock is
        // given up afterwards because the term may take long, hence the second test below.
        std::lock_guard guard(_resultLock);
        if (!_messages)
            return;
    }
    ZMessageList taken;
    for (const auto &message : added)
        if (!message->isExpunged() && (!_searchTerm || matches(message)))
            taken << message;
    std::lock_guard guard(_resultLock);
    if (_messages)
        _messages->append(taken);
}

void ZMessageLoadCommand::folderDidRemoveMessages(const ZMessageList &removed)
{
    std::lock_guard guard(_resultLock);
    if (!_messages)
        return;
    // The list holds pointers, so an entry goes only when the notice carries the same message
    // object.
    for (const auto &message : removed)
        _messages->removeAll(message);
}
