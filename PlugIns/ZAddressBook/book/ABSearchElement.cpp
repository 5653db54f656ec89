/*
 * Evaluates a tree of search criteria against address-book records and narrows which records need
 * evaluating. A leaf compares one property with a text, while a conjunction combines the answers
 * of its children, so both matchesRecord and candidatePositions recurse over the same tree.
 * candidatePositions may let through records that do not match, which is why its result still goes
 * through matchesRecord. The two factories fill in an element completely before handing it out,
 * and the other methods only read it.
 */
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringCompare.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"

#include <algorithm>

Z_DEFINE_CLASS(ABSearchElement, ZObject, 0) {}

std::shared_ptr<ABSearchElement> ABSearchElement::elementForProperty(RecordKind kind, const QString &property,
                                                                     const QString &label, const QString &value,
                                                                     qint64 comparison)
{
    auto element = std::make_shared<ABSearchElement>();
    element->m_kind = kind;
    element->m_property = property;
    element->m_label = label;
    element->m_value = value;
    element->m_comparison = comparison;
    return element;
}

std::shared_ptr<ABSearchElement> ABSearchElement::searchElementForConjunction(
    qint64 conjunction, const QList<std::shared_ptr<ABSearchElement>> &children)
{
    if (children.isEmpty())
        return nullptr;
    auto element = std::make_shared<ABSearchElement>();
    element->m_isConjunction = true;
    // Kept as given: evaluation compares it with kABSearchOr alone, so any other code acts as And.
    element->m_conjunction = conjunction;
    element->m_children = children;
    return element;
}

bool ABSearchElement::matchesRecord(const ABRecord &record) const
{
    if (m_isConjunction) {
        // The answer that settles the conjunction early: true for Or, false for And. If no child
        // gives it, the opposite holds. Null children are skipped, so an And of nothing but nulls
        // matches every record and an Or of them matches none.
        const bool any = m_conjunction == kABSearchOr;
        for (const auto &child : m_children)
            if (child && child->matchesRecord(record) == any)
                return any;
        return !any;
    }
    if (record.isGroupRecord() != (m_kind == RecordKind::Group))
        return false;
    // One passing value is enough, also for kABNotEqual: a person with the values "a" and "b"
    // matches "not equal to a" because of "b".
    return record.anyValueForProperty(m_property, m_label,
                                      [this](const QString &value) { return valuePasses(value, m_value, m_comparison); });
}

std::optional<QList<qsizetype>> ABSearchElement::candidatePositions(const ZABSnapshot &snapshot,
                                                                    RecordKind kind) const
{
    if (!m_isConjunction) {
        if (m_kind != kind)
            return QList<qsizetype>(); // matches no record of that kind
        return snapshot.candidatePositions(kind == RecordKind::Group, m_property, m_value, m_comparison);
    }
    // All: the records every narrowing child allows. Any: those any child
    // allows, when each of them narrows.
    const bool any = m_conjunction == kABSearchOr;
    std::optional<QList<qsizetype>> result;
    for (const auto &child : m_children) {
        if (!child)
            continue;
        auto positions = child->candidatePositions(snapshot, kind);
        if (!positions) {
            // This child may match any record, so the union has no bound. Under And it can be
            // passed over, since the other children still limit the result.
            if (any)
                return std::nullopt;
            continue;
        }
        // The first narrowing child supplies the starting list. Starting from an empty list
        // instead would leave every intersection empty.
        if (!result) {
            result = std::move(positions);
            continue;
        }
        // Both set operations need sorted input without repeats, which the snapshot returns and
        // each join preserves. From {1, 4} and {4, 7}, Or gives {1, 4, 7} and And gives {4}.
        QList<qsizetype> joined;
        if (any)
            std::set_union(result->cbegin(), result->cend(), positions->cbegin(), positions->cend(),
                           std::back_inserter(joined));
        else
            std::set_intersection(result->cbegin(), result->cend(), positions->cbegin(), positions->cend(),
                                  std::back_inserter(joined));
        *result = std::move(joined);
    }
    return result;
}

bool ABSearchElement::valuePasses(const QString &v, const QString &s, qint64 comparison)
{
    // Case counts in this order: "Zoe" comes before "adam", as "Z" has the lower code unit.
    const auto order = [&] { return v.compare(s); };
    switch (comparison) {
    case kABEqual: return order() == 0;
    case kABNotEqual: return order() != 0;
    case kABLessThan: return order() < 0;
    case kABLessThanOrEqual: return order() <= 0;
    case kABGreaterThan: return order() > 0;
    case kABGreaterThanOrEqual: return order() >= 0;
    case kABEqualCaseInsensitive: return zStringsEqual(v, s, NSCaseInsensitiveSearch);
    // Qt finds the empty text in every string, so an empty s has to be refused explicitly here and
    // below.
    case kABContainsSubString: return !s.isEmpty() && v.contains(s);
    case kABContainsSubStringCaseInsensitive: return !s.isEmpty() && v.contains(s, Qt::CaseInsensitive);
    case kABPrefixMatch: return !s.isEmpty() && v.startsWith(s);
    case kABPrefixMatchCaseInsensitive: return !s.isEmpty() && v.startsWith(s, Qt::CaseInsensitive);
    default: return false;
    }
}
