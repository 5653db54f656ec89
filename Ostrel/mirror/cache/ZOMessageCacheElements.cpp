// What a message cache does with its elements: expunge, flag and charset
// changes with their counts, lookups by UID and temporary UID, one
// element's values under the lock, a message's header and body bytes, and
// the observers.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "Ostrel/mirror/cache/ZOMessageCacheRepair.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"

namespace {

// Turns the raw pointer that the element list's member() returns into an owning one, so the
// element outlives the lock and its removal from the list. Null stays null.
std::shared_ptr<ZOCacheElement> sharedElement(ZOCacheElement *element)
{
    return element ? std::static_pointer_cast<ZOCacheElement>(element->sharedSelf()) : nullptr;
}

// Callers hold the lock, since the name is read from the element. An element without a file name
// gives a null path, which the callers treat as having no file.
QString pathIn(const QString &directory, const ZOCacheElement &element)
{
    const QString name = element.messageFileName();
    return name.isNull() ? QString() : directory + u'/' + name;
}

// The header size measured on the file; false when it cannot be had.
bool measureHeaderSize(ZOCacheElement &element, const QString &path)
{
    const qint64 size = ostrel::measureHeaderSize(path);
    // A size equal to or above unknownHeaderSize is refused as well as a negative one: stored, it
    // would read back as "not measured" or not fit the field's range.
    if (size < 0 || size >= qint64(ZOCacheElement::unknownHeaderSize))
        return false;
    element.setHeaderSize(quint32(size));
    return true;
}

// The body of the file, after the header block's line end: CR LF, LF or a
// lone CR (the line ends the header block was measured with); null without.
QByteArray bodyAfterHeader(QFile &file, quint32 headerSize)
{
    if (!file.seek(headerSize))
        return QByteArray();
    // At the end of the file fewer than two bytes come back, possibly none; with none, no line end
    // is found and the result is null.
    const QByteArray end = file.peek(2);
    qint64 skip = 0;
    // CR LF is tested before the lone CR; the other way round only the CR would be skipped and the
    // LF would lead the body. With a header of 500 bytes followed by CR LF, the body starts at
    // offset 502; with a single LF it starts at 501.
    if (end.startsWith("\r\n"))
        skip = 2;
    else if (end.startsWith('\n') || end.startsWith('\r'))
        skip = 1;
    else
        return QByteArray();
    file.seek(qint64(headerSize) + skip);
    QByteArray body = file.readAll();
    // A message whose body is empty gives an empty but non-null array, so callers can tell it from
    // a body that could not be had.
    return body.isNull() ? QByteArray("") : body;
}

} // namespace

// --- Expunge

void ZOMessageCache::expunge()
{
    // The deleted elements are collected first and removed afterwards: the removal changes the
    // list being walked here, and the files are unlinked without holding the lock.
    ZOCacheElements chosen;
    {
        std::lock_guard<ZLock> guard(_lock);
        if (_openCounter == 0)
            raiseClosed();
        for (const auto &element : _elements.elements())
            if (element->systemFlags() & ZFlags::Deleted)
                chosen.append(element);
    }
    doExpungeElements(chosen);
}

// Expunges those of the given elements that are members and flagged deleted. The member's own flag
// decides, not that of a copy passed in; elements that are not members are skipped silently.
void ZOMessageCache::expungeElements(const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    ZOCacheElements chosen;
    {
        std::lock_guard<ZLock> guard(_lock);
        if (_openCounter == 0)
            raiseClosed();
        for (const auto &element : elements) {
            ZOCacheElement *own = _elements.member(element.get());
            if (own && (own->systemFlags() & ZFlags::Deleted))
                chosen.append(sharedElement(own));
        }
    }
    doExpungeElements(chosen);
}

