/*
 * Keeps running totals of a message list: whole lists are added or subtracted through one loop,
 * and a single message's flag change moves just the counts it affects. The totals hold no trace of
 * which messages they came from, so a message must be removed with the flags it was last counted
 * with, and a change in between has to go through changeFlags. The totals pass to and from a
 * property list under fixed keys.
 */
#include "Ostrel/mirror/cache/ZOMessageCounts.h"

#include <algorithm>
#include <iterator>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "ZMessage/mime/ZFlags.h"

namespace {

// The order is that of the field arrays in fromStatus and status, which are paired with it by
// index; a key added or moved here must be added or moved in both.
const char *const statusKeys[] = {"MESSAGES", "RECENT", "UNSEEN", "ANSWERED", "FLAGGED", "DELETED", "DRAFT"};

} // namespace

ZOMessageCounts ZOMessageCounts::of(const ZOCacheElements &elements)
{
    ZOMessageCounts counts;
    counts.add(elements);
    return counts;
}

void ZOMessageCounts::add(const ZOCacheElements &elements)
{
    addFlags(elements, 1);
}

void ZOMessageCounts::remove(const ZOCacheElements &elements)
{
    addFlags(elements, -1);
}

void ZOMessageCounts::addFlags(const ZOCacheElements &elements, qint64 step)
{
    messages += step * elements.size();
    for (const auto &element : elements) {
        const quint32 flags = element->systemFlags();
        if (flags & ZFlags::Recent)
            recent += step;
        // Unseen counts the missing Seen flag, so an element with no flags set still raises it.
        if (!(flags & ZFlags::Seen))
            unseen += step;
        if (flags & ZFlags::Answered)
            answered += step;
        if (flags & ZFlags::Flagged)
            flagged += step;
        if (flags & ZFlags::Deleted)
            deleted += step;
        if (flags & ZFlags::Draft)
            draft += step;
    }
}

void ZOMessageCounts::changeFlags(quint32 oldFlags, quint32 newFlags)
{
    // Only a difference counts: going from no flags to Seen and Flagged gives unseen -1 and
    // flagged +1, while messages stays.
    auto adjust = [](qint64 &count, bool before, bool after) {
        if (before != after)
            count += after ? 1 : -1;
    };
    adjust(recent, oldFlags & ZFlags::Recent, newFlags & ZFlags::Recent);
    adjust(unseen, !(oldFlags & ZFlags::Seen), !(newFlags & ZFlags::Seen));
    adjust(answered, oldFlags & ZFlags::Answered, newFlags & ZFlags::Answered);
    adjust(flagged, oldFlags & ZFlags::Flagged, newFlags & ZFlags::Flagged);
    adjust(deleted, oldFlags & ZFlags::Deleted, newFlags & ZFlags::Deleted);
    adjust(draft, oldFlags & ZFlags::Draft, newFlags & ZFlags::Draft);
}

ZOMessageCounts ZOMessageCounts::fromStatus(const QVariantMap &status)
{
    ZOMessageCounts counts;
    qint64 *fields[] = {&counts.messages, &counts.recent,  &counts.unseen, &counts.answered,
                        &counts.flagged,  &counts.deleted, &counts.draft};
    for (size_t i = 0; i < std::size(statusKeys); ++i)
        *fields[i] = std::max<qint64>(0, status.value(QString::fromLatin1(statusKeys[i])).toLongLong());
    return counts;
}

QVariantMap ZOMessageCounts::status() const
{
    const qint64 fields[] = {messages, recent, unseen, answered, flagged, deleted, draft};
    QVariantMap status;
    for (size_t i = 0; i < std::size(statusKeys); ++i)
        status.insert(QString::fromLatin1(statusKeys[i]), fields[i]);
    return status;
}
