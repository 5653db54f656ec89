/*
 * Keeps a folder's elements in list order beside a hash table that finds them by identity. The
 * list owns the elements and the table holds plain pointers to them, so both must change together.
 * An element's UID or file name must not change while it is in the table, because its hash and
 * equality rest on them. Sequence sets are answered up to the last number in the list, either by
 * probing the table number by number or by sorting its elements, whichever suits the set's width.
 */
#include "Ostrel/mirror/cache/ZOCacheElementList.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"
#include "ZIMAP/wire/ZSequenceSet.h"

namespace {

// A set whose numbers up to the bound are this many times more than the
// elements is answered from the elements sorted by number, not by looking
// up each number.
constexpr quint64 enumerationFactor = 4;
// Lets a short list still be probed directly: with 10 elements, sets of up to 4 * 10 + 64 = 104
// numbers are looked up one by one.
constexpr quint64 enumerationSlack = 64;

using ZNumbering = ZOCacheElementList::Numbering;

// Gives -1 for an element of the other kind, which callers take as having no number.
qint64 numberOf(const ZOCacheElement &element, ZNumbering numbering)
{
    return numbering == ZNumbering::TemporaryUid ? element.temporaryUid() : element.uid();
}

// A range's numbers up to the bound, lowest first; empty when low > high.
std::pair<quint64, quint64> boundedRange(const ZSequenceSet::Range &range, quint64 bound)
{
    // A range may run backwards: 9 to 5 with bound 7 gives 5 and 7. A range of 9 to 12 with that
    // bound gives 9 and 7, which means empty.
    return {std::min(range.first, range.last), std::min(std::max(range.first, range.last), bound)};
}

// How many numbers the set holds up to the bound.
quint64 countUpTo(const ZSequenceSet &set, quint64 bound)
{
    quint64 wanted = 0;
    for (const ZSequenceSet::Range &range : set.ranges()) {
        const auto [low, high] = boundedRange(range, bound);
        // Both ends belong to the range, so 5 to 7 counts 3. Numbers in overlapping ranges are
        // counted once per range.
        if (low <= high)
            wanted += high - low + 1;
    }
    return wanted;
}

} // namespace

// Hashes the element and not its address, so that a probe built for a lookup finds the stored
// element equal to it.
size_t ZOCacheElementList::ElementHash::operator()(const ZOCacheElement *element) const
{
    return element->hash();
}

bool ZOCacheElementList::ElementEqual::operator()(const ZOCacheElement *a, const ZOCacheElement *b) const
{
    return a->isEqual(*b);
}

void ZOCacheElementList::reset(ZOCacheElements elements)
{
    _elements = std::move(elements);
    _table.clear();
    _table.reserve(size_t(_elements.size()));
    for (const auto &element : std::as_const(_elements))
        _table.insert(element.get()); // of two equal elements the table keeps the earlier
}

void ZOCacheElementList::clear()
{
    // The table goes first, as its pointers are valid only while the list owns the elements.
    _table.clear();
    _elements.clear();
}

void ZOCacheElementList::append(const std::shared_ptr<ZOCacheElement> &element)
{
    _elements.append(element);
    // Changes nothing when an equal element is already in the table: the list then holds both, and
    // lookups give the earlier one.
    _table.insert(element.get());
}

bool ZOCacheElementList::remove(const std::shared_ptr<ZOCacheElement> &element)
{
    // Looks for this very object, not for an equal one, and takes time in proportion to the list.
    const qsizetype at = _elements.indexOf(element);
    if (at < 0)
        return false;
    const auto found = _table.find(element.get());
    // The entry found may be another element equal to this one, which must stay. Erasing comes
    // before removeAt so that the element is still alive if the table hashes it.
    if (found != _table.end() && *found == element.get())
        _table.erase(found);
    _elements.removeAt(at);
    return true;
}

ZOCacheElement *ZOCacheElementList::member(const ZOCacheElement *element) const
{
    if (!element)
        return nullptr;
    const auto found = _table.find(const_cast<ZOCacheElement *>(element));
    return found == _table.end() ? nullptr : *found;
}

std::shared_ptr<ZOCacheElement> ZOCacheElementList::sharedMember(const ZOCacheElement *element) const
{
    ZOCacheElement *own = member(element);
    return own ? std::static_pointer_cast<ZOCacheElement>(own->sharedSelf()) : nullptr;
}

