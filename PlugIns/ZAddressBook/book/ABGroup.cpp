/*
 * Builds a group from a vCard and answers questions about its members, its nesting and its mail
 * address. The card yields only a name and a list of member references; turning these into records
 * is left to the address book, which members(), subgroups() and parentGroups() ask on each call.
 * The recursive questions rest on those three. They walk the nesting with explicit stacks and a
 * set of seen identifiers, so groups that contain each other do not cause an endless loop.
 */
#include "PlugIns/ZAddressBook/book/ABGroup.h"

#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ZABAddressCollector.h"

#include <QSet>

Z_DEFINE_CLASS(ABGroup, ABRecord, 0)
{
    cls.addMethod("groupName", &ABGroup::groupName);
    cls.addMethod("shortABName", &ABGroup::shortABName);
    cls.addMethod("displayName", &ABGroup::displayName);
    cls.addMethod("inetAddress", &ABGroup::inetAddress);
    cls.addMethod("ZAB_isSmartGroup", &ABGroup::ZAB_isSmartGroup);
}

// The name is FN or, when that is empty, the first component of N: "N:Friends;;;;" gives
// "Friends". Member references are kept as trimmed text in card order, from both property names,
// and are not resolved here.
ABGroup::ABGroup(const ZVCard &card, const QString &uniqueId, const QString &fileName)
    : ABRecord(card, uniqueId, fileName)
{
    m_name = card.text(QStringLiteral("FN"));
    if (m_name.isEmpty())
        if (const ZVCardProperty *n = card.property(QStringLiteral("N")))
            m_name = n->components().value(0);
    for (const ZVCardProperty &property : card.properties)
        if (property.name == QLatin1String("MEMBER") || property.name == QLatin1String("X-ADDRESSBOOKSERVER-MEMBER"))
            m_memberReferences << property.text().trimmed();
}

std::shared_ptr<ABGroup> ABGroup::groupWithCard(const ZVCard &card)
{
    return std::make_shared<ABGroup>(card, uniqueIdOfCard(card, QString()), QString());
}

bool ABGroup::anyValueForProperty(const QString &property, const QString &label, const ValueTest &test) const
{
    // The label plays no part for the group name, and an empty name fails without being tested.
    if (property == kABGroupNameProperty)
        return !m_name.isEmpty() && test(m_name);
    return ABRecord::anyValueForProperty(property, label, test);
}

// A group without a book has no members, subgroups or parents, whatever its card lists.
QList<std::shared_ptr<ABPerson>> ABGroup::members() const
{
    const auto book = addressBook();
    return book ? book->membersOf(*this) : QList<std::shared_ptr<ABPerson>>();
}

QList<std::shared_ptr<ABGroup>> ABGroup::subgroups() const
{
    const auto book = addressBook();
    return book ? book->subgroupsOf(*this) : QList<std::shared_ptr<ABGroup>>();
}

QList<std::shared_ptr<ABGroup>> ABGroup::parentGroups() const
{
    const auto book = addressBook();
    return book ? book->parentGroupsOf(*this) : QList<std::shared_ptr<ABGroup>>();
}

// Collects the given groups and all that next reaches from them, each identifier once. For B and
// C, where B leads to D, the order is B, D, C. The starting group is not known here, so in a cycle
// it can turn up in its own closure.
QList<std::shared_ptr<ABGroup>> ABGroup::closure(const QList<std::shared_ptr<ABGroup>> &groups, Step next)
{
    QList<std::shared_ptr<ABGroup>> collected;
    QSet<QString> seen;
    // Depth first, in order: a stack of the lists still to walk.
    QList<QList<std::shared_ptr<ABGroup>>> stack{groups};
    QList<qsizetype> positions{0};
    while (!stack.isEmpty()) {
        qsizetype &position = positions.last();
        if (position >= stack.last().size()) {
            stack.removeLast();
            positions.removeLast();
            continue;
        }
        // Copied and stepped past before the pushes below: appending may move both lists'
        // contents, and position must not be used after that.
        const std::shared_ptr<ABGroup> group = stack.last().at(position++);
        if (!group || seen.contains(group->uniqueId()))
            continue;
        seen.insert(group->uniqueId());
        collected << group;
        stack << ((*group).*next)();
        positions << 0;
    }
    return collected.size() > groups.size() ? collected : groups;
}

