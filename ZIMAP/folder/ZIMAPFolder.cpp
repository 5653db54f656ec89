/*
 * Answers questions about an IMAP mailbox that need no message access: whether it exists, its
 * type, delimiter, children, subscription and counts, and creates, deletes and renames it. Each
 * request goes through protocol(), which fetches the store's engine anew and raises without a
 * connection. What the server says is kept in _fullName, _separator, _type and _exists, so later
 * calls can skip a LIST; exists() refreshes all four and checkExists() asks only while _exists is
 * false. Counts come from the selection while the folder is open, otherwise from status() and its
 * timed cache. The root folder overrides the lookups that would need a name of its own.
 */
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/mailbox/ZIMAPMailboxInfo.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPFolder, ZFolder, 0) {}
Z_DEFINE_CLASS(ZIMAPDefaultFolder, ZIMAPFolder, 0) {}

namespace {
// Both abilities are assumed unless an attribute denies them: no attributes gives HoldsMessages
// and HoldsFolders together, Noselect alone leaves HoldsFolders, and both attributes give 0.
quint64 typeOfListInfo(const ZIMAPListInfo &info)
{
    quint64 type = 0;
    if (!(info.nameAttributes() & ZIMAPListInfo::Noselect))
        type |= ZFolder::HoldsMessages;
    if (!(info.nameAttributes() & ZIMAPListInfo::Noinferiors))
        type |= ZFolder::HoldsFolders;
    return type;
}

// Separates a command the server turned down from every other failure. Callers turn the first into
// a false or empty answer, or look closer at the mailbox, and let the rest, such as a lost
// connection, pass on.
bool isRefusal(const ZException &e)
{
    return zb::isName(e, ZProtocolCommandFailedException);
}
} // namespace

std::shared_ptr<ZIMAPListInfo> zimap::findListInfo(const QList<std::shared_ptr<ZIMAPListInfo>> &infos,
                                                   const QString &name)
{
    if (name.isNull())
        return nullptr;
    // The case rule is the outer loop, so the whole list is tried exactly before case is ignored:
    // for "INBOX", the replies "Inbox", "INBOX" yield the second one, not the first.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const auto &info : infos)
            if (!info->name().isNull() && info->name().compare(name, cs) == 0)
                return info;
    return nullptr;
}

// A null name becomes "", so _fullName is never null and name() can use a null _name to mean "not
// worked out yet".
ZIMAPFolder::ZIMAPFolder(const std::shared_ptr<ZIMAPStore> &store, const QString &fullName,
                         quint8 separator, Kind kind)
    : ZFolder(store), _fullName(fullName.isNull() ? QStringLiteral("") : fullName),
      _separator(separator), _isNamespace(kind == Namespace)
{}

ZIMAPFolder::ZIMAPFolder(const std::shared_ptr<ZIMAPStore> &store, const ZIMAPListInfo &info)
    : ZIMAPFolder(store, info.name(), quint8(info.delimiter()))
{
    setTypeFromListInfo(info);
    _exists = true;
}

ZIMAPFolder::~ZIMAPFolder()
{
    // The protocol is handed this object as a raw pointer, so it must drop it before the memory
    // goes. The store is held weakly and may already be gone, as may its engine; then there is
    // nothing to unregister from.
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    if (std::shared_ptr<ZIMAPProtocol> p = owner ? owner->imapProtocol() : nullptr)
        p->removeHandler(this);
}

std::shared_ptr<ZIMAPStore> ZIMAPFolder::imapStore() const
{
    return std::static_pointer_cast<ZIMAPStore>(store());
}

std::shared_ptr<ZIMAPProtocol> ZIMAPFolder::protocol() const
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    std::shared_ptr<ZIMAPProtocol> p = owner ? owner->imapProtocol() : nullptr;
    if (!p)
        ZException::raise(ZProtocolConnectionException, "Connection down");
    return p;
}

void ZIMAPFolder::setTypeFromListInfo(const ZIMAPListInfo &info)
{
    _type = typeOfListInfo(info);
}

