/*
 * Keeps a set of message numbers as a plain list of ranges and reads, writes, queries and edits
 * that list. Text passes through a small scanner that yields ranges until the first item it cannot
 * use; numbers given directly have their ends checked first, so stored ends stay at or below
 * maxNumber. Equality, hash and text depend on the order and direction of the ranges, while
 * membership ignores both. Whether one set contains another is tested on sorted, merged copies,
 * which leaves the originals as they were.
 */
#include "ZIMAP/wire/ZSequenceSet.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"

#include <algorithm>
#include <limits>

Z_DEFINE_CLASS(ZSequenceSet, ZObject, 0) {}
Z_DEFINE_CLASS(ZMutableSequenceSet, ZSequenceSet, 0) {}

namespace {

using Range = ZSequenceSet::Range;

quint64 low(const Range &r) { return std::min(r.first, r.last); }
quint64 high(const Range &r) { return std::max(r.first, r.last); }

// The scanner of the text form: white space is skipped before every token.
class ZSetTextReader {
public:
    explicit ZSetTextReader(QStringView text) : m_text(text) {}

    bool skipTo(char16_t c)
    {
        skipSpaces();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // "*" or a signed decimal number that saturates on overflow, as a
    // scanner of 64-bit numbers reads it; false when neither is there.
    bool readEnd(qint64 &value)
    {
        if (skipTo(u'*')) {
            value = qint64(ZSequenceSet::maxNumber);
            return true;
        }
        qsizetype at = m_at;
        bool negative = false;
        if (at < m_text.size() && (m_text[at] == u'+' || m_text[at] == u'-'))
            negative = m_text[at++] == u'-';
        if (at >= m_text.size() || !isDigit(m_text[at]))
            return false;
        quint64 magnitude = 0;
        constexpr quint64 cap = quint64(std::numeric_limits<qint64>::max());
        for (; at < m_text.size() && isDigit(m_text[at]); ++at) {
            const quint64 digit = quint64(m_text[at].unicode() - u'0');
            // Dividing the cap avoids the overflow that the multiplication could bring. Once at
            // cap the value stays there, since cap is above (cap - digit) / 10, and the loop still
            // consumes the remaining digits.
            magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
        }
        m_at = at;
        value = negative ? (magnitude == cap ? std::numeric_limits<qint64>::min() : -qint64(magnitude))
                         : qint64(magnitude);
        return true;
    }

private:
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    void skipSpaces()
    {
        while (m_at < m_text.size() && m_text[m_at].isSpace())
            ++m_at;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

QString endText(quint64 n)
{
    return n == ZSequenceSet::maxNumber ? QStringLiteral("*") : QString::number(n);
}

} // namespace

ZSequenceSet::ZSequenceSet(quint64 number)
{
    checkNumber(number, "-[ZSequenceSet initWithNumber:]");
    _data.push_back({number, number});
}

ZSequenceSet::ZSequenceSet(quint64 first, quint64 last)
{
    checkRange(first, last, "-[ZSequenceSet initWithNumbersInRange:]");
    _data.push_back({first, last});
}

ZSequenceSet::ZSequenceSet(const ZSequenceSet *other)
{
    if (other)
        _data = other->_data;
}

// Keeps the ranges read before the first break. "1,3:5,x" gives 1 and 3:5; "1,4:" gives 1 alone,
// as a range is stored after both its ends are known; "1 2" gives 1, as no comma follows it.
ZSequenceSet::ZSequenceSet(const QString &text)
{
    ZSetTextReader reader(text);
    for (;;) {
        qint64 first = 0;
        if (!reader.readEnd(first))
            break;
        qint64 last = first;
        if (reader.skipTo(u':') && !reader.readEnd(last))
            break;
        // A negative number, or one the scanner saturated, ends the set.
        constexpr qint64 overflow = std::numeric_limits<qint64>::max();
        // The largest qint64 is both the scanner's cap and notFound, so refusing it keeps notFound
        // out of the set; "*" passes, being one less.
        if (first < 0 || last < 0 || first == overflow || last == overflow)
            break;
        _data.push_back({quint64(first), quint64(last)});
        if (!reader.skipTo(u','))
            break;
    }
}

ZSequenceSet::~ZSequenceSet() = default;

ZSequenceSet::Ref ZSequenceSet::sequenceSetWithNumber(quint64 number)
{
    return std::make_shared<ZSequenceSet>(number);
}

ZSequenceSet::Ref ZSequenceSet::sequenceSetWithNumbersInRange(quint64 first, quint64 last)
{
    return std::make_shared<ZSequenceSet>(first, last);
}

ZSequenceSet::Ref ZSequenceSet::sequenceSetWithString(const QString &text)
{
    return std::make_shared<ZSequenceSet>(text);
}

void ZSequenceSet::checkNumber(quint64 number, const char *method)
{
    if (number > maxNumber)
        ZException::raise(NSRangeException, "*** %@: number out of bounds", QString::fromLatin1(method));
}

void ZSequenceSet::checkRange(quint64 first, quint64 last, const char *method)
{
    if (first > maxNumber || last > maxNumber)
        ZException::raise(NSRangeException, "*** %@: range out of bounds", QString::fromLatin1(method));
}

quint64 ZSequenceSet::count() const
{
    quint64 total = 0;
    for (const Range &r : _data) {
        // Cannot overflow: the longest range, 0 to maxNumber, has 2^63 - 1 numbers. The sum can,
        // so the room left is compared before adding. Overlaps count again: 1:3 and 2 give 3 + 1 =
        // 4.
        const quint64 length = high(r) - low(r) + 1;
        total = total > std::numeric_limits<quint64>::max() - length
                    ? std::numeric_limits<quint64>::max()
                    : total + length;
    }
    return total;
}

// The first end in list order, not the smallest number: "7:5,1" answers 7 here and 1 from
// lastNumber.
quint64 ZSequenceSet::firstNumber() const
{
    return _data.empty() ? notFound : _data.front().first;
}

quint64 ZSequenceSet::lastNumber() const
{
    return _data.empty() ? notFound : _data.back().last;
}

bool ZSequenceSet::containsNumber(quint64 number) const
{
    return std::any_of(_data.begin(), _data.end(),
                       [number](const Range &r) { return low(r) <= number && number <= high(r); });
}

bool ZSequenceSet::containsNumbersInRange(quint64 first, quint64 last) const
{
    if (first == last)
        return containsNumber(first);
    const ZSequenceSet asked(std::min(first, last), std::max(first, last));
    return containsNumbers(&asked);
}

bool ZSequenceSet::containsNumbers(const ZSequenceSet *other) const
{
    if (!other || other->isEmpty())
        return false;
    if (other->_data.size() == 1 && other->_data.front().first == other->_data.front().last)
        return containsNumber(other->firstNumber());
    // Merged, sorted ranges of both: each asked range must lie inside one of
    // ours, since ours neither overlap nor touch once merged.
    ZMutableSequenceSet mine(this);
    ZMutableSequenceSet asked(other);
    mine.coalesce();
    asked.coalesce();
    // The position in our ranges only moves forward, as the asked ranges are sorted too. With 1:3
    // and 4:6 here, merged to 1:6, a request for 2:5 succeeds, though neither range holds it by
    // itself.
    auto at = mine._data.begin();
    for (const Range &r : asked._data) {
        while (at != mine._data.end() && at->last < r.first)
            ++at;
        if (at == mine._data.end() || at->first > r.first || at->last < r.last)
            return false;
    }
    return true;
}

std::shared_ptr<ZSeqNumberEnumerator> ZSequenceSet::numberEnumerator() const
{
    auto self = std::static_pointer_cast<const ZSequenceSet>(sharedSelf());
    // With no shared owner to keep this object alive, the enumerator gets a copy of the ranges as
    // they are now.
    if (!self)
        self = std::make_shared<ZSequenceSet>(this);
    return std::make_shared<ZSeqNumberEnumerator>(std::move(self));
}

QList<quint64> ZSequenceSet::numbersInNumberRange(quint64 bound1, quint64 bound2) const
{
    QList<quint64> numbers;
    auto e = numberEnumerator();
    e->setMinNumber(std::min(bound1, bound2));
    e->setMaxNumber(std::max(bound1, bound2));
    for (quint64 n = e->nextNumber(); n != notFound; n = e->nextNumber())
        numbers.append(n);
    return numbers;
}

// Compares the lists, not the members: 5:7 differs from 7:5, and 1:2 differs from 1,2.
bool ZSequenceSet::isEqualToSequenceSet(const ZSequenceSet *other) const
{
    if (!other)
        return _data.empty();
    return _data == other->_data;
}

bool ZSequenceSet::isEqual(const ZObject &other) const
{
    const auto *set = dynamic_cast<const ZSequenceSet *>(&other);
    return set && isEqualToSequenceSet(set);
}

// Built from the same ends in the same order that equality compares, so equal sets hash alike.
// Editing a mutable set can change its hash, so leave it alone while it is a key in a hashed
// container.
size_t ZSequenceSet::hash() const
{
    size_t h = _data.size();
    for (const Range &r : _data)
        h = h * 31 + size_t(r.first * 1000003 + r.last);
    return h;
}

QString ZSequenceSet::descriptionWithReverseRanges(bool upwards) const
{
    QString text;
    for (const Range &r : _data) {
        if (!text.isEmpty())
            text += u',';
        if (r.first == r.last) {
            text += endText(r.first);
            continue;
        }
        const bool swap = upwards && r.first > r.last;
        text += endText(swap ? r.last : r.first);
        text += u':';
        text += endText(swap ? r.first : r.last);
    }
    return text;
}

QString ZSequenceSet::description() const
{
    return descriptionWithReverseRanges(false);
}

QString ZSequenceSet::descriptionWithoutReverseRanges() const
{
    return descriptionWithReverseRanges(true);
}

ZSequenceSet::Ref ZSequenceSet::copy() const
{
    // A mutable set is copied even when shared, since its owner could edit it after this call.
    if (!dynamic_cast<const ZMutableSequenceSet *>(this)) {
        if (auto self = std::const_pointer_cast<ZObject>(sharedSelf()))
            return std::static_pointer_cast<ZSequenceSet>(self);
    }
    return std::make_shared<ZSequenceSet>(this);
}

std::shared_ptr<ZMutableSequenceSet> ZSequenceSet::mutableCopy() const
{
    return std::make_shared<ZMutableSequenceSet>(this);
}

void ZMutableSequenceSet::addNumber(quint64 number)
{
    checkNumber(number, "-[ZMutableSequenceSet addNumber:]");
    _data.push_back({number, number});
}

void ZMutableSequenceSet::addNumbersInRange(quint64 first, quint64 last)
{
    checkRange(first, last, "-[ZMutableSequenceSet addNumbersInRange:]");
    _data.push_back({first, last});
}

void ZMutableSequenceSet::addNumbers(const ZSequenceSet *other)
{
    if (!other)
        return;
    // Copied first because inserting a vector's own elements through its iterators is undefined.
    // The append and remove loops below copy for a like reason: they change the list they may be
    // walking.
    const std::vector<Range> ranges = other->ranges(); // other may be this set
    _data.insert(_data.end(), ranges.begin(), ranges.end());
}

void ZMutableSequenceSet::appendNumber(quint64 number)
{
    checkNumber(number, "-[ZMutableSequenceSet appendNumber:]");
    appendNumbersInRange(number, number);
}

// A single number has no direction yet, so what follows sets it: 5 then 6 gives 5:6, and 5 then
// 4:2 gives 5:2. A longer range grows only its own way: 5:7 then 8 gives 5:8, but 5:7 then 4, or a
// repeated 7, starts a new range. The additions of 1 cannot wrap, as ends are at most maxNumber.
void ZMutableSequenceSet::appendNumbersInRange(quint64 a, quint64 b)
{
    checkRange(a, b, "-[ZMutableSequenceSet appendNumbersInRange:]");
    if (!_data.empty()) {
        Range &r = _data.back();
        const quint64 f = r.first;
        const quint64 l = r.last;
        if (f == l) {
            if (a == b && (f == a + 1 || f + 1 == a)) {
                r.last = a;
                return;
            }
            if ((a < b && f + 1 == a) || (a > b && f == a + 1)) {
                r.last = b;
                return;
            }
        } else if (f < l) {
            if (a <= b && l + 1 == a) {
                r.last = b;
                return;
            }
        } else if (a >= b && l == a + 1) {
            r.last = b;
            return;
        }
    }
    _data.push_back({a, b});
}

void ZMutableSequenceSet::appendNumbers(const ZSequenceSet *other)
{
    if (!other)
        return;
    const std::vector<Range> ranges = other->ranges();
    for (const Range &r : ranges)
        appendNumbersInRange(r.first, r.last);
}

// Cuts each stored range by x to y, the part it shares with the request. Bounds are not checked
// against maxNumber; numbers outside the ranges match nothing.
void ZMutableSequenceSet::removeNumbersInRange(quint64 a, quint64 b)
{
    const quint64 lo = std::min(a, b);
    const quint64 hi = std::max(a, b);
    // Runs from the back, so that erasing or inserting shifts just the ranges already handled.
    for (size_t i = _data.size(); i-- > 0;) {
        const Range r = _data[i];
        const quint64 x = std::max(lo, low(r));
        const quint64 y = std::min(hi, high(r));
        if (x > y)
            continue;
        if (x == low(r) && y == high(r)) {
            _data.erase(_data.begin() + qsizetype(i));
            continue;
        }
        // Part of the range survives from here on, so x - 1 is used where x is above the low end
        // and y + 1 where y is below the high end; neither wraps. Removing 4:5 from 2:7 leaves 2:3
        // and 6:7.
        if (r.first < r.last) {
            if (x == r.first) {
                _data[i] = {y + 1, r.last};
            } else if (y == r.last) {
                _data[i] = {r.first, x - 1};
            } else {
                _data[i] = {r.first, x - 1};
                _data.insert(_data.begin() + qsizetype(i) + 1, Range{y + 1, r.last});
            }
        } else {
            // A downward range keeps its high part first: removing 4:5 from 7:2 leaves 7:6 and
            // 3:2.
            if (y == r.first) {
                _data[i] = {x - 1, r.last};
            } else if (x == r.last) {
                _data[i] = {r.first, y + 1};
            } else {
                _data[i] = {r.first, y + 1};
                _data.insert(_data.begin() + qsizetype(i) + 1, Range{x - 1, r.last});
            }
        }
    }
}

void ZMutableSequenceSet::removeNumbers(const ZSequenceSet *other)
{
    if (!other)
        return;
    const std::vector<Range> ranges = other->ranges();
    for (const Range &r : ranges)
        removeNumbersInRange(r.first, r.last);
}

void ZMutableSequenceSet::coalesce()
{
    // Done before the size test, so that a lone 7:5 also becomes 5:7. The merge below relies on
    // first being the low end.
    for (Range &r : _data)
        r = {low(r), high(r)};
    if (_data.size() < 2)
        return;
    std::stable_sort(_data.begin(), _data.end(), [](const Range &x, const Range &y) {
        return x.first != y.first ? x.first < y.first : x.last < y.last;
    });
    std::vector<Range> merged;
    merged.reserve(_data.size());
    Range current = _data.front();
    for (size_t i = 1; i < _data.size(); ++i) {
        const Range &next = _data[i];
        // The + 1 joins neighbours as well as overlaps: 7:5,1,3:4 sorts to 1, 3:4, 5:7 and merges
        // to 1, 3:7.
        if (next.first <= current.last + 1) {
            // The next range may lie inside the current one: 1:9 followed by 2:3 must stay 1:9.
            current.last = std::max(current.last, next.last);
        } else {
            merged.push_back(current);
            current = next;
        }
    }
    merged.push_back(current);
    _data = std::move(merged);
}