// Each file is removed, then its element. The first file that cannot be
// removed ends the expunge after those before it were reported.
void ZOMessageCache::doExpungeElements(const ZOCacheElements &chosen)
{
    ZOCacheElements removed;
    QString failedPath;
    int error = 0;
    for (const auto &element : chosen) {
        // The lock is held only to build the path, not during the unlink. The shared pointers in
        // the chosen list keep the element alive in between, even if another thread removes it
        // from the cache.
        QString path;
        {
            std::lock_guard<ZLock> guard(_lock);
            path = pathIn(_path, *element);
        }
        // A file that is already gone counts as removed, so its element still leaves the list. An
        // element without a path skips the unlink altogether. If the same element was chosen
        // twice, the second round meets ENOENT, removeExpunged returns false, and it is reported
        // once.
        if (!path.isNull() && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            // Saved at once, because the observers called below may change errno before the
            // exception is raised.
            error = errno;
            failedPath = path;
            break;
        }
        if (removeExpunged(element))
            removed.append(element);
    }
    // Observers hear of the finished removals before the exception leaves. If the third of five
    // files fails, two elements are reported and the last two are not tried.
    if (!removed.isEmpty())
        notifyObservers(Callback::Expunge, removed);
    if (error != 0)
        ZException::raise(NSGenericException, "Cannot remove '%@': %s (%d)", failedPath, std::strerror(error),
                          error);
}

// Takes the lock; false when the element was expunged meanwhile.
bool ZOMessageCache::removeExpunged(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    if (!_elements.remove(element))
        return false;
    // The counts are touched only after the list confirmed the removal, so an element expunged by
    // two threads is subtracted once.
    knowStatus();
    _counts->remove({element});
    _modified = true;
    // Reached only when the file is unlinked or was absent and the element is out of the list, so
    // the name is retired after its last use here.
    if (element->hasString(ZOCacheElement::Field::FileName))
        _names.retire(element->fileName());
    return true;
}

// --- Flags and charsets

void ZOMessageCache::removeAllRecentFlags()
{
    std::lock_guard<ZLock> guard(_lock);
    // Without loaded elements there is nothing to walk; the call returns quietly instead of
    // raising as the expunge methods do.
    if (!_loaded)
        return;
    bool changed = false;
    for (const auto &element : _elements.elements()) {
        const auto &flags = element->flags();
        if (!flags || !flags->containsSystemFlags(ZFlags::Recent))
            continue;
        // The change is made on a copy because one flags object may be shared by several elements;
        // editing it in place would alter the others too.
        auto without = flags->mutableCopy();
        without->removeSystemFlags(ZFlags::Recent);
        element->setFlags(without);
        changed = true;
    }
    if (changed) {
        _modified = true;
        knowStatus();
        // The loop cleared the flag on every element that had it, so the count is known to be zero
        // and needs no subtraction per element. Observers are not told of this change.
        _counts->recent = 0;
    }
}

void ZOMessageCache::setFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements)
{
    changeFlags(FlagChange::Set, flags, elements);
}

void ZOMessageCache::addFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements)
{
    changeFlags(FlagChange::Add, flags, elements);
}

void ZOMessageCache::removeFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements)
{
    changeFlags(FlagChange::Remove, flags, elements);
}

// Shared by the flag and charset changes. Each given element is resolved to the cache's own
// member, and change runs on it with the lock held; it returns false to leave the element out of
// the result. The lock is released on return, so callers notify observers without holding it.
ZOCacheElements ZOMessageCache::changeMembers(const ZOCacheElements &elements, const MemberChange &change)
{
    ZOCacheElements changed;
    std::unique_lock<ZLock> guard(_lock);
    if (_openCounter == 0) {
        guard.unlock();
        raiseClosed();
    }
    for (const auto &given : elements) {
        // The given object may be the member itself or a copy that stands for it. Only in the
        // second case is it passed on as the copy, so the member is not changed twice.
        ZOCacheElement *own = _elements.member(given.get());
        // A copy that stands for an element gets the change too.
        if (!own || !change(*own, given.get() != own ? given.get() : nullptr))
            continue;
        _modified = true;
        changed.append(sharedElement(own));
    }
    return changed;
}