// Returns the number of the last element in list order that has one, not the highest.
// elementsWithSet uses it as its bound, so the list must be in rising order for that bound to
// cover all elements.
qint64 ZOCacheElementList::lastNumber(Numbering numbering) const
{
    for (qsizetype i = _elements.size() - 1; i >= 0; --i)
        if (const qint64 number = numberOf(*_elements.at(i), numbering); number >= 0)
            return number;
    return -1;
}

ZOCacheElements ZOCacheElementList::elementsWithSet(const std::shared_ptr<const ZSequenceSet> &set, Numbering numbering) const
{
    const qint64 last = lastNumber(numbering);
    if (last < 0 || set->isEmpty())
        return {};
    const quint64 bound = quint64(last);
    // With 10 elements and a set of 1 to 5000, a last UID of 90 leaves 90 numbers, within the
    // limit of 104, and they are probed. A last UID of 4000 leaves 4000, and the elements are
    // sorted instead.
    if (countUpTo(*set, bound) <= enumerationFactor * quint64(_elements.size()) + enumerationSlack)
        return elementsNumberByNumber(set, numbering, bound);
    return elementsInSortedOrder(*set, numbering, bound);
}

ZOCacheElements ZOCacheElementList::elementsNumberByNumber(const std::shared_ptr<const ZSequenceSet> &set,
                                                           Numbering numbering, quint64 bound) const
{
    ZOCacheElements found;
    ZOCacheElement probe;
    // The probe needs a file name because setTemporaryUid changes nothing without one. The name
    // itself plays no part in the match, since a temporary UID of 0 or more decides equality.
    if (numbering == Numbering::TemporaryUid)
        probe.setFileName(QByteArray(""));
    ZSeqNumberEnumerator numbers(set);
    numbers.setMaxNumber(bound);
    for (quint64 n = numbers.nextNumber(); n != ZSequenceSet::notFound; n = numbers.nextNumber()) {
        // Reusing one probe is possible because it is never put in the table; its hash is taken
        // afresh for each lookup.
        numbering == Numbering::TemporaryUid ? probe.setTemporaryUid(qint64(n)) : probe.setUid(qint64(n));
        if (auto own = sharedMember(&probe))
            found.append(own);
    }
    return found;
}

// A wide range over few messages (UIDs are sparse): the elements the table
// finds, sorted by number, give the same answer in the same order.
ZOCacheElements ZOCacheElementList::elementsInSortedOrder(const ZSequenceSet &set, Numbering numbering,
                                                          quint64 bound) const
{
    std::vector<std::pair<quint64, ZOCacheElement *>> sorted;
    sorted.reserve(size_t(_elements.size()));
    // Goes through the table and not the list, so that of several equal elements just the one a
    // lookup would find is returned. That also makes the numbers unique, so the sort has no ties.
    for (ZOCacheElement *own : _table)
        if (numberOf(*own, numbering) >= 0)
            sorted.emplace_back(quint64(numberOf(*own, numbering)), own);
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto shared = [](ZOCacheElement *own) {
        return std::static_pointer_cast<ZOCacheElement>(own->sharedSelf());
    };
    ZOCacheElements found;
    for (const ZSequenceSet::Range &range : set.ranges()) {
        const auto [low, high] = boundedRange(range, bound);
        if (low > high)
            continue;
        // Together the two searches enclose the numbers from low to high: of 3, 8 and 20, a range
        // of 5 to 10 selects 8.
        auto from = std::lower_bound(sorted.begin(), sorted.end(), low,
                                     [](const auto &entry, quint64 value) { return entry.first < value; });
        auto to = std::upper_bound(sorted.begin(), sorted.end(), high,
                                   [](quint64 value, const auto &entry) { return value < entry.first; });
        // The order within a range follows its direction: over 5, 8 and 9, a range of 10 to 5
        // gives 9, 8, 5.
        if (range.first <= range.last) {
            for (auto it = from; it != to; ++it)
                found.append(shared(it->second));
        } else {
            // Starts one past the last match, so the iterator is stepped back before it is read.
            for (auto it = to; it != from;)
                found.append(shared((--it)->second));
        }
    }
    return found;
}
