/*
 * Presents a POP3 maildrop as a root folder and INBOX, and keeps the server's answers and the
 * message objects while INBOX is open. openWithMode fills the caches and the message array,
 * lookups and expunges work on that array, and cleanUp drops all of it on closing. Commands go
 * through the store; when one fails on an open folder, the folder as a rule closes and tells its
 * observers before the exception goes on, but a refused TOP or RETR leaves it open. Messages can
 * be read only after opening, and expunged only in mode 1.
 */
#include "ZPOP/store/ZPOP3Folder.h"

#include "ZMessage/store/ZFolderNames.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/store/ZPOP3Store.h"

#include <algorithm>
#include <limits>

Z_DEFINE_CLASS(ZPOP3Folder, ZFolder, 0) {}

namespace {
[[noreturn]] void raiseInconsistency(const char *reason)
{
    ZException::raise(NSInternalInconsistencyException, "%s", reason);
}
} // namespace

ZPOP3Folder::ZPOP3Folder(const std::shared_ptr<ZPOP3Store> &store, quint64 type)
    : ZFolder(store), _type(type)
{
}

ZPOP3Folder::~ZPOP3Folder() = default;

std::shared_ptr<ZPOP3Folder> ZPOP3Folder::folderWithStore(const std::shared_ptr<ZPOP3Store> &store,
                                                          quint64 type)
{
    return std::make_shared<ZPOP3Folder>(store, type);
}

std::shared_ptr<ZPOP3Store> ZPOP3Folder::pop3Store() const
{
    return std::dynamic_pointer_cast<ZPOP3Store>(store());
}

QString ZPOP3Folder::name() const
{
    switch (_type) {
    case Inbox:
        return ZPOP3InboxName;
    case Root:
        return QStringLiteral("");
    default:
        return QStringLiteral("Unknown");
    }
}

QString ZPOP3Folder::fullName() const
{
    return name();
}

std::shared_ptr<ZFlags> ZPOP3Folder::permanentFlags()
{
    // Nothing is kept on the server.
    return ZFlags::flags();
}

std::shared_ptr<ZFolder> ZPOP3Folder::parentFolder()
{
    const auto s = store();
    return _type == Inbox && s ? s->defaultFolder() : nullptr;
}

std::shared_ptr<ZFolder> ZPOP3Folder::folderForName(const QString &name)
{
    const auto s = store();
    return _type == Root && s ? s->folderForName(name) : nullptr;
}

// The pattern is ignored: the root answers with INBOX as long as it has a store, and INBOX itself
// with an empty list.
ZFolderList ZPOP3Folder::foldersWithPattern(const QString &)
{
    const auto inbox = folderForName(ZPOP3InboxName);
    return inbox ? ZFolderList{inbox} : ZFolderList();
}

bool ZPOP3Folder::createWithType(quint64)
{
    raiseInconsistency("Cannot create POP3 folder");
}

bool ZPOP3Folder::deleteFolder(bool)
{
    raiseInconsistency("Cannot delete POP3 folder");
}

bool ZPOP3Folder::renameTo(const std::shared_ptr<ZFolder> &)
{
    raiseInconsistency("Cannot rename POP3 folder");
}

void ZPOP3Folder::appendMessages(const ZMessageList &)
{
    raiseInconsistency("Cannot append messages to POP3 folder");
}

void ZPOP3Folder::checkOpened() const
{
    if (!_isOpened) raiseInconsistency("This operation not allowed on a closed folder");
}

// The open check comes first because a closed folder has mode -1 and would otherwise be reported
// as read-only.
void ZPOP3Folder::checkExpungeAllowed() const
{
    checkOpened();
    if (mode() != 1) raiseInconsistency("Cannot expunge read-only folder");
}

// Forgets all that was learned from the server, so that the next open asks again. Notifies no one:
// callers that close an open folder post ZFolderDidCloseNotification after this, so that observers
// find it closed.
void ZPOP3Folder::cleanUp()
{
    _mailboxInfo.reset();
    _listInfos.reset();
    _UIDInfos.reset();
    _UIDLRefused = false;
    _messages.reset();
    _isOpened = false;
    setMode(-1);
}

