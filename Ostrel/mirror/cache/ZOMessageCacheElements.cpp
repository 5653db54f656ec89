// What a message cache does with its elements: expunge, flag and charset
// changes with their counts, lookups by UID and temporary UID, one
// element's values under the lock, a message's header and body bytes, and
// the observers.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheObserver.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMutableFlags.h"

namespace {

std::shared_ptr<ZOCacheElement> sharedElement(ZOCacheElement *element)
{
    return element ? std::static_pointer_cast<ZOCacheElement>(element->sharedSelf()) : nullptr;
}

// A set whose numbers up to the bound are this many times more than the
// elements is answered from the elements sorted by number, not by looking
// up each number.
constexpr quint64 enumerationFactor = 4;

} // namespace

// --- Expunge

void ZOMessageCache::expunge()
{
    ZOCacheElements chosen;
    {
        std::lock_guard<ZLock> guard(_lock);
        if (_openCounter == 0)
            raiseClosed();
        for (const auto &element : std::as_const(_elements))
            if (element->systemFlags() & ZFlags::Deleted)
                chosen.append(element);
    }
    doExpungeElements(chosen);
}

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
            ZOCacheElement *own = member(element.get());
            if (own && (own->systemFlags() & ZFlags::Deleted))
                chosen.append(sharedElement(own));
        }
    }
    doExpungeElements(chosen);
}

void ZOMessageCache::doExpungeElements(const ZOCacheElements &chosen)
{
    ZOCacheElements removed;
    std::exception_ptr failure;
    for (const auto &element : chosen) {
        QString path;
        {
            std::lock_guard<ZLock> guard(_lock);
            path = pathForElementLocked(*element);
        }
        if (!path.isNull() && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            const int error = errno;
            try {
                ZException::raise(NSGenericException, "Cannot remove '%@': %s (%d)", path, std::strerror(error),
                                  error);
            } catch (...) {
                failure = std::current_exception();
            }
            break;
        }
        std::lock_guard<ZLock> guard(_lock);
        const qsizetype at = _elements.indexOf(element);
        if (at < 0)
            continue; // expunged meanwhile
        const auto found = _elementTable.find(element.get());
        if (found != _elementTable.end() && *found == element.get())
            _elementTable.erase(found);
        _elements.removeAt(at);
        recalcStatusWithElements({element}, false);
        _modified = true;
        if (element->hasString(ZOCacheElement::Field::FileName))
            _retiredNames.insert(element->fileName());
        removed.append(element);
    }
    if (!removed.isEmpty())
        notifyObservers(Callback::Expunge, removed);
    if (failure)
        std::rethrow_exception(failure);
}

// --- Flags and charsets