QString ZIMAPFolder::name() const
{
    // Worked out once and kept until exists() clears it. With delimiter "/", "a/b" has its last
    // delimiter at 1 and gives "b". Only the delimiter known now is used, so asking for a name
    // sends no command.
    if (_name.isNull()) {
        const QString delimiter = knownSeparator();
        const qsizetype last = delimiter.isNull() ? -1 : _fullName.lastIndexOf(delimiter);
        _name = last < 0 ? _fullName : _fullName.mid(last + 1);
    }
    return _name;
}

QString ZIMAPFolder::knownSeparator() const
{
    if (_separator == noSeparator || _separator == unknownSeparator)
        return QString();
    return QString(QLatin1Char(char(_separator)));
}

// Tries the cheapest source first and stores the result in the mutable _separator, so the server
// is asked at most once per object unless the stored value is itself unknownSeparator. Can raise
// when it has to ask and the connection is down.
QString ZIMAPFolder::separator() const
{
    if (_separator != unknownSeparator)
        return knownSeparator();
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    std::shared_ptr<ZIMAPNamespaces> namespaces = owner ? owner->namespaces() : nullptr;
    if (ZIMAPNamespace::Ref ns = namespaces ? namespaces->namespaceForName(_fullName) : nullptr) {
        _separator = quint8(ns->delimiter());
        return knownSeparator();
    }
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    // A rev1 server names the delimiter of a hierarchy for an empty pattern.
    const auto infos = p->isRev1() ? p->list(_fullName, QStringLiteral("")) : p->list(QString(), _fullName);
    _separator = infos.isEmpty() ? quint8('/') : quint8(infos.first()->delimiter());
    return knownSeparator();
}

// On a match the folder takes over the reply's type, delimiter and spelling. Without one, only
// _exists changes; the old type and name stay.
bool ZIMAPFolder::exists()
{
    const auto infos = protocol()->list(QString(), _fullName);
    const std::shared_ptr<ZIMAPListInfo> info = zimap::findListInfo(infos, _fullName);
    _exists = info != nullptr;
    if (!info)
        return false;
    setTypeFromListInfo(*info);
    _separator = quint8(info->delimiter());
    QString name = info->name();
    // A reply such as "Work/" is stored as "Work", since children and parents are found by adding
    // or cutting at a delimiter. A name that is just the delimiter is kept, as chopping it would
    // leave the root's empty name.
    if (info->delimiter() != 0 && name.size() > 1 && name.endsWith(QLatin1Char(info->delimiter())))
        name.chop(1);
    _fullName = name;
    _name = QString();
    return true;
}

void ZIMAPFolder::checkExists()
{
    // A yes is remembered: LIST is sent only while _exists is false, which deleteFolder() and
    // renameTo() make it again.
    if (!_exists && !exists())
        zm::raiseFolderNotFoundException(*this);
}

quint64 ZIMAPFolder::type()
{
    checkExists();
    return _type;
}

std::shared_ptr<ZFolder> ZIMAPFolder::parentFolder()
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    if (!owner)
        return nullptr;
    // Must come before _separator is passed on below, because this call is what fills it in. With
    // "/", "a/b/c" is cut at 3 and gives "a/b"; a name without a delimiter has the root as parent.
    const QString delimiter = separator();
    const qsizetype last = delimiter.isNull() ? -1 : _fullName.lastIndexOf(delimiter);
    if (last < 0)
        return owner->defaultFolder();
    return owner->folderForName(_fullName.left(last), _separator);
}

std::shared_ptr<ZFolder> ZIMAPFolder::folderForName(const QString &name)
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    const QString delimiter = separator();
    if (!owner || name.isNull() || delimiter.isNull())
        return nullptr;
    return owner->folderForName(_fullName + delimiter + name, _separator);
}

