// The messages of a local folder: counts, the numbered list, append,
// expunge, flags and charsets, the index's callbacks and the services the
// local messages use.
#include "ZLocal/store/ZLocalFolder.h"

#include "Platform/core/ZException.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"

// --- Counts and the list

qint64 ZLocalFolder::messageCount()
{
    // type() raises for a folder that does not exist, so -1 speaks of an existing folder without
    // messages.
    return (type() & HoldsMessages) ? _messageIndex->messageCount() : -1;
}

qint64 ZLocalFolder::newMessageCount()
{
    return (type() & HoldsMessages) ? _messageIndex->newMessageCount() : -1;
}

qint64 ZLocalFolder::unreadMessageCount()
{
    return (type() & HoldsMessages) ? _messageIndex->unreadMessageCount() : -1;
}

qint64 ZLocalFolder::draftMessageCount()
{
    return (type() & HoldsMessages) ? _messageIndex->draftMessageCount() : -1;
}

ZMessageList ZLocalFolder::messages()
{
    // Both checks come before the lock, because checkOpened takes _lock itself.
    checkExists();
    checkOpened();
    std::lock_guard<std::mutex> guard(_lock);
    // The caller gets its own list and can walk it without the lock, but the message objects are
    // shared: a later expunge still renumbers them.
    ZMessageList list;
    list.reserve(_messages.size());
    for (const auto &message : _messages)
        list.append(message);
    return list;
}

std::shared_ptr<ZMessage> ZLocalFolder::messageWithMessageNumber(qint64 number)
{
    checkExists();
    checkOpened();
    std::lock_guard<std::mutex> guard(_lock);
    // Numbers start at 1. With three messages, 1 to 3 are answered from positions 0 to 2, while 0
    // and 4 give null.
    if (number < 1 || number > _messages.size())
        return nullptr;
    return _messages.at(number - 1);
}

void ZLocalFolder::appendMessages(const ZMessageList &messages)
{
    // The folder need not be open. The list is not touched here; new messages enter it through
    // messageIndexDidAddElements.
    if (!(type() & HoldsMessages))
        throw ZException(NSInternalInconsistencyException,
                         zFormat("Cannot append messages to folder '%@'", _fullName));
    _messageIndex->appendMessages(messages);
}

// --- Expunge

ZMessageList ZLocalFolder::collectExpunged()
{
    // Second half of an expunge: the index's callback has already marked the messages, and here
    // the marked ones leave the list. If 2 and 3 of four messages are marked, 1 keeps its number
    // and 4 becomes 2.
    ZMessageList removed;
    {
        std::lock_guard<std::mutex> guard(_lock);
        QList<std::shared_ptr<ZLocalMessage>> kept;
        kept.reserve(_messages.size());
        qint64 number = 0;
        for (const auto &message : _messages) {
            if (message->isExpunged()) {
                // The map does not own its messages, so the entry goes in the same locked step as
                // the message.
                _messageMap.remove(message->internalID().get());
                removed.append(message);
            } else {
                message->setMessageNumber(++number);
                kept.append(message);
            }
        }
        _messages = std::move(kept);
    }
    // Posted after the lock is released, so observers can read the shortened list.
    if (!removed.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, removed);
    return removed;
}

ZMessageList ZLocalFolder::expunge()
{
    // Only ReadOnly is refused. For a closed folder the index is still expunged, but there is no
    // list to collect from: the callback posts the removal and the result is empty.
    if (mode() == ReadOnly)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Cannot expunge read-only folder"));
    // Tells messageIndexDidExpungeElements to leave the notification to collectExpunged; otherwise
    // the removal would be posted twice.
    _beingExpunged = true;
    try {
        _messageIndex->expunge();
    } catch (...) {
        // The mark must be cleared on failure as well, or an open folder would stay silent about
        // later expunges made through other objects of the same directory.
        _beingExpunged = false;
        throw;
    }
    _beingExpunged = false;
    return collectExpunged();
}

