/*
 * Asks the server two questions around a replayed step: which UID comes next in a folder, and
 * which messages from that UID on match the wanted ones. Both commands do their server work inside
 * a ZIMAPCommandFrame and leave the answer in fields to be read afterwards. The search narrows in
 * stages, from UID range to second of arrival to Message-ID, or to size and header digest. It
 * reports a match only when exactly one candidate is left, so doubt ends in -1 and not in a guess.
 */
#include "Ostrel/accountcommands/offline/ZIMAPArrivalCommands.h"

#include <QCryptographicHash>
#include <QSet>
#include <cmath>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPStatus.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZIMAPUIDNextCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPArrivalSearchCommand, ZIMAPAccountCommand, 0) {}

namespace {

// INTERNALDATE carries whole seconds.
bool arrivalSameSecond(const std::optional<ZDate> &a, const std::optional<ZDate> &b)
{
    // Compares the floored seconds: 10.2 and 10.9 agree, 10.9 and 11.0 do not. A missing date
    // equals nothing, not even another missing date.
    return a && b && std::floor(a->timeIntervalSince1970()) == std::floor(b->timeIntervalSince1970());
}

QByteArray arrivalHeaderDigest(const std::shared_ptr<ZHeaders> &headers)
{
    const auto lines = headers ? headers->allHeaderLinesEnumerator() : nullptr;
    if (!lines)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Only a null line ends the loop; an empty one is hashed like the others. The newline added
    // after each line keeps the boundaries in the digest, so "ab", "c" and "a", "bc" differ.
    for (QByteArray line; !(line = lines->nextLine()).isNull();) {
        hash.addData(line);
        hash.addData("\n");
    }
    return hash.result();
}

} // namespace

// Uses the same routine as the search does for the server's copy; a change to one side alone would
// stop digests from matching.
QByteArray ZIMAPArrivalSearchCommand::headerDigestOfMessage(const QByteArray &bytes)
{
    return arrivalHeaderDigest(ZHeaders::headersWithData(bytes));
}

ZIMAPUIDNextCommand::ZIMAPUIDNextCommand(std::shared_ptr<ZObject> account, const QString &folderName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName)
{
}

void ZIMAPUIDNextCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolder(_fullName);
        try {
            // An opened folder's own UIDNEXT saves the status request. With 120 there, the result
            // is 120 and the folder exists; without a positive value the status is asked, and a
            // status that reports none gives 1 with the folder still existing.
            const qint64 next = server->isOpened() ? server->UIDNext() : -1;
            const auto status = next > 0 ? nullptr : server->status();
            const qint64 value = next > 0 ? next : (status ? status->UIDNEXT() : -1);
            _UIDNext = value > 0 ? value : 1;
            _exists = next > 0 || status;
        } catch (const ZException &e) {
            // A destination that is not there yet (an append creates it)
            // holds nothing the step could have made.
            if (!zb::isName(e, ZProtocolCommandFailedException) && !zb::isName(e, ZFolderNotFoundException))
                throw;
            _UIDNext = 1;
            _exists = false;
        }
    });
}

// Clamps the first UID to 1, the lowest UID IMAP allows.
ZIMAPArrivalSearchCommand::ZIMAPArrivalSearchCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                                     qint64 firstUID, QList<Wanted> wanted)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _firstUID(std::max<qint64>(1, firstUID)),
      _wanted(std::move(wanted))
{
}

void ZIMAPArrivalSearchCommand::doInvoke()
{
    // Filled before any server work, so each early return leaves one -1 per wanted message and the
    // indexes stay in step with the wanted list.
    _found = QList<qint64>(_wanted.size(), -1);
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        std::shared_ptr<ZIMAPFolder> server;
        try {
            server = frame.serverFolderForUIDs(_fullName);
        } catch (const ZException &e) {
            // No folder: nothing arrived there.
            if (zb::isName(e, ZProtocolCommandFailedException) || zb::isName(e, ZFolderNotFoundException))
                return;
            throw;
        }
        const auto range = ZSequenceSet::sequenceSetWithNumbersInRange(quint64(_firstUID), ZSequenceSet::maxNumber);
        ZMessageList candidates;
        // "n:*" also names the last message when it is below n.
        for (const auto &message : server->messagesWithUIDSet(range)) {
            const auto onServer = std::dynamic_pointer_cast<ZIMAPMessage>(message);
            // With a first UID of 50 and a highest message of 47, the range "50:*" returns 47, and
            // this test drops it.
            if (onServer && onServer->UID() >= _firstUID)
                candidates << message;
        }
        if (candidates.isEmpty())
            return;
        ZFetchProfile profile;
        // Asked for in one call for all candidates, since the loop below compares these for each
        // wanted message; the envelope carries the Message-ID.
        profile.setItems({ZFetchProfileItemInternalDate, ZFetchProfileItemSize, ZFetchProfileItemEnvelope});
        server->fetchItemsInProfile(profile, candidates);
        // Read only for messages of a wanted size and second: one fetch each.
        QHash<qint64, QByteArray> digests;
        const auto headerDigestOf = [&digests](const std::shared_ptr<ZIMAPMessage> &message) {
            const auto known = digests.constFind(message->UID());
            if (known != digests.constEnd())
                return *known;
            return *digests.insert(message->UID(), arrivalHeaderDigest(message->headers()));
        };
        // UIDs already given to an earlier wanted message. If two equal messages are wanted and
        // only UID 50 matches, the first gets 50 and the second stays at -1.
        QSet<qint64> taken;
        for (qsizetype i = 0; i < _wanted.size(); ++i) {
            const Wanted &wanted = _wanted[i];
            // Too little to go on: no date, or neither a Message-ID nor a known size.
            if (!wanted.date || (wanted.messageID.isEmpty() && wanted.size < 0))
                continue;
            QList<qint64> matches;
            for (const auto &message : candidates) {
                const auto onServer = std::dynamic_pointer_cast<ZIMAPMessage>(message);
                try {
                    if (taken.contains(onServer->UID()) || !arrivalSameSecond(onServer->receivedDate(), wanted.date))
                        continue;
                    if (!wanted.messageID.isEmpty()) {
                        // A wanted Message-ID decides together with the second of arrival; size
                        // and digest are not looked at.
                        if (onServer->messageID() == wanted.messageID)
                            matches << onServer->UID();
                    } else if (onServer->size() == wanted.size
                               && (wanted.headerDigest.isEmpty()
                                   || headerDigestOf(onServer) == wanted.headerDigest)) {
                        // The digest test stands last in the condition, so headers are read only
                        // when second and size agree. An empty wanted digest lets size and second
                        // decide.
                        matches << onServer->UID();
                    }
                } catch (const ZException &e) {
                    // A candidate removed meanwhile is passed over for this wanted message; other
                    // errors end the search.
                    if (!zb::isName(e, ZMessageRemovedException))
                        throw;
                }
            }
            // Two or more matches leave -1 and take nothing: two equal wanted messages facing UIDs
            // 50 and 51 both stay unfound.
            if (matches.size() == 1) {
                _found[i] = matches.first();
                taken.insert(matches.first());
            }
        }
    });
}
