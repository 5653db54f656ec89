// Appending messages to a message cache: each message's file is written and
// named by the append (ZOMessageAppend) and its element joins the index, in
// memory while the cache is open, straight into the index file while it is
// closed.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QFileInfo>
#include <mutex>

#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/jobs/ZCaughtException.h"

void ZOMessageCache::appendMessages(const ZMessageList &messages, qint64 firstTemporaryUid, ZOBodies bodies,
                                    const std::shared_ptr<ZSession> &session)
{
    if (messages.isEmpty())
        return;
    ZOCacheElements added;
    std::exception_ptr failure;
    {
        ZOMessageAppend append(_path, _lock, _names, {firstTemporaryUid, bodies, session});
        failure = append.write(messages);
        added = append.written();
        std::lock_guard<ZLock> guard(_lock);
        enterAppended(added, failure);
        // Only now may a repair or a time stamp take no notice of the files.
        append.finish();
    }
    if (!added.isEmpty())
        notifyObservers(Callback::Add, added);
    if (failure)
        std::rethrow_exception(failure);
}

// A failure to enter the elements becomes the append's, or is logged when
// the append failed already: either way the names are released and the
// elements reported.
void ZOMessageCache::enterAppended(const ZOCacheElements &elements, std::exception_ptr &failure)
{
    try {
        addElements(elements);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
        else
            ZLog("%@: %@", QString::fromLatin1(ostrel::messageAppendOperation), zb::describeCurrentException());
    }
}

void ZOMessageCache::addElements(const ZOCacheElements &elements)
{
    if (elements.isEmpty())
        return;
    if (_loaded) {
        for (const auto &element : elements)
            _elements.append(element);
        _modified = true;
        knowStatus();
        _counts->add(elements);
        return;
    }
    addElementsToIndexFile(elements);
}

// A closed cache: the records are added to the index file in place, or the
// index is written new when there is none.
void ZOMessageCache::addElementsToIndexFile(const ZOCacheElements &elements)
{
    if (QFileInfo::exists(_index.cachePath())) {
        if (!_index.appendRecords(elements)) {
            // An older or damaged index: loaded (repaired when damaged; the
            // repair leaves these messages' files alone) and written whole.
            loadElements();
            for (const auto &element : elements)
                _elements.append(element);
            calcStatus();
            writeIndexAndStatus();
            cleanUpElements();
            return;
        }
        knowStatus();
        _counts->add(elements);
    } else {
        _index.writeElements(elements);
        _counts = ZOMessageCounts::of(elements);
    }
    _index.writeCounts(*_counts);
    _index.keepDirectoryNoOlderThanIndex();
}