QList<std::shared_ptr<ABGroup>> ABGroup::ZAB_allSubgroups() const
{
    return closure(subgroups(), &ABGroup::subgroups);
}

QList<std::shared_ptr<ABGroup>> ABGroup::ZAB_allParentGroups() const
{
    return closure(parentGroups(), &ABGroup::parentGroups);
}

bool ABGroup::ZAB_isMember(const std::shared_ptr<ABRecord> &record, bool recursively) const
{
    if (!record)
        return false;
    // The record's kind is settled once and decides which direct list is searched: subgroups for a
    // group, members for anything else.
    const bool isGroup = dynamic_cast<const ABGroup *>(record.get()) != nullptr;
    const auto isDirectMember = [&](const ABGroup &group) {
        if (isGroup) {
            const auto groups = group.subgroups();
            return std::any_of(groups.cbegin(), groups.cend(), [&](const auto &g) { return g->isEqual(*record); });
        }
        const auto people = group.members();
        return std::any_of(people.cbegin(), people.cend(), [&](const auto &person) { return person->isEqual(*record); });
    };
    if (isDirectMember(*this))
        return true;
    if (!recursively)
        return false;
    // Reached only when the direct lists of this group failed, since the closure costs a walk
    // through the nesting.
    for (const auto &subgroup : ZAB_allSubgroups())
        if (isDirectMember(*subgroup))
            return true;
    return false;
}

bool ABGroup::ZAB_isSubgroup(const std::shared_ptr<ABGroup> &group, bool recursively) const
{
    if (!group)
        return false;
    const auto list = recursively ? ZAB_allSubgroups() : subgroups();
    return std::any_of(list.cbegin(), list.cend(), [&](const auto &subgroup) { return subgroup->isEqual(*group); });
}

bool ABGroup::ZAB_isSmartGroup() const
{
    return false;
}

// Null when no mailbox is found, which callers must check. A group reached by two paths
// contributes once, and this group's own identifier counts as seen from the start, so a cycle
// leading back here adds nothing.
std::shared_ptr<ZInetAddress> ABGroup::inetAddress() const
{
    ZABAddressCollector collector;
    const auto add = [&](const std::shared_ptr<ZInetAddress> &address) { collector.add(address); };
    // This group's members, then each subgroup's in the same way, depth
    // first: what the group address of each subgroup would hold.
    QSet<QString> seen{uniqueId()};
    QList<QList<std::shared_ptr<ABGroup>>> stack;
    for (const auto &person : members())
        add(person->inetAddressWithIdentifier(QString()));
    stack << subgroups();
    QList<qsizetype> positions{0};
    while (!stack.isEmpty()) {
        qsizetype &position = positions.last();
        if (position >= stack.last().size()) {
            stack.removeLast();
            positions.removeLast();
            continue;
        }
        // The shared pointer is copied because pushing the subgroups below may move the list it
        // came from.
        const std::shared_ptr<ABGroup> group = stack.last().at(position++);
        if (seen.contains(group->uniqueId()))
            continue;
        seen.insert(group->uniqueId());
        for (const auto &person : group->members())
            add(person->inetAddressWithIdentifier(QString()));
        // Pushed on top, so these subgroups are finished before the group's next sibling is taken.
        stack << group->subgroups();
        positions << 0;
    }
    if (collector.addresses().isEmpty())
        return nullptr;
    return ZInetAddress::initGroupWithMailboxes(collector.addresses(), m_name);
}