// The three public flag methods end here. Elements whose flags stay as they are do not mark the
// cache modified and are not reported; when none changed, no observer is called.
void ZOMessageCache::changeFlags(FlagChange change, const std::shared_ptr<ZFlags> &flags,
                                 const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    const ZOCacheElements changed = changeMembers(elements, [&](ZOCacheElement &own, ZOCacheElement *copy) {
        return changeFlagsOf(change, flags, own, copy);
    });
    if (!changed.isEmpty())
        notifyObservers(Callback::Flags, changed);
}

// With the lock held; false when the element's flags stay as they are.
bool ZOMessageCache::changeFlagsOf(FlagChange change, const std::shared_ptr<ZFlags> &flags, ZOCacheElement &own,
                                   ZOCacheElement *copy)
{
    const std::shared_ptr<ZFlags> old = own.flags();
    std::shared_ptr<ZFlags> now;
    switch (change) {
    case FlagChange::Set:
        // Flags of system bits alone are shared objects: equal ones count as
        // unchanged.
        if (old == flags)
            return false;
        now = flags;
        break;
    case FlagChange::Add: {
        // Nothing to do when all the given flags are there already. Below, an element without
        // flags starts from an empty set.
        if (old && old->containsFlags(flags.get()))
            return false;
        auto grown = old ? old->mutableCopy() : std::make_shared<ZMutableFlags>();
        grown->addFlags(flags.get());
        now = grown->copy();
        break;
    }
    case FlagChange::Remove: {
        // One flag in common is enough to go on; given flags that the element lacks do not matter.
        if (!old || !old->intersectsFlags(flags.get()))
            return false;
        auto shrunk = old->mutableCopy();
        shrunk->removeFlags(flags.get());
        now = shrunk->copy();
        break;
    }
    }
    // Missing flags count as 0. Only system flags enter the counts: an element going from Recent
    // to Recent and Deleted passes both values on, while a change to other flags alone leaves the
    // counts untouched.
    const quint32 oldFlags = old ? old->systemFlags() : 0, newFlags = now ? now->systemFlags() : 0;
    if (oldFlags != newFlags) {
        knowStatus();
        _counts->changeFlags(oldFlags, newFlags);
    }
    own.setFlags(now);
    if (copy)
        copy->setFlags(now);
    return true;
}

void ZOMessageCache::setCorrectedCharset(const QString &charset, const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    const QByteArray bytes = charset.toUtf8();
    // The callback returns true without comparing, so each given element with a member is reported
    // and marks the cache modified, even when it had this charset before.
    const ZOCacheElements changed = changeMembers(elements, [&](ZOCacheElement &own, ZOCacheElement *copy) {
        own.setCorrectedCharset(bytes);
        if (copy)
            copy->setCorrectedCharset(bytes);
        return true;
    });
    if (!changed.isEmpty())
        notifyObservers(Callback::Charset, changed);
}

// --- Lookups

qint64 ZOMessageCache::lastUid()
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    return _elements.lastNumber(ZOCacheElementList::Numbering::Uid);
}

// Looks up by a probe, an element that carries nothing but the number. A negative UID is not set
// on the probe, which elementWithProbe then answers with null.
std::shared_ptr<ZOCacheElement> ZOMessageCache::elementWithUid(qint64 uid)
{
    ZOCacheElement probe;
    if (uid >= 0)
        probe.setUid(uid);
    return elementWithProbe(probe);
}

std::shared_ptr<ZOCacheElement> ZOMessageCache::elementWithTemporaryUid(qint64 temporaryUid)
{
    ZOCacheElement probe;
    probe.setFileName(QByteArray(""));
    if (temporaryUid >= 0)
        probe.setTemporaryUid(temporaryUid);
    return elementWithProbe(probe);
}

// The element the probe stands for; null for a probe without number.
std::shared_ptr<ZOCacheElement> ZOMessageCache::elementWithProbe(const ZOCacheElement &probe)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    // Tested after the open check, so a closed cache raises even for a negative number.
    if (probe.rawUid() < 0)
        return nullptr;
    return _elements.sharedMember(&probe);
}

std::optional<ZOCacheElements> ZOMessageCache::elementsWithUidSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    return elementsWithSet(set, ZOCacheElementList::Numbering::Uid);
}

