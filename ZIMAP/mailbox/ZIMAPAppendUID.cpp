/*
 * Extracts the UID validity and UID set from an APPEND completion. appendUIDWithResponse finds the
 * code, reads both values in wire order and rewinds the completion before judging them. The
 * bounded set reader is shared with the COPYUID parser.
 */
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"

#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

Z_DEFINE_CLASS(ZIMAPAppendUID, ZObject, 0) {}

namespace zimap {

ZSequenceSet::Ref readUIDSetOfResponseCode(ZIMAPResponse &r, quint64 maxCount)
{
    const QString text = r.readAtom(']');
    auto set = ZSequenceSet::sequenceSetWithString(text);
    // With maxCount 2, the set 3955:3956 counts 2 and passes, while 3955:3957 counts 3 and gives
    // null.
    return set->isEmpty() || set->count() > maxCount ? nullptr : set;
}

} // namespace zimap

ZIMAPAppendUID::ZIMAPAppendUID(qint64 UIDValidity, const ZSequenceSet *UIDSet)
    : _UIDValidity(UIDValidity), _UIDSet(std::make_shared<ZSequenceSet>(UIDSet))
{}

std::shared_ptr<ZIMAPAppendUID> ZIMAPAppendUID::appendUIDWithResponse(ZIMAPResponse &completion,
                                                                      quint64 appendedCount)
{
    if (!completion.readResponseCodeNamed("APPENDUID"))
        return nullptr;
    const qint64 validity = completion.readLongLongNumber();
    const ZSequenceSet::Ref set = zimap::readUIDSetOfResponseCode(completion, appendedCount);
    completion.reset();
    // Zero is accepted as a validity; only a negative value is refused.
    if (validity < 0 || !set)
        return nullptr;
    return std::make_shared<ZIMAPAppendUID>(validity, set.get());
}

QString ZIMAPAppendUID::description() const
{
    return zFormat("[APPENDUID %lld %@]", _UIDValidity, _UIDSet->description());
}
