#pragma once
// ZIMAPMessageTable: the messages of an open IMAP folder in server order,
// with their sequence numbers kept current through EXISTS and EXPUNGE, and
// an index by UID filled as UIDs become known. An expunged message stays
// in the table, marked, until the next compaction. Owned by its folder and
// used by one thread at a time with it.

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>

class ZFetchProfile;
class ZFetchProfileCondition;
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

    const ZIMAPMessageList &messages() const { return _messages; }
    qint64 count() const { return _messages.size(); }
    // The server's message count as the responses told it.
    qint64 realTotal() const { return _realTotal; }
    void setRealTotal(qint64 total) { _realTotal = total; }

    // The message whose sequence number is n, scanning from position n on
    // (sequence numbers only fall below positions); null when none.
    std::shared_ptr<ZIMAPMessage> messageWithSequenceNumber(qint64 number) const;
    std::shared_ptr<ZIMAPMessage> messageWithUID(qint64 uid) const;
    qint64 indexedUIDCount() const { return _UIDMap.size(); }
    const QHash<qint64, std::shared_ptr<ZIMAPMessage>> &UIDIndex() const { return _UIDMap; }
    // Indexes the message; another one under the UID is logged and replaced.
    void setMessageForUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid);
    void removeMessageForUID(qint64 uid);
    // Gives the message the UID and indexes it; a different UID already set
    // raises NSInternalInconsistencyException.
    void takeUID(const std::shared_ptr<ZIMAPMessage> &message, qint64 uid);

    // EXISTS n above the known total: the new messages, appended; else none.
    ZIMAPMessageList existsResponse(qint64 total);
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
    // Keeps the items of one reply of a fetch by profile in its message.
    void takeFetchData(const ZIMAPFetchData &reply, bool wholeHeaderAsked, const QStringList &headerNames);

    // Lets every message go (their folder operations then raise).
    void clear();

private:
    std::weak_ptr<ZFolder> _folder;
    std::weak_ptr<ZIMAPMessageFolder> _host;
    ZIMAPMessageList _messages;
    QHash<qint64, std::shared_ptr<ZIMAPMessage>> _UIDMap;
    qint64 _realTotal = 0;
    bool _invalidExpungeResponse = false;
};

// What a fetch profile asks of each message.
ZFetchProfileCondition zFetchProfileCondition(const ZFetchProfile &profile);
