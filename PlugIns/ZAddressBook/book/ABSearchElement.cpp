#include "PlugIns/ZAddressBook/book/ABSearchElement.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringCompare.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"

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
    element->m_conjunction = conjunction;
    element->m_children = children;
    return element;
}

bool ABSearchElement::matchesRecord(const ABRecord &record) const
{
    if (m_isConjunction) {
        const bool any = m_conjunction == kABSearchOr;
        for (const auto &child : m_children)
            if (child && child->matchesRecord(record) == any)
                return any;
        return !any;
    }
    if (record.isGroupRecord() != (m_kind == RecordKind::Group))
        return false;
    return record.anyValueForProperty(m_property, m_label,
                                      [this](const QString &value) { return valuePasses(value, m_value, m_comparison); });
}

bool ABSearchElement::valuePasses(const QString &v, const QString &s, qint64 comparison)
{
    const auto order = [&] { return v.compare(s); };
    switch (comparison) {
    case kABEqual: return order() == 0;
    case kABNotEqual: return order() != 0;
    case kABLessThan: return order() < 0;
    case kABLessThanOrEqual: return order() <= 0;
    case kABGreaterThan: return order() > 0;
    case kABGreaterThanOrEqual: return order() >= 0;
    case kABEqualCaseInsensitive: return zStringsEqual(v, s, NSCaseInsensitiveSearch);
    case kABContainsSubString: return !s.isEmpty() && v.contains(s);
    case kABContainsSubStringCaseInsensitive: return !s.isEmpty() && v.contains(s, Qt::CaseInsensitive);
    case kABPrefixMatch: return !s.isEmpty() && v.startsWith(s);
    case kABPrefixMatchCaseInsensitive: return !s.isEmpty() && v.startsWith(s, Qt::CaseInsensitive);
    default: return false;
    }
}
