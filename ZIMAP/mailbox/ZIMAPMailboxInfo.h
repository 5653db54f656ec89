#pragma once
// ZIMAPMailboxInfo: what a SELECT or EXAMINE reported (RFC 3501 6.3.1): the
// mailbox's flags, counts, permanent flags, UID values, access mode and
// rights, taken from the untagged data and the response codes of all the
// command's responses. It never fails: what it does not take (alerts,
// unknown codes, other data) is handed back for the response handlers.
// Immutable: any thread.

#include <QList>
#include <memory>

#include "ZIMAP/mailbox/ZIMAPRights.h"
#include "ZMessage/mime/ZFlags.h"

class ZIMAPResponse;
class ZResponse;

class ZIMAPMailboxInfo : public ZObject {
    Z_OBJECT(ZIMAPMailboxInfo)
public:
    using Responses = QList<std::shared_ptr<ZResponse>>;

    // \Answered \Deleted \Draft \Flagged \Seen and the any-keyword mark: the
    // permanent flags of a mailbox that reports none.
    static constexpr quint32 defaultPermanentFlags = 0x8000002f;

    ZIMAPMailboxInfo() = default;
    // Takes FLAGS, EXISTS, RECENT (keys in any case) and the OK responses
    // (tagged or not) with the codes UNSEEN, PERMANENTFLAGS, UIDNEXT,
    // UIDVALIDITY, MYRIGHTS, UIDNOTSTICKY, HIGHESTMODSEQ, NOMODSEQ,
    // READ-ONLY and READ-WRITE. Every other response, and one whose value
    // does not read, goes (cursor reset) into remainingResponses in order;
    // that list is left empty when all were taken. remainingResponses may be
    // null.
    static std::shared_ptr<ZIMAPMailboxInfo> initWithResponses(const Responses &responses,
                                                               Responses *remainingResponses);

    // The mailbox's flags, keywords as the server names them; null when not
    // reported.
    const ZFlags::Ref &FLAGS() const { return _flags; }
    // -1 when not reported.
    qint64 EXISTS() const { return _exists; }
    qint64 RECENT() const { return _recent; }
    qint64 UNSEEN() const { return _unseen; }
    // Keywords translated through the keyword table; defaultPermanentFlags
    // when not reported.
    const ZFlags::Ref &PERMANENTFLAGS() const { return _permanentFlags; }
    qint64 UIDNEXT() const { return _uidNext; }
    qint64 UIDVALIDITY() const { return _uidValidity; }
    bool READ_ONLY() const { return _readOnly; }
    // Null when not reported.
    const ZIMAPRights::Ref &MYRIGHTS() const { return _myRights; }
    bool UIDNOTSTICKY() const { return _uidNotSticky; }
    // 0 when not reported.
    quint64 HIGHESTMODSEQ() const { return _highestModSeq; }
    bool NOMODSEQ() const { return _noModSeq; }

    QString description() const override;

private:
    // True when the response was taken.
    bool take(ZIMAPResponse &response);
    bool takeResponseCode(ZIMAPResponse &response);

    ZFlags::Ref _flags;
    qint64 _exists = -1;
    qint64 _recent = -1;
    qint64 _unseen = -1;
    ZFlags::Ref _permanentFlags;
    qint64 _uidNext = -1;
    qint64 _uidValidity = -1;
    bool _readOnly = false;
    ZIMAPRights::Ref _myRights;
    bool _uidNotSticky = false;
    quint64 _highestModSeq = 0;
    bool _noModSeq = false;
};