// Outside of opening, the folder is closed first. Then a user abort, or an exception that is not a
// protocol one, passes unchanged; any other becomes a ZMessagingException. A synthetic response
// keeps its own reason, other reasons get the localized protocol error text around them.
void ZPOP3Folder::raiseFailure(const ZException &e, bool duringOpen)
{
    if (!duringOpen && _isOpened) {
        cleanUp();
        notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    }
    if (zb::isName(e, ZUserAbortException) || !zm::isProtocolException(e)) throw e;
    // The server's text is an argument, never a format.
    const QString reason =
        zm::isSyntheticResponse(e)
            ? e.reason()
            : zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), "POP", e.reason());
    zb::raise(ZMessagingException, &e, "%@", reason);
    throw e; // not reached: raise throws
}

// A vanished store is thrown inside the try, so that it takes the same path through raiseFailure
// as a failed command. The auto return type is deduced from the body, hence this template has to
// stand above its callers.
template <typename Command> auto ZPOP3Folder::runFolderCommand(Command &&command)
{
    const auto s = pop3Store();
    try {
        if (!s)
            throw ZException(ZProtocolConnectionException,
                             QStringLiteral("Communication Error: the store is gone"));
        return command(*s);
    } catch (const ZException &e) {
        raiseFailure(e, false);
    }
}

