/*
 * Hands out the numbers of a sequence set one per call, in the order of its ranges, leaving out
 * those outside the minimum and maximum. Ranges may run upwards or downwards. The state is a range
 * index and an offset from that range's first number.
 */
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZSeqNumberEnumerator, ZObject, 0) {}

ZSeqNumberEnumerator::ZSeqNumberEnumerator(std::shared_ptr<const ZSequenceSet> set)
    : _set(std::move(set))
{}

void ZSeqNumberEnumerator::nextRange()
{
    ++_position;
    _positionInRange = 0;
}

quint64 ZSeqNumberEnumerator::nextNumber()
{
    if (!_set)
        return ZSequenceSet::notFound;
    // Read through the set each time: a set changed under the enumerator
    // gives odd numbers, never a read out of bounds.
    const auto &ranges = _set->ranges();
    while (_position < ranges.size()) {
        const ZSequenceSet::Range r = ranges[_position];
        quint64 candidate = 0;
        bool lastOfRange = false;
        if (r.first <= r.last) {
            // Comparing offsets avoids computing last + 1, which could overflow.
            if (_positionInRange > r.last - r.first) {
                nextRange();
                continue;
            }
            candidate = r.first + _positionInRange;
            if (candidate < _minNumber) {
                if (r.last < _minNumber) {
                    nextRange();
                    continue;
                }
                // Jumps instead of counting: in 1:1000 with a minimum of 500 the offset becomes
                // 499.
                _positionInRange = _minNumber - r.first;
                candidate = _minNumber;
            }
            // The numbers only rise from here, so the rest of the range is out too.
            if (candidate > _maxNumber) {
                nextRange();
                continue;
            }
            lastOfRange = candidate == r.last;
        } else {
            if (_positionInRange > r.first - r.last) {
                nextRange();
                continue;
            }
            candidate = r.first - _positionInRange;
            if (candidate > _maxNumber) {
                if (r.last > _maxNumber) {
                    nextRange();
                    continue;
                }
                // In 9:5 with a maximum of 7 the offset becomes 2.
                _positionInRange = r.first - _maxNumber;
                candidate = _maxNumber;
            }
            if (candidate < _minNumber) {
                nextRange();
                continue;
            }
            lastOfRange = candidate == r.last;
        }
        // Leaving at the last number keeps the offset from wrapping on a range that spans all of
        // quint64.
        if (lastOfRange)
            nextRange();
        else
            ++_positionInRange;
        return candidate;
    }
    return ZSequenceSet::notFound;
}
