/*
 * Remembers flags that a target folder cannot keep and gives them back when the messages arrive
 * there. The builder functions split each message's flags by the folder's permanent flags and
 * write the unkept part as a flag list, keyed by message key or by new UID. Later
 * ZIMAPFlagCaches::read loads the stored entries, apply matches them to the arriving messages by
 * the same keys, and consume removes what was read. Builders and apply must therefore form keys in
 * the same way, which is why they share the helpers here. A message removed meanwhile is skipped
 * throughout, while other exceptions end the work.
 */
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"

#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <optional>

namespace {

// Messages without a Message-ID share this text, so only the time in the key tells them apart.
const QString nullMessageID = QStringLiteral("<null>");

// Null stands for "no flags", so callers test the pointer instead of looking into the object.
ZFlags::Ref flagsOrNull(quint32 system, const QStringList &users)
{
    if (system == 0 && users.isEmpty())
        return nullptr;
    return ZFlags::flagsWithSystemFlags(system, users);
}

bool isRemoved(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

// -1 for a message that is neither a mirror nor a server message; callers must test the sign
// before using it as an unsigned UID.
qint64 messageUID(ZMessage &message)
{
    if (auto *mirrored = dynamic_cast<ZOLocalMessage *>(&message))
        return mirrored->UID();
    if (auto *server = dynamic_cast<ZIMAPMessage *>(&message))
        return server->UID();
    return -1;
}

QString messageIDOrNull(ZMessage &message)
{
    const QString id = message.messageID();
    return id.isNull() ? nullMessageID : id;
}

// The flag list of what the target does not keep of the message's flags;
// null when it keeps them all.
QString unkeptFlagList(ZMessage &message, const std::shared_ptr<ZFlags> &permanentFlags)
{
    // Stays null when nothing is left over. The result is then a null string, which the builders
    // test with isNull() to make no entry.
    std::shared_ptr<ZFlags> unkept;
    ZIMAPSplitFlagsByPermanentFlags(message.flags(), permanentFlags, nullptr, &unkept);
    return unkept ? zimap::IMAP_flagList(*unkept) : QString();
}

// Sets the flags on the message without a word to the server (only a
// server message would say one).
void setFlagsInMemory(ZMessage &message, const ZFlags::Ref &flags)
{
    if (auto *server = dynamic_cast<ZIMAPMessage *>(&message))
        server->setCachedFlags(flags);
    else
        message.setFlags(flags);
}

// An entry key without its time: "<id> 1700000000" gives "<id>"; a key with
// no time stays as it is.
QString bareKeyOf(const QString &key)
{
    // Only a number after the last blank counts as the time: "<a b>" ends in "b>" and stays whole,
    // and so does a key that ends in a blank.
    const qsizetype blank = key.lastIndexOf(u' ');
    if (blank < 0 || blank + 1 == key.size())
        return key;
    bool isNumber = false;
    key.mid(blank + 1).toLongLong(&isNumber);
    return isNumber ? key.left(blank) : key;
}

// The union of both sets; null flags count as none. Needed because setting flags replaces the old
// ones.
ZFlags::Ref withFlags(const ZFlags::Ref &flags, quint32 system, const QStringList &users)
{
    QStringList names = flags ? flags->userFlags() : QStringList();
    names << users;
    return ZFlags::flagsWithSystemFlags((flags ? flags->systemFlags() : 0) | system, names);
}

// One "FlagsCache" or "UIDFlagsCache" entry on an arriving message.
void applyFlagList(ZMessage &message, const QVariant &entry, const std::shared_ptr<ZFlags> &permanentFlags)
{
    // An invalid value is what a map lookup gives for a missing key, so callers pass lookups on
    // untested.
    if (!entry.isValid())
        return;
    std::shared_ptr<ZFlags> kept;
    std::shared_ptr<ZFlags> unkept;
    ZIMAPSplitFlagsByPermanentFlags(zimap::flagsWithFlagList(entry.toString()), permanentFlags, &kept, &unkept);
    if (kept) {
        const ZFlags::Ref current = message.flags();
        // A message that already has all the kept flags costs no server command.
        if (!current || !current->containsFlags(kept.get())) {
            // Only what the message lacks goes to the server.
            QStringList missing;
            for (const QString &name : kept->userFlags())
                if (!current || !current->containsUserFlag(name))
                    missing << name;
            // Kept bits 5 and current bits 1 leave 4 to be added.
            const quint32 system = kept->systemFlags() & ~(current ? current->systemFlags() : 0);
            if (const ZFlags::Ref added = flagsOrNull(system, missing))
                message.addFlags(added);
        }
    }
    // The flags are read again here, so those just added above are part of the union and are not
    // lost when it is set.
    if (unkept)
        setFlagsInMemory(message, withFlags(message.flags(), unkept->systemFlags(), unkept->userFlags()));
}

} // namespace

void ZIMAPSplitFlagsByPermanentFlags(const std::shared_ptr<ZFlags> &flags,
                                     const std::shared_ptr<ZFlags> &permanentFlags, std::shared_ptr<ZFlags> *kept,
                                     std::shared_ptr<ZFlags> *unkept)
{
    ZFlags::Ref keptFlags;
    ZFlags::Ref unkeptFlags;
    if (flags && !flags->isEmpty()) {
        // Unknown permanent flags count as none, which puts every flag on the unkept side.
        const quint32 permanent = permanentFlags ? permanentFlags->systemFlags() : 0;
        // AnyKeyword says what a folder allows and is no flag of a message, so it is masked out of
        // both results, as Recent is.
        const quint32 system = flags->systemFlags() & ~(ZFlags::Recent | ZFlags::AnyKeyword);
        QStringList keptUsers;
        QStringList unkeptUsers;
        for (const QString &name : flags->userFlags()) {
            if ((permanent & ZFlags::AnyKeyword) || (permanentFlags && permanentFlags->containsUserFlag(name)))
                keptUsers << name;
            else
                unkeptUsers << name;
        }
        // System bits 6 with permanent bits 2 give kept 2 and unkept 4.
        keptFlags = flagsOrNull(system & permanent, keptUsers);
        unkeptFlags = flagsOrNull(system & ~permanent, unkeptUsers);
    }
    if (kept)
        *kept = keptFlags;
    if (unkept)
        *unkept = unkeptFlags;
}

QString ZIMAPFlagsCacheKeyForMessage(ZMessage &message, QString *bareKey)
{
    const QString id = messageIDOrNull(message);
    if (bareKey)
        *bareKey = id;
    double seconds = 0;
    std::optional<qint64> whole;
    // The first source that answers ends the chain and fills seconds. 1700000000.9 becomes
    // 1700000000; when none answers, whole stays empty and the key is the ID alone.
    if (message.getReceivedTimeIntervalSince1970(&seconds, nullptr)
        || message.getReceivedHeaderTimeIntervalSince1970(&seconds, nullptr)
        || message.getSentTimeIntervalSince1970(&seconds, nullptr))
        whole = qint64(seconds); // the fraction dropped
    return ostrel::flagsCacheKey(id, whole);
}

QVariantMap ZIMAPFlagsCacheWithMessages(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags)
{
    QVariantMap cache;
    for (const std::shared_ptr<ZMessage> &message : messages) {
        // Caught for each message, so one removed meanwhile does not cost the others their
        // entries.
        try {
            const QString list = unkeptFlagList(*message, permanentFlags);
            if (!list.isNull())
                cache.insert(ZIMAPFlagsCacheKeyForMessage(*message), list);
        } catch (const ZException &e) {
            if (!isRemoved(e))
                throw;
        }
    }
    return cache;
}

QVariantMap ZIMAPUIDFlagsCacheWithCopyUID(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags,
                                          const ZIMAPCopyUID &copyUID)
{
    QVariantMap cache;
    // Bounded: an answer read from the server holds no more UIDs than went out.
    const QMap<quint64, quint64> newUIDs = copyUID.dictionaryRepresentation();
    for (const std::shared_ptr<ZMessage> &message : messages) {
        try {
            const qint64 uid = messageUID(*message);
            // The sign is tested before the cast: -1 would turn into the largest quint64.
            if (uid < 0 || !newUIDs.contains(quint64(uid)))
                continue;
            const QString list = unkeptFlagList(*message, permanentFlags);
            // The entry is keyed by the copy's UID, not the source's: if 12 was copied as 301, the
            // key is "301".
            if (!list.isNull())
                cache.insert(QString::number(newUIDs.value(quint64(uid))), list);
        } catch (const ZException &e) {
            if (!isRemoved(e))
                throw;
        }
    }
    return cache;
}

QVariantMap ZIMAPUIDFlagsCacheWithAppendUID(const ZMessageList &messages,
                                            const std::shared_ptr<ZFlags> &permanentFlags,
                                            const ZIMAPAppendUID &appendUID, ZMessageList *unpaired)
{
    QVariantMap cache;
    const ZSequenceSet::Ref &set = appendUID.UIDSet();
    const quint64 count = set ? set->count() : 0;
    // Five messages and three UIDs give first = 2: messages 0 and 1 are unpaired, 2 to 4 take the
    // UIDs. Two messages and three UIDs give 0. The cast of count happens only when it is below
    // total, so it fits.
    const qsizetype total = messages.size();
    // The last messages take the UIDs when the answer names fewer.
    const qsizetype first = quint64(total) > count ? total - qsizetype(count) : 0;
    if (unpaired)
        *unpaired = messages.mid(0, first);
    ZSeqNumberEnumerator UIDs(set);
    for (qsizetype i = first; i < total; ++i) {
        // Taken before the flags are read, so a message that turns out to be removed uses up its
        // UID and the later pairs stay in step.
        const quint64 uid = UIDs.nextNumber();
        if (uid == ZSequenceSet::notFound)
            break;
        try {
            const QString list = unkeptFlagList(*messages.at(i), permanentFlags);
            if (!list.isNull())
                cache.insert(QString::number(uid), list);
        } catch (const ZException &e) {
            if (!isRemoved(e))
                throw;
        }
    }
    return cache;
}

ZIMAPFlagCaches ZIMAPFlagCaches::read(const ZFolderProperty &property)
{
    ZIMAPFlagCaches caches;
    // A cache that is not in the file becomes an empty map, which apply and consume pass over.
    caches.m_keywords = ostrel::userFlagsCache(property).value_or(QVariantMap());
    caches.m_flags = ostrel::flagsCache(property).value_or(QVariantMap());
    caches.m_UIDFlags = ostrel::UIDFlagsCache(property).value_or(QVariantMap());
    // A copy may arrive with another received time than the one its entry
    // was made with (a server that sets the time of the copy): the entry
    // still belongs to the same Message-ID. The first entry of a bare key
    // stands for it.
    for (auto it = caches.m_flags.cbegin(); it != caches.m_flags.cend(); ++it) {
        // The map runs in key order, so of "<id> 100" and "<id> 200" the value of "<id> 100" is
        // taken.
        const QString bare = bareKeyOf(it.key());
        if (!caches.m_flagsByBareKey.contains(bare))
            caches.m_flagsByBareKey.insert(bare, it.value());
    }
    return caches;
}

void ZIMAPFlagCaches::apply(const ZMessageList &messages, const std::shared_ptr<ZFlags> &permanentFlags) const
{
    if (isEmpty())
        return;
    for (const std::shared_ptr<ZMessage> &message : messages) {
        try {
            if (!m_keywords.isEmpty()) {
                const QStringList names = m_keywords.value(messageIDOrNull(*message)).toStringList();
                // Keywords are set in memory only and are not sent to the server, whatever the
                // permanent flags say.
                if (!names.isEmpty())
                    setFlagsInMemory(*message, withFlags(message->flags(), 0, names));
            }
            if (!m_flags.isEmpty()) {
                QString bare;
                const QString key = ZIMAPFlagsCacheKeyForMessage(*message, &bare);
                const QVariant entry = m_flags.value(key);
                // The exact key wins; the bare key is a fallback for a copy whose time has
                // changed.
                applyFlagList(*message, entry.isValid() ? entry : m_flagsByBareKey.value(bare), permanentFlags);
            }
            if (!m_UIDFlags.isEmpty()) {
                const qint64 uid = messageUID(*message);
                if (uid >= 0)
                    applyFlagList(*message, m_UIDFlags.value(QString::number(uid)), permanentFlags);
            }
        } catch (const ZException &e) {
            if (!isRemoved(e))
                throw;
        }
    }
}

void ZIMAPFlagCaches::consume(ZFolderProperty &property) const
{
    // Nothing was read, so the file is not written either.
    if (isEmpty())
        return;
    if (!m_keywords.isEmpty())
        ostrel::removeUserFlagsCache(property, m_keywords);
    if (!m_flags.isEmpty())
        ostrel::removeFlagsCache(property, m_flags);
    if (!m_UIDFlags.isEmpty())
        ostrel::removeUIDFlagsCache(property, m_UIDFlags);
    // Written once, after all three caches have been changed.
    property.synchronize();
}
