#pragma once
// ZIMAPAppendUID: the APPENDUID response code of UIDPLUS (RFC 4315): the
// destination mailbox's UID validity and the UIDs the appended messages
// received, in the order they were appended. Immutable: any thread.

#include <QString>
#include <memory>

#include "ZIMAP/wire/ZSequenceSet.h"

class ZIMAPResponse;

class ZIMAPAppendUID : public ZObject {
    Z_OBJECT(ZIMAPAppendUID)
public:
    // Keeps a copy of the set (empty for null).
    explicit ZIMAPAppendUID(qint64 UIDValidity = -1, const ZSequenceSet *UIDSet = nullptr);
    // The APPENDUID code of an APPEND completion ("[APPENDUID 38505 3955]"),
    // or null when it has none, when it does not parse, or when its set is
    // empty or holds more UIDs than appendedCount messages were appended: a
    // server's answer never makes the client walk more numbers than it sent.
    static std::shared_ptr<ZIMAPAppendUID> appendUIDWithResponse(ZIMAPResponse &completion,
                                                                 quint64 appendedCount);

    qint64 UIDValidity() const { return _UIDValidity; }
    const ZSequenceSet::Ref &UIDSet() const { return _UIDSet; }
    // "[APPENDUID 38505 3955]".
    QString description() const override;

private:
    qint64 _UIDValidity;
    ZSequenceSet::Ref _UIDSet;
};

namespace zimap {
// A UID set of a response code at the cursor: an atom ended by "]". Null
// when it is empty or holds more than maxCount UIDs.
ZSequenceSet::Ref readUIDSetOfResponseCode(ZIMAPResponse &response, quint64 maxCount);
} // namespace zimap