ZFolderList ZIMAPFolder::listFolders(bool subscribed, const QString &pattern)
{
    // A folder known to take no children is answered without a command. While _exists is false the
    // type is not yet reliable, so the server is asked.
    if (_exists && !(_type & HoldsFolders))
        return {};
    const QString delimiter = separator();
    if (delimiter.isNull())
        return {};
    const QString prefix = _fullName + delimiter;
    QList<std::shared_ptr<ZIMAPListInfo>> infos;
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    try {
        infos = subscribed ? p->lsub(QString(), prefix + pattern) : p->list(QString(), prefix + pattern);
    } catch (const ZException &e) {
        if (!isRefusal(e))
            throw;
        // A refusal may mean the mailbox is missing: this raises if a LIST does not find it. For a
        // folder that exists, the refusal counts as no children.
        checkExists();
        return {};
    }
    ZFolderList folders;
    auto owner = imapStore();
    for (const auto &info : infos) {
        // The folder itself, and anything a wildcard in our own name let in.
        if (info->name() == prefix || !info->name().startsWith(prefix))
            continue;
        folders << std::make_shared<ZIMAPFolder>(owner, *info);
    }
    return folders;
}

ZFolderList ZIMAPFolder::foldersWithPattern(const QString &pattern)
{
    return listFolders(false, pattern);
}

ZFolderList ZIMAPFolder::subscribedFoldersWithPattern(const QString &pattern)
{
    return listFolders(true, pattern);
}

bool ZIMAPFolder::isSubscribed()
{
    const auto info = zimap::findListInfo(protocol()->lsub(QString(), _fullName), _fullName);
    // LSUB can name a mailbox with Noselect merely because something below it is subscribed, so
    // such a reply is not a subscription of this one.
    return info && !(info->nameAttributes() & ZIMAPListInfo::Noselect);
}

void ZIMAPFolder::setSubscribed(bool subscribed)
{
    if (subscribed)
        protocol()->subscribe(_fullName);
    else
        protocol()->unsubscribe(_fullName);
}

// Only the name sent gets the trailing delimiter; _fullName keeps its form. The fields and the
// notification come last, so a refused or undone create leaves the object as it was.
bool ZIMAPFolder::createWithType(quint64 type, QString *errorDescription)
{
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    QString name = _fullName;
    if (!(type & HoldsMessages)) {
        // A trailing delimiter tells the server the mailbox holds only mailboxes.
        const QString delimiter = separator();
        if (!delimiter.isNull() && !name.endsWith(delimiter))
            name += delimiter;
    }
    try {
        p->create(name);
        // CREATE cannot ask for both abilities, so the result is checked with LIST. A mailbox that
        // came out as Noinferiors is deleted again and reported as unsupported; no matching reply
        // counts as success.
        if ((type & HoldsMessages) && (type & HoldsFolders)) {
            const auto info = zimap::findListInfo(p->list(QString(), _fullName), _fullName);
            if (info && (info->nameAttributes() & ZIMAPListInfo::Noinferiors)) {
                if (errorDescription)
                    *errorDescription = QStringLiteral("Unsupported type");
                try {
                    p->deleteMailbox(_fullName);
                } catch (const ZException &) {
                    // The answer is already no; a mailbox left over is the lesser harm.
                }
                return false;
            }
        }
    } catch (const ZException &e) {
        if (!isRefusal(e))
            throw;
        if (errorDescription)
            *errorDescription = e.reason();
        return false;
    }
    _type = type;
    _exists = true;
    if (errorDescription)
        *errorDescription = QString();
    notifyFolderObserversOfName(ZFolderDidCreateNotification);
    return true;
}

bool ZIMAPFolder::deleteFolder(bool recursive, QString *errorDescription)
{
    checkClosed();
    // Children go first, each clearing its own subtree the same way, before the DELETE of this
    // mailbox.
    if (recursive)
        for (const auto &child : folders())
            try {
                child->deleteFolder(true);
            } catch (const ZException &) {
                // A child that stays makes the DELETE below fail and say so.
            }
    try {
        protocol()->deleteMailbox(_fullName);
    } catch (const ZException &e) {
        if (!isRefusal(e))
            throw;
        if (errorDescription)
            *errorDescription = e.reason();
        return false;
    }
    _exists = false;
    if (errorDescription)
        *errorDescription = QString();
    notifyFolderObserversOfName(ZFolderDidDeleteNotification);
    return true;
}

