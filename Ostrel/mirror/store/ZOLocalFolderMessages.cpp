// The messages of a mirror folder: counts, the numbered list, flags and
// charsets, expunge, append and copy with temporary UIDs, UID look-ups and
// the cache's reports turned into folder notifications.
#include "Ostrel/mirror/store/ZOLocalFolder.h"

#include <QScopeGuard>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"

// --- Counts and the list

qint64 ZOLocalFolder::messageCount() { return (type() & HoldsMessages) && _cache ? _cache->messages() : -1; }

// The -1 of a folder without messages also makes hasNewMessages false, since that tests for more
// than 0.
qint64 ZOLocalFolder::newMessageCount() { return (type() & HoldsMessages) && _cache ? _cache->recent() : -1; }

qint64 ZOLocalFolder::unreadMessageCount() { return (type() & HoldsMessages) && _cache ? _cache->unseen() : -1; }

qint64 ZOLocalFolder::draftMessageCount() { return (type() & HoldsMessages) && _cache ? _cache->draft() : -1; }

ZMessageList ZOLocalFolder::messages()
{
    // Both checks run before the lock is taken: _lock is not recursive, so a check that locks it
    // itself would hang if called under the guard.
    checkExists();
    checkOpened();
    std::lock_guard<std::mutex> guard(_lock);
    // The caller gets a list of its own and can walk it without the lock while cache reports
    // change _messages.
    ZMessageList list;
    list.reserve(_messages.size());
    for (const auto &message : _messages)
        list.append(message);
    return list;
}

std::shared_ptr<ZMessage> ZOLocalFolder::messageWithMessageNumber(qint64 number)
{
    checkExists();
    checkOpened();
    std::lock_guard<std::mutex> guard(_lock);
    // Numbers start at 1 and the list at 0. With three messages, number 4 raises with index 3 and
    // bounds [0 .. 2].
    if (number < 1 || number > _messages.size())
        throw ZException(NSRangeException, zFormat("*** -[NSArray objectAtIndex:]: index %lld beyond bounds [0 .. %lld]",
                                                   number - 1, qint64(_messages.size()) - 1));
    return _messages.at(number - 1);
}

// --- Flags and charsets: the cache reports the change to every folder
// object of the directory, this one included.

ZOCacheElements ZOLocalFolder::elementsOf(const ZMessageList &messages, bool skipExpunged) const
{
    ZOCacheElements elements;
    elements.reserve(messages.size());
    for (const auto &message : messages) {
        const auto *mirror = dynamic_cast<const ZOLocalMessage *>(message.get());
        // Null messages, messages of other kinds and those without an element are passed over
        // silently, so the result may be shorter than the input or empty.
        if (!mirror || !mirror->cacheElement() || (skipExpunged && mirror->isExpunged()))
            continue;
        elements.append(mirror->cacheElement());
    }
    return elements;
}

void ZOLocalFolder::setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    // Unlike addFlags and removeFlags, this lets an empty flag set through: setting no flags is a
    // change, while adding or removing none is not.
    const ZOCacheElements elements = elementsOf(messages, true);
    if (_cache && !elements.isEmpty())
        _cache->setFlags(flags, elements);
}

void ZOLocalFolder::addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (!flags || flags->isEmpty())
        return;
    // Expunged messages are skipped, and if nothing is left the cache is not called and no report
    // follows.
    const ZOCacheElements elements = elementsOf(messages, true);
    if (_cache && !elements.isEmpty())
        _cache->addFlags(flags, elements);
}

void ZOLocalFolder::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (!flags || flags->isEmpty())
        return;
    const ZOCacheElements elements = elementsOf(messages, true);
    if (_cache && !elements.isEmpty())
        _cache->removeFlags(flags, elements);
}

void ZOLocalFolder::setCorrectedCharset(const QString &charset, const ZMessageList &messages)
{
    // The charset goes to the cache unchecked, a null string included.
    const ZOCacheElements elements = elementsOf(messages, true);
    if (_cache && !elements.isEmpty())
        _cache->setCorrectedCharset(charset, elements);
}

// --- Expunge

ZMessageList ZOLocalFolder::collectExpunged()
{
    // Drops the marked messages from the list and closes the gaps in the numbering. The marks may
    // come from this folder's expunge or from an earlier report caused by another folder object.
    ZMessageList removed;
    {
        // The guard's block ends before the notification, since an observer may call back into
        // messages(), which takes the same lock.
        std::lock_guard<std::mutex> guard(_lock);
        QList<std::shared_ptr<ZOLocalMessage>> kept;
        kept.reserve(_messages.size());
        qint64 number = 0;
        for (const auto &message : _messages) {
            if (message->isExpunged()) {
                // The table holds raw pointers and the list owns the objects, so both entries must
                // go together or a later look-up could reach a destroyed message.
                _messageTable.remove(message->cacheElement().get());
                removed.append(message);
            } else {
                // Restores number = position + 1: if message 2 of four is expunged, 3 becomes 2
                // and 4 becomes 3. Removed messages keep their old number for the observers.
                message->setMessageNumber(++number);
                kept.append(message);
            }
        }
        _messages = std::move(kept);
    }
    if (!removed.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, removed);
    return removed;
}

