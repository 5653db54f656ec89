#pragma once
// ZSequenceSet: a set of message sequence numbers or UIDs as IMAP writes
// them ("1,3:5,9:*"), kept as an ordered list of ranges in the order they
// were given. A range may run downwards ("7:5"), so the order of numbers
// survives: COPYUID and APPENDUID pair source and destination UIDs by
// position. The list is neither sorted nor merged until coalesce() runs, so a
// number may stand in several ranges and is then counted and enumerated once
// per range.
//
// Numbers run from 0 to maxNumber (2^63 - 2), which stands for "*";
// notFound (2^63 - 1) answers firstNumber, lastNumber and nextNumber when
// there is no number. Counting, membership and writing walk the ranges
// without expanding them; only numbersInNumberRange and allNumbers expand,
// so their size is the set's count: use them on sets whose count is known to
// be small (a COPYUID record checks its count when it is made).
//
// ZSequenceSet is immutable and may be shared between threads;
// ZMutableSequenceSet and ZSeqNumberEnumerator belong to one thread at a
// time, and a set must not change while an enumerator walks it.

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

#include "Platform/runtime/ZObject.h"

class ZMutableSequenceSet;
class ZSeqNumberEnumerator;

class ZSequenceSet : public ZObject {
    Z_OBJECT(ZSequenceSet)
public:
    using Ref = std::shared_ptr<ZSequenceSet>;

    static constexpr quint64 maxNumber = (quint64(1) << 63) - 2; // "*"
    static constexpr quint64 notFound = (quint64(1) << 63) - 1;

    // Both ends included; first > last is a reverse range.
    struct Range {
        quint64 first;
        quint64 last;
        friend bool operator==(const Range &, const Range &) = default;
    };

    ZSequenceSet() = default;
    // One number. Raises NSRangeException above maxNumber.
    explicit ZSequenceSet(quint64 number);
    // One range, its ends in the order given. Raises NSRangeException when
    // an end is above maxNumber.
    ZSequenceSet(quint64 first, quint64 last);
    // A copy of the other's ranges; empty for null.
    explicit ZSequenceSet(const ZSequenceSet *other);
    // Reads the text form (see sequenceSetWithString).
    explicit ZSequenceSet(const QString &text);
    ~ZSequenceSet() override;

    static Ref sequenceSet() { return std::make_shared<ZSequenceSet>(); }
    static Ref sequenceSetWithNumber(quint64 number);
    static Ref sequenceSetWithNumbersInRange(quint64 first, quint64 last);
    // Reads "n", "n:m" and "*" items separated by ",", white space allowed
    // around every item; "*" is maxNumber and "7:5" stays a reverse range.
    // Reading stops quietly at the first item that is not one (a negative
    // number, a number above maxNumber, a ":" without its end), keeping the
    // items before it. A null text gives an empty set.
    static Ref sequenceSetWithString(const QString &text);

    // The sum of the ranges' lengths (saturating at the largest quint64).
    quint64 count() const;
    bool isEmpty() const { return _data.empty(); }
    // The first end of the first range and the last end of the last one;
    // notFound when empty.
    quint64 firstNumber() const;
    quint64 lastNumber() const;
    bool containsNumber(quint64 number) const;
    // Every number between the two (in either order) is in the set.
    bool containsNumbersInRange(quint64 first, quint64 last) const;
    // Every number of the other set is here; false for null or empty.
    bool containsNumbers(const ZSequenceSet *other) const;

    std::shared_ptr<ZSeqNumberEnumerator> numberEnumerator() const;
    // The numbers within the two bounds (either order), in enumeration order.
    QList<quint64> numbersInNumberRange(quint64 bound1, quint64 bound2) const;
    QList<quint64> allNumbers() const { return numbersInNumberRange(0, maxNumber); }

    // The same ranges in the same order; null counts as empty.
    bool isEqualToSequenceSet(const ZSequenceSet *other) const;
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    // The text form, reverse ranges as written ("7:5"); "" when empty.
    QString description() const override;
    // The text form for a server: every reverse range written upwards
    // ("7:5" as "5:7", "*:5" as "5:*"), the same numbers in a form every
    // server reads, as long as the range list whatever the ranges hold.
    QString descriptionWithoutReverseRanges() const;

    // The receiver when it is immutable and owned by a shared_ptr, else an
    // immutable copy.
    Ref copy() const;
    std::shared_ptr<ZMutableSequenceSet> mutableCopy() const;

    const std::vector<Range> &ranges() const { return _data; }

protected:
    // Raises NSRangeException "*** <method>: number|range out of bounds".
    static void checkNumber(quint64 number, const char *method);
    static void checkRange(quint64 first, quint64 last, const char *method);

    std::vector<Range> _data;

private:
    QString descriptionWithReverseRanges(bool upwards) const;
};

class ZMutableSequenceSet : public ZSequenceSet {
    Z_OBJECT(ZMutableSequenceSet)
public:
    using Ref = std::shared_ptr<ZMutableSequenceSet>;
    using ZSequenceSet::ZSequenceSet;

    static Ref sequenceSet() { return std::make_shared<ZMutableSequenceSet>(); }

    // Appends a range (ends in the order given) at the end, merging nothing.
    // Raise NSRangeException past maxNumber.
    void addNumber(quint64 number);
    void addNumbersInRange(quint64 first, quint64 last);
    void addNumbers(const ZSequenceSet *other);
    // For numbers that arrive in order: grows the last range when the new
    // range continues it in its direction (5, 6, 7 make 5:7; 7, 6, 5 make
    // 7:5), else appends. Raise NSRangeException past maxNumber.
    void appendNumber(quint64 number);
    void appendNumbersInRange(quint64 first, quint64 last);
    void appendNumbers(const ZSequenceSet *other);
    // Removes every number between the two (either order) from every range;
    // a range keeps its direction and may split in two.
    void removeNumber(quint64 number) { removeNumbersInRange(number, number); }
    void removeNumbersInRange(quint64 first, quint64 last);
    void removeNumbers(const ZSequenceSet *other);
    void removeAllNumbers() { _data.clear(); }
    // Sorts and merges into upward, disjoint, non-touching ranges.
    void coalesce();
};