bool ZIMAPFolder::renameTo(const std::shared_ptr<ZFolder> &folder, QString *errorDescription)
{
    if (!folder)
        ZException::raise(NSInvalidArgumentException, "Cannot rename to nil folder");
    if (folder->store() != store())
        ZException::raise(NSInvalidArgumentException, "Cannot rename across stores");
    checkClosed();
    try {
        protocol()->rename(_fullName, folder->fullName());
    } catch (const ZException &e) {
        if (!isRefusal(e))
            throw;
        // Raises instead of answering false when the source itself turns out to be missing. A
        // folder already known to exist is not asked about again.
        checkExists();
        if (errorDescription)
            *errorDescription = e.reason();
        return false;
    }
    // This object keeps the old name, which no longer stands for a mailbox; the new one is reached
    // through the folder passed in.
    _exists = false;
    if (errorDescription)
        *errorDescription = QString();
    notifyFolderObserversOfName(ZFolderDidRenameNotification, folder);
    return true;
}

std::shared_ptr<ZIMAPStatus> ZIMAPFolder::status()
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    const double timeout = owner ? owner->statusCacheTimeout() : 0;
    // Taken before the command, so a reply's age includes the time spent waiting for it. With a
    // time-out of 60, a reply stamped 100 is reused at 159 and asked for again at 160; a time-out
    // of 0 turns the cache off.
    const double now = ZDate::now().timeIntervalSinceReferenceDate();
    if (_cachedStatus && timeout > 0 && now - _cachedStatusTime < timeout)
        return _cachedStatus;
    // Dropped before asking, so a failure below cannot leave an outdated reply behind.
    _cachedStatus.reset();
    _cachedStatusTime = 0;
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    if (!p->isRev1() && !p->hasCapability(QStringLiteral("IMAP4SUNVERSION")))
        return nullptr;
    std::shared_ptr<ZIMAPStatus> reply;
    try {
        reply = p->status(_fullName);
    } catch (const ZException &e) {
        const bool bad = zb::isName(e, ZProtocolBadCommandException);
        if (!isRefusal(e) && !bad)
            throw;
        // type() may itself send a LIST and raise for a missing mailbox; one that exists but holds
        // no messages is reported as not found too. Past this check a BAD is read as no STATUS
        // support, while a refusal goes on to the caller.
        if (!(type() & HoldsMessages))
            zm::raiseFolderNotFoundException(*this);
        if (bad)
            return nullptr;
        throw;
    }
    if (timeout > 0) {
        _cachedStatus = reply;
        _cachedStatusTime = now;
    }
    return reply;
}

qint64 ZIMAPFolder::messageCount()
{
    // The table keeps expunged messages until the next expunge: counted, so
    // every number up to the count names a message.
    if (isOpened())
        return _table->count();
    return closedCount(&ZIMAPStatus::MESSAGES, &ZIMAPMailboxInfo::EXISTS);
}

qint64 ZIMAPFolder::newMessageCount()
{
    if (isOpened())
        return _recent;
    return closedCount(&ZIMAPStatus::RECENT, &ZIMAPMailboxInfo::RECENT);
}

qint64 ZIMAPFolder::unreadMessageCount()
{
    if (isOpened())
        return protocol()->search(QString(), QStringLiteral("UNSEEN"), ZIMAPNumbering::Sequence).size();
    // There is no fallback to EXAMINE as in closedCount(): the UNSEEN it reports is the number of
    // the first unseen message, not a count.
    const std::shared_ptr<ZIMAPStatus> s = status();
    return s ? s->UNSEEN() : -1;
}