ZMessageList ZLocalFolder::expungeMessages(const ZMessageList &messages)
{
    if (mode() == ReadOnly)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Cannot expunge read-only folder"));
    if (messages.isEmpty())
        return ZMessageList();
    // Messages already marked as expunged are passed on too, unlike in the flag and charset calls.
    const ZIndexElements elements = elementsOf(messages, false);
    _beingExpunged = true;
    try {
        _messageIndex->expungeElements(elements);
    } catch (...) {
        _beingExpunged = false;
        throw;
    }
    _beingExpunged = false;
    return collectExpunged();
}

// --- Flags and charsets

ZIndexElements ZLocalFolder::elementsOf(const ZMessageList &messages, bool skipExpunged) const
{
    ZIndexElements elements;
    for (const auto &message : messages) {
        const auto *local = dynamic_cast<const ZLocalMessage *>(message.get());
        // Messages of another class, null entries and messages without an element are dropped
        // silently, so the result can be shorter than the input and its positions need not match.
        if (!local || !local->internalID() || (skipExpunged && local->isExpunged()))
            continue;
        elements.append(local->internalID());
    }
    return elements;
}

void ZLocalFolder::setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    // No notification is posted here or in the two methods below. It comes from
    // messageIndexDidChangeFlags, which also reaches the other folder objects sharing the index.
    if (_messageIndex)
        _messageIndex->setFlags(flags, elementsOf(messages, true));
}

void ZLocalFolder::addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (_messageIndex)
        _messageIndex->addFlags(flags, elementsOf(messages, true));
}

void ZLocalFolder::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages)
{
    if (_messageIndex)
        _messageIndex->removeFlags(flags, elementsOf(messages, true));
}

void ZLocalFolder::setCorrectedCharset(const QString &charset, const ZMessageList &messages)
{
    // The message objects first, so observers of the index's notice read
    // the new name (the objects' own copy, not through this folder again).
    for (const std::shared_ptr<ZMessage> &message : messages) {
        if (message && !message->isExpunged())
            message->ZMessage::setCorrectedCharset(charset);
    }
    if (_messageIndex)
        _messageIndex->setCorrectedCharset(charset, elementsOf(messages, true));
}

void ZLocalFolder::rebuildMessageIndex()
{
    if (!_messageIndex)
        zm::raiseFolderNotFoundException(*this);
    // The header declares this method noreturn, so recover() has to raise; coming back from it
    // would be undefined behaviour.
    _messageIndex->recover();
}

// --- Callbacks of the index

// The messages of the elements: this object's own when open (new ones for
// elements it lacks), else new ones numbered 0 that are not kept.
ZMessageList ZLocalFolder::messagesFor(const ZIndexElements &elements, bool markExpunged)
{
    const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
    ZMessageList messages;
    std::lock_guard<std::mutex> guard(_lock);
    for (const auto &element : elements) {
        // A closed folder does not consult the map, since its messages are not kept.
        ZLocalMessage *known = _isOpened ? _messageMap.value(element.get()) : nullptr;
        std::shared_ptr<ZLocalMessage> message;
        if (known)
            message = std::static_pointer_cast<ZLocalMessage>(known->shared_from_this());
        else
            message = std::make_shared<ZLocalMessage>(self, 0, element);
        // This mark is what collectExpunged later looks for.
        if (markExpunged)
            message->setExpunged(true);
        messages.append(message);
    }
    return messages;
}