void ZOMessageCache::removeAllRecentFlags()
{
    std::lock_guard<ZLock> guard(_lock);
    if (!_loaded)
        return;
    bool changed = false;
    for (const auto &element : std::as_const(_elements)) {
        const auto &flags = element->flags();
        if (!flags || !flags->containsSystemFlags(ZFlags::Recent))
            continue;
        auto without = flags->mutableCopy();
        without->removeSystemFlags(ZFlags::Recent);
        element->setFlags(without);
        changed = true;
    }
    if (changed) {
        _modified = true;
        knowStatus();
        _recent = 0;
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

ZOCacheElements ZOMessageCache::changeMembers(const ZOCacheElements &elements, const MemberChange &change)
{
    ZOCacheElements changed;
    std::unique_lock<ZLock> guard(_lock);
    if (_openCounter == 0) {
        guard.unlock();
        raiseClosed();
    }
    for (const auto &given : elements) {
        ZOCacheElement *own = member(given.get());
        // A copy that stands for an element gets the change too.
        if (!own || !change(*own, given.get() != own ? given.get() : nullptr))
            continue;
        _modified = true;
        changed.append(sharedElement(own));
    }
    return changed;
}

void ZOMessageCache::changeFlags(FlagChange change, const std::shared_ptr<ZFlags> &flags,
                                 const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    const ZOCacheElements changed = changeMembers(elements, [&](ZOCacheElement &own, ZOCacheElement *copy) {
        const std::shared_ptr<ZFlags> old = own.flags();
        std::shared_ptr<ZFlags> now;
        switch (change) {
        case FlagChange::Set:
            // Flags of system bits alone are shared objects: equal ones
            // count as unchanged.
            if (old == flags)
                return false;
            now = flags;
            break;
        case FlagChange::Add: {
            if (old && old->containsFlags(flags.get()))
                return false;
            auto grown = old ? old->mutableCopy() : std::make_shared<ZMutableFlags>();
            grown->addFlags(flags.get());
            now = grown->copy();
            break;
        }
        case FlagChange::Remove: {
            if (!old || !old->intersectsFlags(flags.get()))
                return false;
            auto shrunk = old->mutableCopy();
            shrunk->removeFlags(flags.get());
            now = shrunk->copy();
            break;
        }
        }
        recalcStatusWithOldFlags(old ? old->systemFlags() : 0, now ? now->systemFlags() : 0);
        own.setFlags(now);
        if (copy)
            copy->setFlags(now);
        return true;
    });
    if (!changed.isEmpty())
        notifyObservers(Callback::Flags, changed);
}

void ZOMessageCache::setCorrectedCharset(const QString &charset, const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    const QByteArray bytes = charset.toUtf8();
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
    for (qsizetype i = _elements.size() - 1; i >= 0; --i)
        if (_elements.at(i)->uid() >= 0)
            return _elements.at(i)->uid();
    return -1;
}

std::shared_ptr<ZOCacheElement> ZOMessageCache::elementWithUid(qint64 uid)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    if (uid < 0)
        return nullptr;
    ZOCacheElement probe;
    probe.setUid(uid);
    return sharedElement(member(&probe));
}

std::shared_ptr<ZOCacheElement> ZOMessageCache::elementWithTemporaryUid(qint64 temporaryUid)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    if (temporaryUid < 0)
        return nullptr;
    ZOCacheElement probe;
    probe.setFileName(QByteArray(""));
    probe.setTemporaryUid(temporaryUid);
    return sharedElement(member(&probe));
}

std::optional<ZOCacheElements> ZOMessageCache::elementsWithUidSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    return elementsWithSet(set, false);
}

std::optional<ZOCacheElements>
ZOMessageCache::elementsWithTemporaryUidSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    return elementsWithSet(set, true);
}

std::optional<ZOCacheElements> ZOMessageCache::elementsWithSet(const std::shared_ptr<const ZSequenceSet> &set,
                                                               bool temporary)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0)
        raiseClosed();
    if (!set)
        return std::nullopt;
    auto numberOf = [temporary](const ZOCacheElement &e) { return temporary ? e.temporaryUid() : e.uid(); };
    qint64 last = -1;
    for (qsizetype i = _elements.size() - 1; i >= 0 && last < 0; --i)
        last = numberOf(*_elements.at(i));
    ZOCacheElements found;
    if (last < 0 || set->isEmpty())
        return found;
    const quint64 bound = quint64(last);

    // How many numbers the set holds up to the bound.
    quint64 wanted = 0;
    for (const ZSequenceSet::Range &range : set->ranges()) {
        const quint64 low = std::min(range.first, range.last), high = std::min(std::max(range.first, range.last), bound);
        if (low <= high)
            wanted += high - low + 1;
    }
    if (wanted <= enumerationFactor * quint64(_elements.size()) + 64) {
        ZOCacheElement probe;
        if (temporary)
            probe.setFileName(QByteArray(""));
        ZSeqNumberEnumerator numbers(set);
        numbers.setMaxNumber(bound);
        for (quint64 n = numbers.nextNumber(); n != ZSequenceSet::notFound; n = numbers.nextNumber()) {
            temporary ? probe.setTemporaryUid(qint64(n)) : probe.setUid(qint64(n));
            if (ZOCacheElement *own = member(&probe))
                found.append(sharedElement(own));
        }
        return found;
    }
    // A wide range over few messages (UIDs are sparse): the elements the
    // table finds, sorted by number, give the same answer in the same order.
    std::vector<std::pair<quint64, ZOCacheElement *>> sorted;
    sorted.reserve(size_t(_elements.size()));
    for (ZOCacheElement *own : _elementTable)
        if (numberOf(*own) >= 0)
            sorted.emplace_back(quint64(numberOf(*own)), own);
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const ZSequenceSet::Range &range : set->ranges()) {
        const quint64 low = std::min(range.first, range.last), high = std::min(std::max(range.first, range.last), bound);
        if (low > high)
            continue;
        auto from = std::lower_bound(sorted.begin(), sorted.end(), low,
                                     [](const auto &entry, quint64 value) { return entry.first < value; });
        auto to = std::upper_bound(sorted.begin(), sorted.end(), high,
                                   [](quint64 value, const auto &entry) { return value < entry.first; });
        if (range.first <= range.last) {
            for (auto it = from; it != to; ++it)
                found.append(sharedElement(it->second));
        } else {
            for (auto it = to; it != from;)
                found.append(sharedElement((--it)->second));
        }
    }
    return found;
}