// The two member pointers name the same figure in each reply, such as MESSAGES and EXISTS, so one
// routine serves both counts. -1 stands for unknown.
qint64 ZIMAPFolder::closedCount(qint64 (ZIMAPStatus::*statusValue)() const,
                                qint64 (ZIMAPMailboxInfo::*examineValue)() const)
{
    const std::shared_ptr<ZIMAPStatus> s = status();
    const qint64 count = s ? (s.get()->*statusValue)() : -1;
    std::shared_ptr<ZIMAPProtocol> p = protocol();
    // Without STATUS, EXAMINE tells, but only while it disturbs no selection.
    if (count >= 0 || !p->selectedMailbox().isNull())
        return count;
    const std::shared_ptr<ZIMAPMailboxInfo> info = p->examine(_fullName);
    // Gives up the selection EXAMINE made, so the connection is again without a selected mailbox,
    // as it was found.
    p->close();
    return (info.get()->*examineValue)();
}

bool ZIMAPFolder::hasNewMessages()
{
    if (isOpened())
        return _recent > 0;
    // The attributes of a LIST reply are tried first, since Marked or Unmarked settles the
    // question without a STATUS. With neither, RECENT decides, and an unknown value of -1 counts
    // as no new messages.
    const auto info = zimap::findListInfo(protocol()->list(QString(), _fullName), _fullName);
    if (info && (info->nameAttributes() & ZIMAPListInfo::Noselect))
        zm::raiseFolderNotFoundException(*this);
    if (info && (info->nameAttributes() & ZIMAPListInfo::Marked))
        return true;
    if (info && (info->nameAttributes() & ZIMAPListInfo::Unmarked))
        return false;
    const std::shared_ptr<ZIMAPStatus> s = status();
    return s && s->RECENT() > 0;
}

qint64 ZIMAPFolder::UIDNext()
{
    // Reads the flag rather than calling isOpened(), so no keep-alive is sent and the value is the
    // one last kept for the selection.
    if (_isOpened)
        return _UIDNext;
    const std::shared_ptr<ZIMAPStatus> s = status();
    return s ? s->UIDNEXT() : -1;
}

qint64 ZIMAPFolder::UIDValidity()
{
    if (_isOpened)
        return _UIDValidity;
    const std::shared_ptr<ZIMAPStatus> s = status();
    return s ? s->UIDVALIDITY() : -1;
}

bool ZIMAPFolder::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *folder = dynamic_cast<const ZIMAPFolder *>(&other);
    // Once the store is gone, a folder equals only itself. Names are compared with case, unlike
    // the lookup in findListInfo().
    return folder && folder->store() && folder->store() == store() && folder->_fullName == _fullName;
}

size_t ZIMAPFolder::hash() const
{
    const std::shared_ptr<ZStore> owner = store();
    // Built from the same store and name that isEqual() compares; a change to one must be made in
    // the other.
    return (owner ? owner->hash() : 0) + qHash(_fullName);
}

ZIMAPDefaultFolder::ZIMAPDefaultFolder(const std::shared_ptr<ZIMAPStore> &store)
    : ZIMAPFolder(store, QStringLiteral(""), unknownSeparator)
{
    // Preset because the root has no LIST reply to learn from: checkExists() then passes without a
    // command, and no attribute can rule out children.
    _type = HoldsFolders;
    _exists = true;
}

std::shared_ptr<ZFolder> ZIMAPDefaultFolder::folderForName(const QString &name)
{
    std::shared_ptr<ZIMAPStore> owner = imapStore();
    if (!owner || name.isNull())
        return nullptr;
    // Top-level names may lie in namespaces with different delimiters, so the new folder is left
    // to learn its own.
    return owner->folderForName(name, unknownSeparator);
}

ZFolderList ZIMAPDefaultFolder::foldersWithPattern(const QString &pattern)
{
    ZFolderList folders;
    auto owner = imapStore();
    // The pattern goes out as given, with no prefix and no filtering of the replies. Unlike
    // listFolders(), a refusal is not caught here and reaches the caller.
    for (const auto &info : protocol()->list(QString(), pattern))
        folders << std::make_shared<ZIMAPFolder>(owner, *info);
    return folders;
}

ZFolderList ZIMAPDefaultFolder::subscribedFoldersWithPattern(const QString &pattern)
{
    ZFolderList folders;
    auto owner = imapStore();
    for (const auto &info : protocol()->lsub(QString(), pattern))
        folders << std::make_shared<ZIMAPFolder>(owner, *info);
    return folders;
}