void ZLocalFolder::messageIndexDidAddElements(ZMessageIndex &, const ZIndexElements &elements)
{
    const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
    ZMessageList added;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (const auto &element : elements) {
            // An element can already be listed when openWithMode read it from the index before
            // this callback got the lock. Adding it again would give one message two numbers.
            if (_isOpened && _messageMap.contains(element.get()))
                continue;
            // The next free number: in an open folder with four messages the first new one gets 5
            // and, the list having grown, the second gets 6. In a closed folder each gets 0.
            auto message = std::make_shared<ZLocalMessage>(self, _isOpened ? _messages.size() + 1 : 0, element);
            if (_isOpened) {
                _messageMap.insert(element.get(), message.get());
                _messages.append(message);
            }
            added.append(message);
        }
    }
    if (!added.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidAddMessagesNotification, added);
}

void ZLocalFolder::messageIndexDidExpungeElements(ZMessageIndex &, const ZIndexElements &elements)
{
    // Must run even when the method returns early below, because collectExpunged finds the removed
    // messages by the mark set here.
    const ZMessageList messages = messagesFor(elements, true);
    // An expunge of this very object removes, renumbers and posts itself.
    if (_beingExpunged && isOpened())
        return;
    // An open folder whose messages were expunged through another object only marks and reports
    // them. They keep their places and numbers until its own next expunge or its close.
    if (!messages.isEmpty())
        notifyMessageCountObserversOfName(ZFolderDidRemoveMessagesNotification, messages);
}

void ZLocalFolder::messageIndexDidChangeFlags(ZMessageIndex &, const ZIndexElements &elements)
{
    // For an open folder observers receive the same objects that messages() returns; for a closed
    // one they receive temporary ones with number 0.
    const ZMessageList messages = messagesFor(elements, false);
    if (!messages.isEmpty())
        notifyMessageChangedObserversOfName(ZFolderDidChangeFlagsNotification, messages);
}

void ZLocalFolder::messageIndexDidChangeCharset(ZMessageIndex &, const ZIndexElements &elements)
{
    const ZMessageList messages = messagesFor(elements, false);
    if (!messages.isEmpty())
        notifyMessageChangedObserversOfName(ZFolderDidChangeCharsetNotification, messages);
}

// --- Services of the local messages

QByteArray ZLocalFolder::headerDataWithMessage(const ZLocalMessage &message)
{
    // This and the services below work whether or not the folder is open, because the message
    // brings its own element. A folder without an index answers with an empty value instead of
    // raising.
    return _messageIndex ? _messageIndex->headerDataWithElement(message.internalID()) : QByteArray();
}

QByteArray ZLocalFolder::contentWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->contentWithElement(message.internalID()) : QByteArray();
}

std::shared_ptr<ZFile> ZLocalFolder::fileWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->fileWithElement(message.internalID()) : nullptr;
}

QString ZLocalFolder::POP3UIDWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->POP3UIDWithElement(message.internalID()) : QString();
}

qint64 ZLocalFolder::sizeWithMessage(const ZLocalMessage &message)
{
    // A result of 0 may therefore also mean that there is no index.
    return _messageIndex ? _messageIndex->sizeWithElement(message.internalID()) : 0;
}

QByteArray ZLocalFolder::receivedDateWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->receivedDateWithElement(message.internalID()) : QByteArray();
}

std::shared_ptr<ZFlags> ZLocalFolder::flagsOnMessage(const ZLocalMessage &message)
{
    // Null here means no index, which differs from a flags object with nothing set; callers have
    // to allow for it.
    return _messageIndex ? _messageIndex->flagsWithElement(message.internalID()) : nullptr;
}

std::optional<ZHeaderCache> ZLocalFolder::headerCacheWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->headerCacheWithElement(message.internalID()) : std::nullopt;
}

QByteArray ZLocalFolder::headerCacheFieldWithMessage(const ZLocalMessage &message, ZHeaderCache::Field field)
{
    return _messageIndex ? _messageIndex->headerCacheFieldWithElement(message.internalID(), field)
                         : QByteArray();
}

QString ZLocalFolder::correctedCharsetWithMessage(const ZLocalMessage &message)
{
    return _messageIndex ? _messageIndex->correctedCharsetWithElement(message.internalID()) : QString();
}