std::optional<ZOCacheElements>
ZOMessageCache::elementsWithTemporaryUidSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    return elementsWithSet(set, ZOCacheElementList::Numbering::TemporaryUid);
}

// Raises on a closed cache before looking at the set. A null set gives no value at all, which
// callers can tell from a list without matches.
std::optional<ZOCacheElements> ZOMessageCache::elementsWithSet(const std::shared_ptr<const ZSequenceSet> &set,
                                                               ZOCacheElementList::Numbering numbering)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    if (!set)
        return std::nullopt;
    return _elements.elementsWithSet(set, numbering);
}

// --- One element's values

qint64 ZOMessageCache::uidForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    // This method and the ones like it below read the object they are given, without looking up
    // the member and without requiring an open cache, so a copy answers with its own values. The
    // lock keeps a change by another thread from being seen halfway. A null element gives -1 here,
    // and null, 0 or false in the others.
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->uid() : -1;
}

qint64 ZOMessageCache::temporaryUidForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->temporaryUid() : -1;
}

QString ZOMessageCache::pop3uidForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? QString::fromUtf8(element->pop3uid()) : QString();
}

quint32 ZOMessageCache::sizeForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->size() : 0;
}

std::shared_ptr<ZFlags> ZOMessageCache::flagsForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->flags() : nullptr;
}

QString ZOMessageCache::correctedCharsetForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element && element->hasString(ZOCacheElement::Field::CorrectedCharset)
               ? QString::fromUtf8(element->correctedCharset())
               : QString();
}

bool ZOMessageCache::getSentTimeIntervalSince1970(double *seconds, qint64 *offset,
                                                  const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element && element->getSentTimeIntervalSince1970(seconds, offset);
}

bool ZOMessageCache::getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset,
                                                      const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element && element->getReceivedTimeIntervalSince1970(seconds, offset);
}

bool ZOMessageCache::getHeaderData(QByteArray *value, const QString &name,
                                   const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element && element->getHeaderCString(value, name);
}

QByteArray ZOMessageCache::headerDataForName(const QString &name, const std::shared_ptr<ZOCacheElement> &element)
{
    // Stays null for a null element; the found flag of getHeaderData is dropped.
    QByteArray value;
    getHeaderData(&value, name, element);
    return value;
}

std::shared_ptr<ZOCacheElement> ZOMessageCache::copyOfElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    // Copied under the lock, so the copy does not mix values from before and after a change made
    // under it.
    return element ? element->copy() : nullptr;
}

QString ZOMessageCache::fileNameForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->messageFileName() : QString();
}

QString ZOMessageCache::pathForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? pathIn(_path, *element) : QString();
}

QString ZOMessageCache::temporaryPathForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    // The partial file is named by the UID alone: UID 42 gives "42" inside the temporary
    // directory. Without a UID there is no such path. Whether the file exists is left to the
    // caller.
    if (!element || element->uid() < 0)
        return QString();
    return _path + u'/' + temporaryDirectoryName() + u'/' + QString::number(element->uid());
}

// --- A message's bytes

QByteArray ZOMessageCache::headerDataForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    return bytesOfElement(element, false);
}

QByteArray ZOMessageCache::contentDataForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    return bytesOfElement(element, true);
}

// Finds the file, settles the header size, then reads the header or the body by that size. Null
// means no file, no usable header size or a failed open. The lock is taken by the helpers for
// short stretches and is not held while the bytes are read.
QByteArray ZOMessageCache::bytesOfElement(const std::shared_ptr<ZOCacheElement> &element, bool content)
{
    if (!element)
        return QByteArray();
    QString path = pathForElement(element);
    if (path.isNull())
        return QByteArray();
    double time = 0;
    if (!ostrel::messageFileAttributes(path, &time, nullptr)) {
        // A body being fetched: its partial file counts as current.
        path = temporaryPathForElement(element);
        if (path.isNull() || !ostrel::messageFileAttributes(path, nullptr, nullptr))
            return QByteArray();
        // Tells currentHeaderSize that this is a partial file, whose time must not be compared
        // with the element's.
        time = 0;
    }
    const quint32 headerSize = currentHeaderSize(element, path, time);
    if (headerSize == ZOCacheElement::unknownHeaderSize)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (content)
        return bodyAfterHeader(file, headerSize);
    const QByteArray header = file.read(headerSize);
    // An empty header comes back empty rather than null, as null stands for the failures above.
    return header.isNull() ? QByteArray("") : header;
}