// While the flag is set, the cache's report marks this open folder's messages without posting;
// collectExpunged then removes them, renumbers the rest and posts once.
ZMessageList ZOLocalFolder::runExpunge(const std::function<void()> &expungeInCache)
{
    if (mode() == ReadOnly)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Cannot expunge read-only folder"));
    if (_cache) {
        _beingExpunged.store(true);
        // The guard also clears the flag when the cache throws; left set, it would silence
        // removals made later through other folder objects.
        const auto expunged = qScopeGuard([this] { _beingExpunged.store(false); });
        expungeInCache();
    }
    return collectExpunged();
}

ZMessageList ZOLocalFolder::expunge()
{
    return runExpunge([this] { _cache->expunge(); });
}

ZMessageList ZOLocalFolder::expungeMessages(const ZMessageList &messages)
{
    // Tested here as well as in runExpunge, because an empty list returns before runExpunge and a
    // read-only folder must raise for it too.
    if (mode() == ReadOnly)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Cannot expunge read-only folder"));
    if (messages.isEmpty())
        return {};
    // Messages marked as expunged are kept here, unlike for flags, and are handed to the cache
    // again.
    const ZOCacheElements elements = elementsOf(messages, false);
    return runExpunge([&] {
        // With no usable element the cache is left alone, but runExpunge still collects messages
        // that were marked earlier.
        if (!elements.isEmpty())
            _cache->expungeElements(elements);
    });
}

// --- Append and copy

void ZOLocalFolder::appendMessages(const ZMessageList &messages, qint64 firstTemporaryUID)
{
    if (!(type() & HoldsMessages) || !_cache)
        throw ZException(NSInternalInconsistencyException, zFormat("Cannot append messages to folder '%@'", _fullName));
    const auto owner = store();
    // The list is not touched here; new messages enter it through messageCacheDidAddElements.
    // Without a store the session passed is null.
    _cache->appendMessages(messages, firstTemporaryUID, isCacheEnabled() ? ZOBodies::Cached : ZOBodies::NotCached,
                           owner ? owner->session() : nullptr);
}

void ZOLocalFolder::copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination,
                                 qint64 firstTemporaryUID)
{
    const auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(destination);
    // A null destination takes this way too. The base's copy has no parameter for temporary UIDs,
    // so firstTemporaryUID is dropped.
    if (!mirror) {
        ZFolder::copyMessages(messages, destination);
        return;
    }
    if (!mirror->exists())
        zm::raiseFolderNotFoundException(*mirror);
    // The append runs on the destination, so its type check and its isCacheEnabled setting apply,
    // not those of this folder.
    mirror->appendMessages(messages, firstTemporaryUID);
}

// --- UIDs

std::optional<ZMessageList> ZOLocalFolder::messagesOfElements(const std::optional<ZOCacheElements> &elements)
{
    // No value is passed on as such, so callers can tell it from an empty list, which means that
    // nothing matched.
    if (!elements)
        return std::nullopt;
    ZMessageList found;
    std::lock_guard<std::mutex> guard(_lock);
    // Elements without a message object in this folder, null ones included, are left out. The lock
    // is held until the raw pointer has become a shared one, as the list could otherwise drop the
    // message in between.
    for (const auto &element : *elements)
        if (ZOLocalMessage *message = _messageTable.value(element.get()))
            found.append(std::static_pointer_cast<ZMessage>(message->shared_from_this()));
    return found;
}

std::shared_ptr<ZMessage> ZOLocalFolder::messageWithUID(qint64 uid)
{
    checkOpened();
    // The cache answers before messagesOfElements takes _lock, which keeps to the rule of not
    // calling the cache under it. A null element finds no table entry, so the result is null.
    const auto found = messagesOfElements(ZOCacheElements{_cache->elementWithUid(uid)});
    return found && !found->isEmpty() ? found->first() : nullptr;
}

std::optional<ZMessageList> ZOLocalFolder::messagesWithUIDSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    checkOpened();
    // The set look-up can return fewer messages than the cache found elements, if some are not in
    // this folder's list.
    return messagesOfElements(_cache->elementsWithUidSet(set));
}

