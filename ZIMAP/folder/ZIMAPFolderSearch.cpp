// Searching an open ZIMAPFolder on the server and finding messages by UID.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/folder/ZIMAPSearchKeys.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/service/ZArgument.h"

#include <QMap>
#include <algorithm>

// Turns search terms and UID sets into server searches and maps the answers back to messages of
// the open folder. Searches for messages run by sequence number and look up each hit in the table,
// while UIDsMatchingSearchTerm hands back the bare UIDs. A term without a server form is searched
// by the base class instead. Lookups by UID try the table's index first, ask the server only for
// what is missing, and leave what they learn in the table for later calls.
void ZIMAPFolder::appendSearchKeys(ZArgument &argument, const ZSearchTerm &term) const
{
    // The first outgoing charset that holds every text of the term; ASCII
    // (lossy) when none does.
    ZStringEncoding encoding = NSASCIIStringEncoding;
    const ZMimeCharsetManager &charsets = ZMimeCharsetManager::sharedMimeCharsetManager();
    for (const QString &name : charsets.mimeCharsetNames()) {
        const ZStringEncoding candidate = charsets.stringEncodingForMimeCharsetName(name);
        if (candidate != ZNoStringEncoding && zimap::canBeConvertedToEncoding(term, candidate)) {
            // ASCII needs no CHARSET, being what a server assumes without one. For others the
            // charset has to stand before the search keys, which is why it is added before the
            // keys are appended below.
            if (candidate != NSASCIIStringEncoding) {
                argument.addAtom(QStringLiteral("CHARSET"));
                argument.addAString(name);
            }
            encoding = candidate;
            break;
        }
    }
    argument.appendArgument(zimap::searchKeyArgumentUsingEncoding(term, encoding));
}

QList<qint64> ZIMAPFolder::UIDsMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                  const std::shared_ptr<ZSequenceSet> &UIDSet)
{
    checkOpened();
    // An empty set matches nothing and needs no command, whereas a null set puts no limit on the
    // search.
    if (UIDSet && UIDSet->isEmpty())
        return {};
    auto argument = ZArgument::argument();
    if (term)
        appendSearchKeys(*argument, *term);
    // Search keys placed side by side must all match, so the UID key narrows the term. Without a
    // term, a set of 3:9 is sent as just "UID 3:9".
    if (UIDSet) {
        argument->addAtom(QStringLiteral("UID"));
        argument->addAtom(UIDSet->descriptionWithoutReverseRanges());
    } else if (!term) {
        // SEARCH needs at least one key, so a call with neither term nor set asks for all
        // messages.
        argument->addAtom(QStringLiteral("ALL"));
    }
    return protocol()->searchWithArgument(argument, ZIMAPNumbering::UID);
}

ZMessageList ZIMAPFolder::searchMessages(const std::shared_ptr<ZSearchTerm> &term, const QString &set,
                                         const ZMessageList &localScope)
{
    auto argument = ZArgument::argument();
    if (term) {
        try {
            appendSearchKeys(*argument, *term);
        } catch (const ZException &e) {
            // Only a term that cannot be expressed leads to the local search. A null set stands
            // for the whole folder; otherwise the local search is held to the same messages the
            // set was built from.
            if (e.name() != ZSearchException)
                throw;
            // No IMAP form: searched here instead.
            return set.isNull() ? ZFolder::messagesMatchingSearchTerm(term)
                                : ZFolder::messagesMatchingSearchTerm(term, localScope);
        }
    }
    // A sequence set is a search key of its own, so "2,5:7" limits the hits to those four
    // messages.
    if (!set.isNull())
        argument->addAtom(set);
    else if (!term)
        argument->addAtom(QStringLiteral("ALL"));
    ZMessageList found;
    for (qint64 number : protocol()->searchWithArgument(argument, ZIMAPNumbering::Sequence)) {
        // A number the table does not know is logged and skipped, so the result can be shorter
        // than the server's answer.
        if (auto message = _table->messageWithSequenceNumber(number))
            found << message;
        else
            ZLog("Message for message number %lld not found", number);
    }
    return found;
}

ZMessageList ZIMAPFolder::messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    checkOpened();
    return searchMessages(term, QString(), {});
}

