#pragma once
// ZOMessageCounts: the seven counts of a mirror folder's messages (all,
// recent, unseen, answered, flagged, deleted, draft), as its message cache
// keeps them and writes them to "MessageStatus", so that a closed folder
// shows its counts without loading its index. A value; no lock (the cache's
// lock guards the cache's counts).

#include <QList>
#include <QVariantMap>
#include <memory>

class ZOCacheElement;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;

struct ZOMessageCounts {
    qint64 messages = 0;
    qint64 recent = 0;
    qint64 unseen = 0;
    qint64 answered = 0;
    qint64 flagged = 0;
    qint64 deleted = 0;
    qint64 draft = 0;

    // The counts of these elements.
    static ZOMessageCounts of(const ZOCacheElements &elements);
    void add(const ZOCacheElements &elements);
    void remove(const ZOCacheElements &elements);
    // One message's system flags changed from old to now.
    void changeFlags(quint32 oldFlags, quint32 newFlags);

    // The property list of "MessageStatus" ("MESSAGES", "RECENT", ...); a
    // count that is missing or below 0 reads as 0.
    static ZOMessageCounts fromStatus(const QVariantMap &status);
    QVariantMap status() const;

private:
    void addFlags(const ZOCacheElements &elements, qint64 step);
};