// The header size of the element's file at path, whose time is given (0: a
// partial file, always current). An element whose file changed is read
// again; one whose header size is not known has it measured. Takes the lock.
quint32 ZOMessageCache::currentHeaderSize(const std::shared_ptr<ZOCacheElement> &element, const QString &path,
                                          double time)
{
    std::lock_guard<ZLock> guard(_lock);
    const bool open = _openCounter > 0;
    // In an open cache the member is used, so that what is measured is kept for later calls; an
    // element no longer in the list yields no size. In a closed cache the given object itself is
    // read and updated.
    ZOCacheElement *target = open ? _elements.member(element.get()) : element.get();
    if (!target)
        return ZOCacheElement::unknownHeaderSize;
    // A different time, later or earlier, means the stored values may not fit the file, so the
    // header size is not taken from the element before it is refreshed.
    if (time != 0 && time != target->lastModifiedTimeInterval()) {
        if (!ZOMessageCacheRepair::refreshElement(*target, path))
            return ZOCacheElement::unknownHeaderSize;
        // Only an open cache is marked modified; in a closed one the updated object is the
        // caller's, not a member found in the list.
        _modified = _modified || open;
        return target->headerSize();
    }
    // Measured only while unknown. When measuring fails the size stays unknown, which makes
    // bytesOfElement return null.
    if (target->headerSize() == ZOCacheElement::unknownHeaderSize && measureHeaderSize(*target, path))
        _modified = _modified || open;
    // Clearing the time makes the element count as outdated once the complete file is there: its
    // non-zero time then differs from 0 and the element is read again instead of keeping values
    // taken from the partial file.
    if (time == 0 && target->lastModifiedTimeInterval() != 0) {
        target->setLastModifiedTimeInterval(0);
        _modified = _modified || open;
    }
    return target->headerSize();
}

// --- Observers

void ZOMessageCache::addObserver(const std::shared_ptr<ZOMessageCacheObserver> &observer)
{
    _observers.add(observer);
}

void ZOMessageCache::removeObserver(const ZOMessageCacheObserver *observer)
{
    _observers.remove(observer);
}

void ZOMessageCache::notifyObservers(Callback callback, const ZOCacheElements &elements)
{
    // Indexed by the numeric value of Callback, for the log only; the order must follow that of
    // the enumeration.
    static const char *const selectors[] = {"messageCache:didAddElements:", "messageCache:didExpungeElements:",
                                            "messageCache:didChangeFlags:", "messageCache:didChangeCharset:"};
    // Walks a snapshot, so observers may be added or removed during the calls without disturbing
    // the loop.
    for (const auto &observer : _observers.snapshot()) {
        // The try block is inside the loop: an observer that throws is logged, the ones after it
        // are still called, and the cache operation that led here goes on.
        try {
            switch (callback) {
            case Callback::Add:
                observer->messageCacheDidAddElements(*this, elements);
                break;
            case Callback::Expunge:
                observer->messageCacheDidExpungeElements(*this, elements);
                break;
            case Callback::Flags:
                observer->messageCacheDidChangeFlags(*this, elements);
                break;
            case Callback::Charset:
                observer->messageCacheDidChangeCharset(*this, elements);
                break;
            }
        } catch (...) {
            // An observer need not be a ZObject; one that is not has no class name to give and is
            // logged as "?".
            const auto *object = dynamic_cast<const ZObject *>(observer.get());
            ZLog("Exception raised during invoking -[%@ %s].  Ignored.  Exception: %@",
                 object ? object->className() : QStringLiteral("?"), selectors[int(callback)],
                 zb::describeCurrentException());
        }
    }
}
