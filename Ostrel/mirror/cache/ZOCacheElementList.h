#pragma once
// ZOCacheElementList: the elements of an open message cache in index order,
// and a table that finds them by their identity (UID, temporary UID or file
// name: ZOCacheElement's equality). Of two equal elements the table finds
// the earlier. It answers lookups by number and by sequence set. No lock:
// the message cache's lock guards its list.

#include <QList>
#include <memory>
#include <unordered_set>

class ZOCacheElement;
class ZSequenceSet;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;

class ZOCacheElementList {
public:
    const ZOCacheElements &elements() const { return _elements; }
    qsizetype size() const { return _elements.size(); }

    // Replaces the elements (a loaded index).
    void reset(ZOCacheElements elements);
    void clear();
    void append(const std::shared_ptr<ZOCacheElement> &element);
    // Removes this element object; false when it is not in the list.
    bool remove(const std::shared_ptr<ZOCacheElement> &element);

    // The list's element equal to the given one (the given one itself or
    // one that stands for it); null for null or none.
    ZOCacheElement *member(const ZOCacheElement *element) const;
    std::shared_ptr<ZOCacheElement> sharedMember(const ZOCacheElement *element) const;

    enum class Numbering { Uid, TemporaryUid };
    // The number of the last element that has one; -1 when none.
    qint64 lastNumber(Numbering numbering) const;
    // The elements of the set's numbers in the set's order, up to the last
    // number only, so a range to "*" ends there.
    ZOCacheElements elementsWithSet(const std::shared_ptr<const ZSequenceSet> &set, Numbering numbering) const;

private:
    struct ElementHash {
        size_t operator()(const ZOCacheElement *element) const;
    };
    struct ElementEqual {
        bool operator()(const ZOCacheElement *a, const ZOCacheElement *b) const;
    };

    ZOCacheElements elementsNumberByNumber(const std::shared_ptr<const ZSequenceSet> &set, Numbering numbering,
                                           quint64 bound) const;
    ZOCacheElements elementsInSortedOrder(const ZSequenceSet &set, Numbering numbering, quint64 bound) const;

    ZOCacheElements _elements;
    std::unordered_set<ZOCacheElement *, ElementHash, ElementEqual> _table;
};
