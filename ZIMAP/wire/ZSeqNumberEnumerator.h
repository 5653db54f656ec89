#pragma once
// ZSeqNumberEnumerator: walks a sequence set's numbers in list order, each
// range in its own direction, skipping numbers outside [minNumber,
// maxNumber]. It keeps the set alive and reads its ranges at every step, so
// a set changed under it gives odd numbers but never a read out of bounds.
// One thread at a time.

#include <memory>

#include "ZIMAP/wire/ZSequenceSet.h"

class ZSeqNumberEnumerator : public ZObject {
    Z_OBJECT(ZSeqNumberEnumerator)
public:
    // A null set enumerates nothing.
    explicit ZSeqNumberEnumerator(std::shared_ptr<const ZSequenceSet> set = nullptr);

    quint64 minNumber() const { return _minNumber; }
    void setMinNumber(quint64 number) { _minNumber = number; }
    quint64 maxNumber() const { return _maxNumber; }
    void setMaxNumber(quint64 number) { _maxNumber = number; }
    // The next number, or ZSequenceSet::notFound.
    quint64 nextNumber();

private:
    void nextRange();

    std::shared_ptr<const ZSequenceSet> _set;
    size_t _position = 0;
    quint64 _positionInRange = 0;
    quint64 _minNumber = 0;
    quint64 _maxNumber = ZSequenceSet::maxNumber;
};
