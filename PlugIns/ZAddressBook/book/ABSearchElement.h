#pragma once
// ABSearchElement: a criterion on address-book records: one property of
// persons (or of groups) compared with a text, or a conjunction of
// elements. A multi-valued property matches when one of its values under the
// element's label (any label when null) passes; a record without the
// property does not match. Immutable; any thread.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ABRecord;
class ZABSnapshot;

// Comparisons (the framework's codes).
enum : qint64 {
    kABEqual = 0,
    kABNotEqual = 1,
    kABLessThan = 2,
    kABLessThanOrEqual = 3,
    kABGreaterThan = 4,
    kABGreaterThanOrEqual = 5,
    kABEqualCaseInsensitive = 6,
    kABContainsSubString = 7,
    kABContainsSubStringCaseInsensitive = 8,
    kABPrefixMatch = 9,
    kABPrefixMatchCaseInsensitive = 10,
};
// Conjunctions.
enum : qint64 { kABSearchAnd = 0, kABSearchOr = 1 };

class ABSearchElement : public ZObject {
    Z_OBJECT(ABSearchElement)
public:
    enum class RecordKind { Person, Group };

    ABSearchElement() = default;
    // Made by ABPerson and ABGroup through their search-element operations.
    static std::shared_ptr<ABSearchElement> elementForProperty(RecordKind kind, const QString &property,
                                                               const QString &label, const QString &value,
                                                               qint64 comparison);
    // Null for an empty list of children.
    static std::shared_ptr<ABSearchElement> searchElementForConjunction(
        qint64 conjunction, const QList<std::shared_ptr<ABSearchElement>> &children);

    bool matchesRecord(const ABRecord &record) const;
    // The positions in the snapshot's people (or groups) of the records
    // that may match, in order, from the snapshot's value index; each still
    // to be tested with matchesRecord. Nothing when the index cannot narrow
    // the search.
    std::optional<QList<qsizetype>> candidatePositions(const ZABSnapshot &snapshot, RecordKind kind) const;

    // Whether a value v passes comparison c against the text s (the table of
    // the codes: 0-5 order by UTF-16 units, 6 equal without regard to case,
    // 7-10 containment and prefix; an empty s is contained nowhere). Any
    // other code passes nothing.
    static bool valuePasses(const QString &v, const QString &s, qint64 comparison);

private:
    RecordKind m_kind = RecordKind::Person;
    QString m_property, m_label, m_value;
    qint64 m_comparison = kABEqual;
    bool m_isConjunction = false;
    qint64 m_conjunction = kABSearchAnd;
    QList<std::shared_ptr<ABSearchElement>> m_children;
};