std::shared_ptr<ZMessage> ZOLocalFolder::messageWithTemporaryUID(qint64 temporaryUID)
{
    checkOpened();
    const auto found = messagesOfElements(ZOCacheElements{_cache->elementWithTemporaryUid(temporaryUID)});
    return found && !found->isEmpty() ? found->first() : nullptr;
}

std::optional<ZMessageList> ZOLocalFolder::messagesWithTemporaryUIDSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    checkOpened();
    return messagesOfElements(_cache->elementsWithTemporaryUidSet(set));
}

qint64 ZOLocalFolder::lastUID()
{
    // Just the cache is tested, not whether the folder is open, so a closed folder with a cache
    // answers as well.
    if (!_cache)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation not allowed on a closed folder"));
    return _cache->lastUid();
}

qint64 ZOLocalFolder::UIDForMessage(const std::shared_ptr<ZMessage> &message) const
{
    const auto *mirror = dynamic_cast<const ZOLocalMessage *>(message.get());
    return mirror && _cache ? _cache->uidForElement(mirror->cacheElement()) : -1;
}

qint64 ZOLocalFolder::temporaryUIDForMessage(const std::shared_ptr<ZMessage> &message) const
{
    const auto *mirror = dynamic_cast<const ZOLocalMessage *>(message.get());
    return mirror && _cache ? _cache->temporaryUidForElement(mirror->cacheElement()) : -1;
}

// --- The cache's reports

ZMessageList ZOLocalFolder::messagesFor(const ZOCacheElements &elements, bool markExpunged)
{
    // An open folder answers with the objects of its own list, so observers see the ones they
    // already hold. A closed one makes new objects for each report.
    ZMessageList found;
    const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
    std::lock_guard<std::mutex> guard(_lock);
    for (const auto &element : elements) {
        if (!element)
            continue;
        if (!_isOpened) {
            // A closed folder has no list: a message object for the report.
            auto message = std::make_shared<ZOLocalMessage>(self, 0, element);
            message->setExpunged(markExpunged);
            found.append(message);
        } else if (ZOLocalMessage *message = _messageTable.value(element.get())) {
            // The message is marked but stays in the list, so the other numbers hold until
            // collectExpunged runs.
            if (markExpunged)
                message->setExpunged(true);
            found.append(std::static_pointer_cast<ZMessage>(message->shared_from_this()));
        }
    }
    return found;
}

void ZOLocalFolder::messageCacheDidAddElements(ZOMessageCache &, const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    ZMessageList added;
    {
        const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
        std::lock_guard<std::mutex> guard(_lock);
        for (const auto &element : elements) {
            if (!element)
                continue;
            if (!_isOpened) {
                added.append(std::make_shared<ZOLocalMessage>(self, 0, element));
                continue;
            }
            // An element can be in the list already, for example when it was read at open before
            // its report came. A second object would count it twice and take over its table entry.
            if (_messageTable.contains(element.get()))
                continue;
            // The list grows within the loop, so a batch is numbered in order: with five messages
            // present, the next two get 6 and 7. messageWithMessageNumber relies on this.
            auto message = std::make_shared<ZOLocalMessage>(self, _messages.size() + 1, element);
            // The raw pointer stays valid because the list takes ownership of the same object
            // under the same lock.
            _messageTable.insert(element.get(), message.get());
            _messages.append(message);
            added.append(message);
        }
    }
    if (!added.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidAddMessagesNotification, added);
}

void ZOLocalFolder::messageCacheDidExpungeElements(ZOMessageCache &, const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    // Runs before the silent return below because collectExpunged finds its messages by this mark.
    // A closed folder has no list to collect from, so its own expunge is posted from here, hence
    // the isOpened test.
    const ZMessageList removed = messagesFor(elements, true);
    // This folder's own expunge posts the removal itself, once renumbered.
    if (removed.isEmpty() || (_beingExpunged.load() && isOpened()))
        return;
    notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, removed);
}

void ZOLocalFolder::messageCacheDidChangeFlags(ZOMessageCache &, const ZOCacheElements &elements)
{
    // Passing false leaves expunged marks in the list as they are. An open folder that knows none
    // of the elements posts nothing.
    const ZMessageList changed = messagesFor(elements, false);
    if (!changed.isEmpty())
        notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, changed);
}

void ZOLocalFolder::messageCacheDidChangeCharset(ZOMessageCache &, const ZOCacheElements &elements)
{
    const ZMessageList changed = messagesFor(elements, false);
    if (!changed.isEmpty())
        notifyMessageChangedObserversOfName(ZFolderDidChangeCharsetNotification, changed);
}
