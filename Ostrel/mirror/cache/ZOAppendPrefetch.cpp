/*
 * Groups IMAP messages by their open folder and issues one fetch per group, either for the items a
 * summary needs or for whole message bodies. Both prefetches use the same grouping, which leaves
 * out expunged messages and those whose folder is not open. Both catch ZException folder by
 * folder, so one failed command does not keep the next folder from its turn. Body replies are
 * matched to messages by UID and gathered in a hash keyed by message pointer. The two small
 * queries beside them answer from cached values of a single message.
 */
#include "Ostrel/mirror/cache/ZOAppendPrefetch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/service/ZSession.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

namespace {

void logFailure(const ZException &e)
{
    ZLog("%@: %@", QString::fromLatin1(ostrel::messageAppendOperation), e.description());
}

// Two null sessions do not count as the same. Distinct pointers can still match through ZObject
// equality, which needs both sessions to be ZObjects.
bool isSameSession(const std::shared_ptr<ZSession> &a, const std::shared_ptr<ZSession> &b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const auto *objectA = dynamic_cast<const ZObject *>(a.get());
    const auto *objectB = dynamic_cast<const ZObject *>(b.get());
    return objectA && objectB && objectA->isEqual(*objectB);
}

// The IMAP messages by their open folder, in the order given.
using ZIMAPMessagesOfFolder = std::pair<std::shared_ptr<ZIMAPFolder>, QList<ZIMAPMessage *>>;
// Folders are told apart by pointer and stay in the order of their first message. A group is
// created only to receive a message, so no group is empty. The message pointers are not owned.
std::vector<ZIMAPMessagesOfFolder> imapMessagesByFolder(const QList<ZIMAPMessage *> &messages)
{
    std::vector<ZIMAPMessagesOfFolder> groups;
    for (ZIMAPMessage *message : messages) {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(message->folder());
        if (!folder || !folder->isOpened() || message->isExpunged())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == folder; });
        // Inserting may move the vector's storage, so the iterator is taken anew from insert.
        if (group == groups.end())
            group = groups.insert(groups.end(), ZIMAPMessagesOfFolder{folder, {}});
        group->second.append(message);
    }
    return groups;
}

// One folder's bodies: the messages by UID, fetched in one command.
class ZBodyFetch {
public:
    // Messages without a known UID are skipped. When two message objects carry the same UID, only
    // the first is kept and can receive the bytes.
    explicit ZBodyFetch(const QList<ZIMAPMessage *> &messages)
    {
        for (ZIMAPMessage *message : messages)
            if (message->cachedUID() >= 0 && !_byUid.contains(message->cachedUID())) {
                _byUid.insert(message->cachedUID(), message);
                _set->appendNumber(quint64(message->cachedUID()));
            }
    }

    void run(ZIMAPFolder &folder, QHash<ZIMAPMessage *, QByteArray> &bodies)
    {
        if (_byUid.isEmpty())
            return;
        const auto protocol = folder.checkedProtocol();
        if (!protocol->isRev1())
            return;
        protocol->fetch(_set->descriptionWithoutReverseRanges(), {QStringLiteral("BODY.PEEK[]")},
                        ZIMAPNumbering::UID,
                        [&](const std::shared_ptr<ZIMAPFetchData> &reply) { take(*reply, bodies); });
    }

private:
    // A reply without a UID, or with one that was not asked for, is ignored.
    void take(const ZIMAPFetchData &reply, QHash<ZIMAPMessage *, QByteArray> &bodies) const
    {
        const auto uid = reply.dataItem<ZIMAPUID>();
        ZIMAPMessage *message = uid ? _byUid.value(uid->UID()) : nullptr;
        if (!message)
            return;
        // Only a complete body counts: an empty section, no partial origin, and data that is not
        // null. A part or a fragment must not be taken for the whole message, while an empty body
        // that is not null is kept.
        for (const auto &item : reply.dataItems())
            if (const auto body = std::dynamic_pointer_cast<ZIMAPBody>(item);
                body && body->section().isEmpty() && body->origin() < 0 && !body->data().isNull())
                bodies.insert(message, body->data());
    }

    QHash<qint64, ZIMAPMessage *> _byUid;
    std::shared_ptr<ZMutableSequenceSet> _set = ZMutableSequenceSet::sequenceSet();
};

} // namespace

namespace ostrel {

qint64 uidInSession(ZMessage &message, const std::shared_ptr<ZSession> &session)
{
    auto *imap = dynamic_cast<ZIMAPMessage *>(&message);
    if (!imap || imap->cachedUID() < 0)
        return -1;
    const auto folder = message.folder();
    const auto store = folder ? folder->store() : nullptr;
    return store && isSameSession(store->session(), session) ? imap->cachedUID() : -1;
}

// A null message gives 0 as well, since the cast passes null through. A negative cached size is
// raised to 0.
qint64 knownServerSize(const ZMessage *message)
{
    const auto *imap = dynamic_cast<const ZIMAPMessage *>(message);
    return imap ? std::max<qint64>(0, imap->cachedSize()) : 0;
}

void prefetchSummaries(const ZMessageList &messages)
{
    QList<ZIMAPMessage *> imap;
    for (const auto &message : messages)
        if (auto *m = dynamic_cast<ZIMAPMessage *>(message.get()))
            imap.append(m);
    for (const auto &[folder, group] : imapMessagesByFolder(imap)) {
        ZMessageList list;
        for (ZIMAPMessage *message : group)
            list.append(std::static_pointer_cast<ZMessage>(message->shared_from_this()));
        // The first message's profile serves the whole group, which is what allows a single
        // command.
        const auto profile = ZOCacheElement::fetchProfileForMessage(list.first());
        if (!profile)
            continue;
        try {
            folder->fetchItemsInProfile(*profile, list);
        } catch (const ZException &e) {
            logFailure(e);
        }
    }
}

QHash<ZIMAPMessage *, QByteArray> prefetchBodies(const QList<ZIMAPMessage *> &messages)
{
    QHash<ZIMAPMessage *, QByteArray> bodies;
    for (const auto &[folder, group] : imapMessagesByFolder(messages)) {
        // The hash lives outside the try, so bodies received before a command failed are still
        // returned.
        try {
            ZBodyFetch(group).run(*folder, bodies);
        } catch (const ZException &e) {
            logFailure(e);
        }
    }
    return bodies;
}

} // namespace ostrel