// --- One element's values

qint64 ZOMessageCache::uidForElement(const std::shared_ptr<ZOCacheElement> &element)
{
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
    QByteArray value;
    getHeaderData(&value, name, element);
    return value;
}

std::shared_ptr<ZOCacheElement> ZOMessageCache::copyOfElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? element->copy() : nullptr;
}

QString ZOMessageCache::fileNameForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? fileNameForElementLocked(*element) : QString();
}

QString ZOMessageCache::pathForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
    return element ? pathForElementLocked(*element) : QString();
}

QString ZOMessageCache::temporaryPathForElement(const std::shared_ptr<ZOCacheElement> &element)
{
    std::lock_guard<ZLock> guard(_lock);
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
        time = 0;
    }

    quint32 headerSize = ZOCacheElement::unknownHeaderSize;
    {
        std::lock_guard<ZLock> guard(_lock);
        const bool open = _openCounter > 0;
        ZOCacheElement *target = open ? member(element.get()) : element.get();
        if (target) {
            if (time == 0 || time == target->lastModifiedTimeInterval()) {
                if (target->headerSize() == ZOCacheElement::unknownHeaderSize
                    && updateHeaderSizeOfElement(*target, path))
                    _modified = _modified || open;
                if (time == 0 && target->lastModifiedTimeInterval() != 0) {
                    target->setLastModifiedTimeInterval(0);
                    _modified = _modified || open;
                }
                headerSize = target->headerSize();
            } else if (updateElement(*target, path)) {
                _modified = _modified || open;
                headerSize = target->headerSize();
            }
        }
    }
    if (headerSize == ZOCacheElement::unknownHeaderSize)
        return QByteArray();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (!content) {
        const QByteArray header = file.read(headerSize);
        return header.isNull() ? QByteArray("") : header;
    }
    if (!file.seek(headerSize))
        return QByteArray();
    const QByteArray end = file.peek(2);
    // The line end after the header block: CR LF, LF or a lone CR (the line
    // ends the header block was measured with).
    qint64 skip = 0;
    if (end.startsWith("\r\n"))
        skip = 2;
    else if (end.startsWith('\n') || end.startsWith('\r'))
        skip = 1;
    else
        return QByteArray();
    file.seek(qint64(headerSize) + skip);
    QByteArray body = file.readAll();
    return body.isNull() ? QByteArray("") : body;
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
    static const char *const selectors[] = {"messageCache:didAddElements:", "messageCache:didExpungeElements:",
                                            "messageCache:didChangeFlags:", "messageCache:didChangeCharset:"};
    for (const auto &observer : _observers.snapshot()) {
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
            const auto *object = dynamic_cast<const ZObject *>(observer.get());
            ZLog("Exception raised during invoking -[%@ %s].  Ignored.  Exception: %@",
                 object ? object->className() : QStringLiteral("?"), selectors[int(callback)],
                 zb::describeCurrentException());
        }
    }
}
