#pragma once
// ZIMAPCopyUID: the COPYUID response code of UIDPLUS (RFC 4315): the
// destination mailbox's UID validity, the UIDs copied and the UIDs their
// copies received, paired by position. Immutable: any thread.

#include <QMap>
#include <QString>
#include <memory>

#include "ZIMAP/wire/ZSequenceSet.h"

class ZIMAPResponse;

class ZIMAPCopyUID : public ZObject {
    Z_OBJECT(ZIMAPCopyUID)
public:
    // Keeps copies of the sets (empty for null).
    explicit ZIMAPCopyUID(qint64 UIDValidity = -1, const ZSequenceSet *sourceUIDSet = nullptr,
                          const ZSequenceSet *destinationUIDSet = nullptr);
    // The COPYUID code of a COPY completion ("[COPYUID 38505 4:6 10:12]"),
    // or null when it has none, when it does not parse, or when a set is
    // empty, holds more UIDs than copiedCount messages were copied, or the two
    // sets differ in size: a server's answer never makes the client walk more
    // numbers than it sent, nor pair UIDs that do not pair.
    static std::shared_ptr<ZIMAPCopyUID> copyUIDWithResponse(ZIMAPResponse &completion,
                                                             quint64 copiedCount);

    qint64 UIDValidity() const { return _UIDValidity; }
    const ZSequenceSet::Ref &sourceUIDSet() const { return _sourceUIDSet; }
    const ZSequenceSet::Ref &destinationUIDSet() const { return _destinationUIDSet; }
    // Each source UID to the destination UID at the same position. Raises
    // NSInvalidArgumentException when the sets differ in size. Expands both
    // sets: made by copyUIDWithResponse, their size is bounded.
    QMap<quint64, quint64> dictionaryRepresentation() const;
    // "[COPYUID 38505 4:6 10:12]".
    QString description() const override;

private:
    qint64 _UIDValidity;
    ZSequenceSet::Ref _sourceUIDSet;
    ZSequenceSet::Ref _destinationUIDSet;
};
