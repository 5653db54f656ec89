/*
 * Reads the validity and the two UID sets of a COPY completion and pairs them by position. The
 * parser checks that both sets have the same size before it builds an object, and
 * dictionaryRepresentation expands them into a map on demand.
 */
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

Z_DEFINE_CLASS(ZIMAPCopyUID, ZObject, 0) {}

ZIMAPCopyUID::ZIMAPCopyUID(qint64 UIDValidity, const ZSequenceSet *sourceUIDSet,
                           const ZSequenceSet *destinationUIDSet)
    : _UIDValidity(UIDValidity),
      _sourceUIDSet(std::make_shared<ZSequenceSet>(sourceUIDSet)),
      _destinationUIDSet(std::make_shared<ZSequenceSet>(destinationUIDSet))
{}

std::shared_ptr<ZIMAPCopyUID> ZIMAPCopyUID::copyUIDWithResponse(ZIMAPResponse &completion,
                                                                quint64 copiedCount)
{
    if (!completion.readResponseCodeNamed("COPYUID"))
        return nullptr;
    const qint64 validity = completion.readLongLongNumber();
    const ZSequenceSet::Ref source = zimap::readUIDSetOfResponseCode(completion, copiedCount);
    // A failed source leaves the destination null too, so the test below needs to check only the
    // destination before it uses both sets.
    const ZSequenceSet::Ref destination = source ? zimap::readUIDSetOfResponseCode(completion, copiedCount) : nullptr;
    completion.reset();
    if (validity < 0 || !destination || source->count() != destination->count())
        return nullptr;
    return std::make_shared<ZIMAPCopyUID>(validity, source.get(), destination.get());
}

QMap<quint64, quint64> ZIMAPCopyUID::dictionaryRepresentation() const
{
    // Checked again because the public constructor takes sets of different sizes, and the loop
    // below indexes destinations by the positions of sources.
    if (_sourceUIDSet->count() != _destinationUIDSet->count())
        ZException::raise(NSInvalidArgumentException,
                          "*** -[ZIMAPCopyUID dictionaryRepresentation]: %llu source and %llu "
                          "destination UIDs",
                          _sourceUIDSet->count(), _destinationUIDSet->count());
    const QList<quint64> sources = _sourceUIDSet->allNumbers();
    const QList<quint64> destinations = _destinationUIDSet->allNumbers();
    QMap<quint64, quint64> map;
    // For 4:6 and 10:12 the map is 4 to 10, 5 to 11 and 6 to 12.
    for (qsizetype i = 0; i < sources.size(); ++i)
        map.insert(sources[i], destinations[i]);
    return map;
}

QString ZIMAPCopyUID::description() const
{
    return zFormat("[COPYUID %lld %@ %@]", _UIDValidity, _sourceUIDSet->description(),
                   _destinationUIDSet->description());
}