// The mode, the open flag and the notification come last, so a server failure at any step before
// leaves the folder closed with empty caches, and no observer has heard of an opening.
void ZPOP3Folder::openWithMode(qint64 mode)
{
    if (_isOpened) raiseInconsistency("This operation not allowed on an open folder");
    if (!(_type & Inbox)) raiseInconsistency("Cannot open folder");
    cleanUp();
    const auto s = pop3Store();
    try {
        if (!s)
            throw ZException(ZProtocolConnectionException,
                             QStringLiteral("Communication Error: the store is gone"));
        _mailboxInfo = s->stat();
        // A missing or negative STAT count falls back to the length of LIST. A LIST refused here
        // counts as an empty maildrop; other failures end the open.
        qint64 count = _mailboxInfo ? _mailboxInfo->numberOfMessages() : -1;
        std::optional<ZPOP3ListInfoList> list;
        if (count < 0) {
            try {
                list = s->list();
                count = list->size();
            } catch (const ZException &e) {
                if (!zb::isName(e, ZProtocolCommandFailedException)) throw;
                count = 0;
            }
        }
        _messages = ZPOP3MessageList{nullptr};
        // The count only sizes the reservation and is capped: a claimed 5000000 messages reserves
        // 1048577 slots, and the array can still grow past that.
        _messages->reserve(qsizetype(std::min<qint64>(count, 1 << 20)) + 1);
        if (count > 0) {
            if (!list) list = s->list();
            _listInfos = *list;
            buildMessages(count, &*list);
        }
    } catch (const ZException &e) {
        cleanUp();
        raiseFailure(e, true);
    }
    setMode(mode);
    _isOpened = true;
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

// Messages are stored in LIST order and null entries are skipped, so index and number may part: a
// LIST of 1, null, 3 puts message 3 at index 2. Lookups therefore compare the number and use the
// index only as a starting point.
void ZPOP3Folder::buildMessages(qint64, const ZPOP3ListInfoList *list)
{
    const auto self = std::static_pointer_cast<ZPOP3Folder>(sharedSelf());
    for (qsizetype i = 0; i < list->size(); ++i) {
        const auto &entry = list->at(i);
        if (!entry) continue;
        const qint64 number = entry->messageNumber();
        qint64 size = entry->size();
        if (number < 1)
            ZLog("%@: negative message number %ld found", "-[ZPOP3Folder openWithMode:]", number);
        if (size < 0) {
            ZLog("%@: negative message size %ld found", "-[ZPOP3Folder openWithMode:]", size);
            size = std::numeric_limits<qint64>::max();
        }
        _messages->append(
            std::make_shared<ZPOP3Message>(self, number, size, UIDForMessageNumber(number, i + 1)));
    }
}

// The first message sends UIDL and the answer serves the later ones. A refusal is remembered in
// _UIDLRefused, so that it is not repeated for each message; the messages then get a null UID and
// the folder still opens. A number missing from the answer gives a null UID too.
QString ZPOP3Folder::UIDForMessageNumber(qint64 number, qsizetype)
{
    if (_UIDLRefused) return QString();
    if (!_UIDInfos) {
        try {
            _UIDInfos = pop3Store()->uidl();
        } catch (const ZException &e) {
            if (!zb::isName(e, ZProtocolCommandFailedException)) throw;
            ZLog("%@: %@", "-[ZPOP3Folder openWithMode:]", e);
            _UIDLRefused = true;
            return QString();
        }
    }
    const ZPOP3UIDInfoList &infos = *_UIDInfos;
    if (infos.isEmpty()) return QString();
    // Usually entry n has number n: look there first, then down, then up.
    const qsizetype start = std::clamp<qint64>(number, 1, infos.size()) - 1;
    // With number 5 and 3 entries, start is 2: indexes 2, 1 and 0 are tried and the upward loop
    // has nothing left.
    for (qsizetype i = start; i >= 0; --i)
        if (infos[i] && infos[i]->messageNumber() == number) return infos[i]->UID();
    for (qsizetype i = start + 1; i < infos.size(); ++i)
        if (infos[i] && infos[i]->messageNumber() == number) return infos[i]->UID();
    return QString();
}

// The exception of a failed expunge is held back until the folder is closed and the notification
// switch is on again, and only then thrown. Removals made while closing are not announced;
// observers get the close notification alone.
void ZPOP3Folder::close(bool expungeFirst)
{
    if (!_isOpened) return;
    std::optional<ZException> kept;
    if (expungeFirst && mode() == 1) {
        _doExpungeNotification = false;
        try {
            expunge();
        } catch (const ZException &e) {
            kept = e;
        }
        _doExpungeNotification = true;
    }
    // A failed expunge has closed the folder already.
    if (_isOpened) {
        cleanUp();
        notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    }
    if (kept) throw *kept;
}

qint64 ZPOP3Folder::messageCount()
{
    return _isOpened && _messages ? _messages->size() - 1 : -1;
}

std::shared_ptr<ZPOP3MailboxInfo> ZPOP3Folder::mailboxInfo()
{
    checkOpened();
    if (!_mailboxInfo) _mailboxInfo = runFolderCommand([](ZPOP3Store &s) { return s.stat(); });
    return _mailboxInfo;
}

ZPOP3ListInfoList ZPOP3Folder::listInfos()
{
    checkOpened();
    if (messageCount() < 1) return {};
    if (!_listInfos) _listInfos = runFolderCommand([](ZPOP3Store &s) { return s.list(); });
    return *_listInfos;
}

ZPOP3UIDInfoList ZPOP3Folder::UIDInfos()
{
    checkOpened();
    if (messageCount() < 1) return {};
    if (!_UIDInfos) _UIDInfos = runFolderCommand([](ZPOP3Store &s) { return s.uidl(); });
    return *_UIDInfos;
}

ZMessageList ZPOP3Folder::messages()
{
    checkOpened();
    ZMessageList list;
    for (qsizetype i = 1; i < _messages->size(); ++i)
        list.append(_messages->at(i));
    return list;
}

// Gives the array index of the first match, or -1. Numbers stay fixed while expunges shift entries
// down, hence down before up: with message 2 gone the array is null, 1, 3, 4, 5, and a search for
// 4 starts at index 4, sees 5 there and finds 4 at index 3.
template <typename Match> qsizetype ZPOP3Folder::searchFrom(qint64 number, Match &&match) const
{
    if (!_messages || _messages->size() < 2) return -1;
    const qsizetype last = _messages->size() - 1;
    const qsizetype start = qsizetype(std::clamp<qint64>(number, 1, last));
    for (qsizetype i = start; i >= 1; --i)
        if (match(*_messages->at(i))) return i;
    for (qsizetype i = start + 1; i <= last; ++i)
        if (match(*_messages->at(i))) return i;
    return -1;
}

std::shared_ptr<ZMessage> ZPOP3Folder::messageWithMessageNumber(qint64 number)
{
    checkOpened();
    const qsizetype index =
        searchFrom(number, [number](const ZPOP3Message &m) { return m.messageNumber() == number; });
    return index < 0 ? nullptr : _messages->at(index);
}

std::shared_ptr<ZPOP3Message> ZPOP3Folder::messageWithUID(const QString &UID, qint64 number)
{
    checkOpened();
    // A message without a UID carries a null one, and two null strings compare equal, so a null
    // UID would otherwise find the first such message.
    if (UID.isNull()) return nullptr;
    const qsizetype index =
        searchFrom(number, [&UID](const ZPOP3Message &m) { return m.UID() == UID; });
    return index < 0 ? nullptr : _messages->at(index);
}

QByteArray ZPOP3Folder::headerDataWithMessageNumber(qint64 number)
{
    checkOpened();
    const auto s = pop3Store();
    try {
        if (!s)
            throw ZException(ZProtocolConnectionException,
                             QStringLiteral("Communication Error: the store is gone"));
        return s->topWithMessageNumber(number, 0);
    } catch (const ZException &e) {
        // A refused TOP leaves the folder open: the caller may use RETR.
        if (zb::isName(e, ZProtocolCommandFailedException)) throw;
        raiseFailure(e, false);
    }
}

QByteArray ZPOP3Folder::messageDataWithMessageNumber(qint64 number)
{
    checkOpened();
    const auto s = pop3Store();
    try {
        if (!s)
            throw ZException(ZProtocolConnectionException,
                             QStringLiteral("Communication Error: the store is gone"));
        return s->retrWithMessageNumber(number);
    } catch (const ZException &e) {
        // A refused RETR is about that message alone (another session
        // deleted it since the listing, say): the folder stays open for
        // the others.
        if (zb::isName(e, ZProtocolCommandFailedException))
            zb::raise(ZMessageRemovedException, &e, "%@",
                      zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), "POP", e.reason()));
        raiseFailure(e, false);
    }
}

