#pragma once
// ZIMAPMessageTable: the messages of an open IMAP folder in server order,
// with their sequence numbers kept current through EXISTS and EXPUNGE, and
// an index by UID filled as UIDs become known. An expunged message stays
// in the table, marked, until the next compaction. Owned by its folder and
// used by one thread at a time with it.
//
// A message object is made the first time someone asks for its position
// and kept from then on, so a message not asked for costs nothing: the
// count a server claims is a number, not an allocation. Positions run from
// 1 to count(); the sequence number of a position not made yet follows
// from the expunged positions before it.

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class ZFetchProfile;
class ZFetchProfileCondition;
class ZFlags;
class ZFolder;
class ZIMAPFetchData;
class ZIMAPMessage;
class ZIMAPMessageFolder;
class ZMutableSequenceSet;

using ZIMAPMessageList = QList<std::shared_ptr<ZIMAPMessage>>;

class ZIMAPMessageTable {
public:
    ZIMAPMessageTable(const std::weak_ptr<ZFolder> &folder, const std::weak_ptr<ZIMAPMessageFolder> &host);
    ~ZIMAPMessageTable();

    // Every message in position order, each made when not made yet.
    ZIMAPMessageList messages();
    // The message at a position (1 to count()), made when not made yet;
    // null outside.
    std::shared_ptr<ZIMAPMessage> messageAtPosition(qint64 position);
    // The messages at the last n positions, made when not made yet.
    ZIMAPMessageList lastMessages(qint64 n);
    // Positions, expunged ones included until the next compaction.
    qint64 count() const { return _count; }
    // How many message objects exist.
    qint64 madeCount() const { return qint64(_made.size()); }
    // The server's message count as the responses told it.
    qint64 realTotal() const { return _realTotal; }
    void setRealTotal(qint64 total) { _realTotal = total; }

    // The message whose sequence number is n (made when not made yet);
    // null when none.
    std::shared_ptr<ZIMAPMessage> messageWithSequenceNumber(qint64 number);
    std::shared_ptr<ZIMAPMessage> messageWithUID(qint64 uid) const;
    qint64 indexedUIDCount() const { return _UIDMap.size(); }
    const QHash<qint64, std::shared_ptr<ZIMAPMessage>> &UIDIndex() const { return _UIDMap; }
    // Indexes the message; another one under the UID is logged and replaced.
    void setMessageForUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid);
    void removeMessageForUID(qint64 uid);
    // Gives the message the UID and indexes it; a different UID already set
    // raises NSInternalInconsistencyException.
    void takeUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid);

    // EXISTS n above the known total: as many new positions appended, none
    // made; answers how many. A total above ZIMAPMaxMessageCount counts as
    // that bound (the engine ends the connection before one gets here).
    qint64 existsResponse(qint64 total);
    // EXPUNGE n: the message marked expunged (the later ones renumbered), or
    // null (logged when no message has the number). A number below 1 during
    // an expunge makes the answer untrusted: later ones are ignored.
    std::shared_ptr<ZIMAPMessage> expungeResponse(qint64 number, bool duringExpunge);
    bool isExpungeResponseInvalid() const { return _invalidExpungeResponse; }
    void clearInvalidExpungeResponse() { _invalidExpungeResponse = false; }
    // Removes the expunged messages (from the index too) and renumbers the
    // rest; with an untrusted answer by position. Answers the removed ones.
    ZIMAPMessageList compact();

    // The sequence numbers (or UIDs, which may ask the server) of the
    // messages not expunged and, with a condition, lacking something it asks.
    std::shared_ptr<ZMutableSequenceSet> sequenceSetForMessages(const ZIMAPMessageList &messages,
                                                                const ZFetchProfileCondition *condition,
                                                                bool useUIDs) const;
    // Keeps the items of one reply of a fetch by profile in its message;
    // false, keeping nothing, when no message has the reply's number.
    bool takeFetchData(const ZIMAPFetchData &reply, bool wholeHeaderAsked, const QStringList &headerNames);

    // The flags with the keywords that would take the folder past
    // ZIMAPMaxKeywordsPerFolder distinct ones left out, with one log line
    // when any is; the flags themselves when none is.
    std::shared_ptr<ZFlags> flagsWithinKeywordBound(const std::shared_ptr<ZFlags> &flags);

    // Lets every message go (their folder operations then raise).
    void clear();

private:
    // The position holding sequence number n among positions not expunged.
    qint64 positionOfSequenceNumber(qint64 number) const;
    // Expunged positions (from EXPUNGE responses) below a position.
    qint64 expungedBefore(qint64 position) const;

    std::weak_ptr<ZFolder> _folder;
    std::weak_ptr<ZIMAPMessageFolder> _host;
    qint64 _count = 0;
    std::map<qint64, std::shared_ptr<ZIMAPMessage>> _made; // by position
    std::vector<qint64> _expungedPositions;                 // ascending
    QHash<qint64, std::shared_ptr<ZIMAPMessage>> _UIDMap;
    QSet<QString> _keywords; // lower-cased, at most ZIMAPMaxKeywordsPerFolder
    qint64 _realTotal = 0;
    bool _invalidExpungeResponse = false;
};

// What a fetch profile asks of each message.
ZFetchProfileCondition zFetchProfileCondition(const ZFetchProfile &profile);