ZMessageList ZIMAPFolder::messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                     const ZMessageList &messages)
{
    checkOpened();
    const QString set = sequenceSetTextForMessages(messages);
    // Ending here matters: a null text passed on would widen the search to the whole folder.
    if (set.isEmpty())
        return {};
    return searchMessages(term, set, messages);
}

QString ZIMAPFolder::sequenceSetTextForMessages(const ZMessageList &messages) const
{
    ZIMAPMessageList own;
    for (const auto &message : messages)
        if (auto imap = std::dynamic_pointer_cast<ZIMAPMessage>(message))
            own << imap;
    // Messages of other types have been dropped, so the text can be empty even for a list that is
    // not; callers test for that before sending it.
    return _table->sequenceSetForMessages(own, nullptr, false)->descriptionWithoutReverseRanges();
}

std::shared_ptr<ZIMAPMessage> ZIMAPFolder::messageWithUID(qint64 uid)
{
    checkOpened();
    if (auto message = _table->messageWithUID(uid))
        return message;
    // The answer is asked for as a sequence number because the table can look that up even for a
    // message whose UID is still unknown.
    const QList<qint64> hits = protocol()->search(QString(), "UID " + QString::number(uid), ZIMAPNumbering::Sequence);
    const auto message = hits.isEmpty() ? nullptr : _table->messageWithSequenceNumber(hits.first());
    if (!message)
        return nullptr;
    // A different UID already cached at this position means that table and server disagree, so
    // this raises before takeUID is reached.
    if (message->cachedUID() != -1 && message->cachedUID() != uid)
        ZException::raise(NSInternalInconsistencyException, "UID of message %lld is already set to %lld (%lld)",
                          message->sequenceNumber(), message->cachedUID(), uid);
    _table->takeUID(message, uid);
    return message;
}

ZMessageList ZIMAPFolder::messagesWithUIDSet(const std::shared_ptr<ZSequenceSet> &UIDs)
{
    checkOpened();
    if (!UIDs || UIDs->isEmpty())
        return {};
    // The UIDs still to find, first in the index.
    const auto wanted = UIDs->mutableCopy();
    // Works on a copy, since found UIDs are struck from it while the caller's set is still needed
    // below for its ranges and their order.
    wanted->coalesce();
    for (auto it = _table->UIDIndex().cbegin(); it != _table->UIDIndex().cend() && !wanted->isEmpty(); ++it)
        if (it.key() >= 0 && wanted->containsNumber(quint64(it.key())))
            wanted->removeNumber(quint64(it.key()));
    // Once every message has an indexed UID, a UID still wanted cannot belong to this folder, and
    // the fetch is spared.
    if (!wanted->isEmpty() && _table->indexedUIDCount() < _table->count())
        fetchIntoTable(wanted->descriptionWithoutReverseRanges(), QStringList{"UID"}, ZIMAPNumbering::UID,
                       false, {});
    // The indexed messages in the set, by UID; then each range of the set in
    // its own direction. Walking the messages rather than the numbers keeps
    // a wide range with few messages cheap.
    QMap<quint64, std::shared_ptr<ZIMAPMessage>> inSet;
    // The index is walked a second time because the fetch may have added UIDs to it.
    for (auto it = _table->UIDIndex().cbegin(); it != _table->UIDIndex().cend(); ++it)
        if (it.key() >= 0 && UIDs->containsNumber(quint64(it.key())))
            inSet.insert(quint64(it.key()), it.value());
    ZMessageList found;
    for (const ZSequenceSet::Range &range : UIDs->ranges()) {
        // With messages 2, 5 and 8 and the set 9:5,2, the first range gives low 5 and high 9, so
        // the run 5, 8 is reversed to 8, 5; then 2 follows. A UID covered by two ranges is
        // returned twice.
        const quint64 low = qMin(range.first, range.last);
        const quint64 high = qMax(range.first, range.last);
        ZMessageList run;
        for (auto it = inSet.lowerBound(low); it != inSet.cend() && it.key() <= high; ++it)
            run << it.value();
        if (range.first > range.last)
            std::reverse(run.begin(), run.end());
        found << run;
    }
    return found;
}