// Shortens the array, so a caller walking it must stay at the same index. A message already
// expunged is only taken out, without a second DELE. A failed DELE resets the array, so callers
// have to let the exception through and not go on with their loop.
void ZPOP3Folder::deleteMessageAt(qsizetype index, ZMessageList &removed)
{
    // A copy, not a reference: it stays valid when the array entry is removed.
    const auto message = _messages->at(index);
    if (!message->isExpunged()) {
        try {
            pop3Store()->deleWithMessageNumber(message->messageNumber());
        } catch (const ZException &) {
            // Messages deleted before stay deleted on the server until RSET.
            cleanUp();
            notifyConnectionObserversOfName(ZFolderDidCloseNotification);
            throw;
        }
        message->setExpunged(true);
    }
    removed.append(message);
    _messages->removeAt(index);
}

void ZPOP3Folder::notifyRemoved(const ZMessageList &removed)
{
    if (!removed.isEmpty() && _doExpungeNotification)
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, removed);
}

ZMessageList ZPOP3Folder::expunge()
{
    checkExpungeAllowed();
    ZMessageList removed;
    // The index moves on only past kept messages: after a deletion at 2, the former entry 3 sits
    // at 2 and must be looked at next.
    for (qsizetype i = 1; i < _messages->size();) {
        const auto &message = _messages->at(i);
        if (message->isExpunged() || message->containsSystemFlags(ZFlags::Deleted))
            deleteMessageAt(i, removed);
        else
            ++i;
    }
    notifyRemoved(removed);
    return removed;
}

// Expunges those of the given messages that are flagged Deleted, in ascending number order. A null
// entry sorts as 0 and is skipped, and a duplicate is skipped because its first pass marked it
// expunged.
ZMessageList ZPOP3Folder::expungeMessages(const ZMessageList &messages)
{
    checkExpungeAllowed();
    if (messages == this->messages()) return expunge();
    ZMessageList sorted = messages;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return (a ? a->messageNumber() : 0) < (b ? b->messageNumber() : 0);
    });
    ZMessageList removed;
    for (const auto &message : sorted) {
        if (!message || message->isExpunged() || !message->containsSystemFlags(ZFlags::Deleted))
            continue;
        // The number only says where to start; the match is by object identity, so a message of
        // another folder with the same number deletes nothing here.
        const qsizetype index = searchFrom(
            message->messageNumber(), [&](const ZPOP3Message &m) { return &m == message.get(); });
        if (index >= 0) deleteMessageAt(index, removed);
    }
    notifyRemoved(removed);
    return removed;
}
