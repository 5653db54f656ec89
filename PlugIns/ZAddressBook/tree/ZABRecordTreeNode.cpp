/*
 * Builds the tree from which addresses are picked: a root holding All and the book's groups, cards
 * below those, and one line per address below a card that has several. The factories create nodes
 * from the book's records, and names, values and addresses are read from those records when asked
 * for, not stored. A line knows just the identifier of its address and reaches the card through
 * its parent, so it must hang below a card node to answer. Sorting names are the exception: they
 * are stored, and must be created before the children are sorted.
 */
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"

#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ZABAddressCollector.h"
#include "PlugIns/ZAddressBook/book/ZABImages.h"

#include <QCollator>

Z_DEFINE_CLASS(ZABRecordTreeNode, ZTreeNode, 0) {}
Z_DEFINE_CLASS(ZABAllTreeNode, ZABRecordTreeNode, 0) {}
Z_DEFINE_CLASS(ZABPersonTreeNode, ZABRecordTreeNode, 0) {}
Z_DEFINE_CLASS(ZABLabelTreeNode, ZABRecordTreeNode, 0) {}
Z_DEFINE_CLASS(ZABGroupTreeNode, ZABRecordTreeNode, 0) {}

namespace {

// A collator promises just the sign of its result; this brings it to -1, 0 or 1, the values the
// rest of compare() returns.
int sign(int order)
{
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int localizedCompare(const QString &a, const QString &b)
{
    // Kept because a collator is costly to make, and one per thread because it must not be shared
    // between threads without a lock.
    thread_local const QCollator collator;
    return sign(collator.compare(a, b));
}

} // namespace

// The root and the base.

std::shared_ptr<ZABRecordTreeNode> ZABRecordTreeNode::rootNode(const std::shared_ptr<ABAddressBook> &book)
{
    auto root = std::make_shared<ZABRecordTreeNode>();
    // All goes in first, so it leads even before sorting. Without a book the root still gets an
    // empty All.
    root->addChild(ZABAllTreeNode::allNode(book, true));
    if (book)
        for (const auto &group : book->groups())
            root->addChild(ZABGroupTreeNode::nodeWithGroup(group, true));
    return root;
}

std::shared_ptr<ZABRecordTreeNode> ZABRecordTreeNode::nodeWithNode(const ZABRecordTreeNode &node, bool createChildren)
{
    // The virtual copy() picks the class, so a caller holding a base reference gets a node of the
    // same kind.
    return node.copy(createChildren);
}

// Ignores its argument: the base has no record from which to build children again, so the copy of
// a root is empty.
std::shared_ptr<ZABRecordTreeNode> ZABRecordTreeNode::copy(bool) const
{
    return std::make_shared<ZABRecordTreeNode>();
}

// Orders All first, then plain groups, smart groups and cards, and by name within a kind. Class
// rules come before names: a group "Zoo" precedes a card "Ann".
int ZABRecordTreeNode::compare(const ZTreeNode *other) const
{
    if (!other)
        return ZTreeNode::compare(other); // raises, as every node does
    const auto *node = dynamic_cast<const ZABRecordTreeNode *>(other);
    if (isAll())
        return -1;
    if (node && isPerson() && (node->isAll() || node->isGroup()))
        return 1;
    if (node && isGroup()) {
        if (node->isAll())
            return 1;
        if (node->isPerson())
            return -1;
        // Reached for two groups; just when one is smart and the other is not does the kind
        // decide.
        if (node->isGroup() && node->isSmartGroup() != isSmartGroup())
            return isSmartGroup() ? 1 : -1;
    }
    const QString mine = sortingName();
    const QString theirs = node ? node->sortingName() : QString();
    // A null name sorts before any other, and a node of another class counts as nameless. The two
    // nulls are handled first, so that such nodes compare as equal.
    if (mine.isNull() && theirs.isNull())
        return 0;
    if (theirs.isNull())
        return 1;
    if (mine.isNull())
        return -1;
    return localizedCompare(mine, theirs);
}

// All.

std::shared_ptr<ZABAllTreeNode> ZABAllTreeNode::allNode(const std::shared_ptr<ABAddressBook> &book, bool createChildren)
{
    auto node = std::make_shared<ZABAllTreeNode>();
    node->m_book = book;
    // A card without addresses yields null from nodeWithPerson(), so this relies on addChild() to
    // take no row for a null.
    if (createChildren && book)
        for (const auto &person : book->people())
            node->addChild(ZABPersonTreeNode::nodeWithPerson(person, true));
    return node;
}

QString ZABAllTreeNode::name() const
{
    return zab::localizedString("All");
}

QIcon ZABAllTreeNode::image() const
{
    return zab::all16Image();
}

// Gathers from the child nodes, not from the book, so an All made without children has no
// addresses. The static cast holds because allNode() adds card nodes alone.
ZInetAddressList ZABAllTreeNode::addresses() const
{
    ZABAddressCollector all;
    for (const auto &child : _children.value_or(QList<Ptr>()))
        for (const auto &address : std::static_pointer_cast<ZABRecordTreeNode>(child)->addresses())
            all.add(address);
    return all.addresses();
}

bool ZABAllTreeNode::isEqual(const ZObject &other) const
{
    return dynamic_cast<const ZABAllTreeNode *>(&other) != nullptr;
}

size_t ZABAllTreeNode::hash() const
{
    // All nodes of this class are equal, so they must share one hash.
    return 1;
}

std::shared_ptr<ZABRecordTreeNode> ZABAllTreeNode::copy(bool createChildren) const
{
    return allNode(m_book, createChildren);
}

// A card.

std::shared_ptr<ZABPersonTreeNode> ZABPersonTreeNode::nodeWithPerson(const std::shared_ptr<ABPerson> &person,
                                                                     bool createChildren)
{
    // Refusing such cards here is what lets the methods below use _person and its first address
    // without a check.
    if (!person || person->emailValues().count() == 0)
        return nullptr;
    auto node = std::make_shared<ZABPersonTreeNode>();
    node->_person = person;
    const ABMultiValue &emails = person->emailValues();
    // One address is shown in the card's own row; lines begin with the second.
    if (createChildren && emails.count() > 1)
        for (qsizetype i = 0; i < emails.count(); ++i)
            node->addChild(ZABLabelTreeNode::nodeWithIdentifier(emails.identifierAtIndex(i)));
    return node;
}

QString ZABPersonTreeNode::name() const
{
    return _person->shortABName();
}

QString ZABPersonTreeNode::value() const
{
    // Depends on the children actually present, not on the number of addresses: a copy of a
    // two-address card made without children shows the first address.
    if (_children && !_children->isEmpty())
        return QString();
    return _person->emails().value(0);
}

QIcon ZABPersonTreeNode::image() const
{
    const auto book = _person->addressBook();
    // Compared by equality, not by pointer, and before the company test, so the user's own card
    // keeps its image even if it is a company.
    const auto me = book ? book->me() : nullptr;
    if (me && me->isEqual(*_person))
        return zab::me16Image();
    return _person->isCompany() ? zab::company16Image() : zab::person16Image();
}

ZInetAddressList ZABPersonTreeNode::addresses() const
{
    return _person->inetAddresses();
}

QString ZABPersonTreeNode::uniqueId() const
{
    return _person->uniqueId();
}

void ZABPersonTreeNode::createFirstLastSortingName()
{
    _sortingName = _person->ZAB_firstLastSortingName();
}

void ZABPersonTreeNode::createLastFirstSortingName()
{
    _sortingName = _person->ZAB_lastFirstSortingName();
}

QString ZABPersonTreeNode::sortingName() const
{
    // Until one of the two create methods has run, the card sorts by the name it shows. Siblings
    // should be given the same kind of sorting name before a sort, or first and last names are
    // compared with each other.
    return _sortingName.isNull() ? name() : _sortingName;
}

bool ZABPersonTreeNode::isEqual(const ZObject &other) const
{
    const auto *node = dynamic_cast<const ZABPersonTreeNode *>(&other);
    // Children are left out, so a card equals its copy whether or not either was opened into
    // lines.
    return node && node->_person->isEqual(*_person);
}

size_t ZABPersonTreeNode::hash() const
{
    return _person->hash();
}

std::shared_ptr<ZABRecordTreeNode> ZABPersonTreeNode::copy(bool createChildren) const
{
    return nodeWithPerson(_person, createChildren);
}

// One address of a card.

std::shared_ptr<ZABLabelTreeNode> ZABLabelTreeNode::nodeWithIdentifier(const QString &identifier)
{
    return std::make_shared<ZABLabelTreeNode>(identifier);
}

// Looked up through the parent at each call. A line that is not below a card node gets null, and
// its name, value, addresses and id are then empty.
std::shared_ptr<ABPerson> ZABLabelTreeNode::person() const
{
    const auto parent = std::dynamic_pointer_cast<ZABPersonTreeNode>(this->parent());
    return parent ? parent->person() : nullptr;
}

QString ZABLabelTreeNode::name() const
{
    const auto card = person();
    // The identifier is turned into a position at each call, so the line does not depend on where
    // its address stands in the card. Without a card, -1 stands for not found.
    const qsizetype index = card ? card->emailValues().indexForIdentifier(_identifier) : -1;
    return index < 0 ? QString() : zab::localizedLabel(card->emailValues().labelAtIndex(index));
}

QString ZABLabelTreeNode::value() const
{
    const auto card = person();
    const qsizetype index = card ? card->emailValues().indexForIdentifier(_identifier) : -1;
    return index < 0 ? QString() : card->emailValues().valueAtIndex(index);
}

ZInetAddressList ZABLabelTreeNode::addresses() const
{
    const auto card = person();
    const auto address = card ? card->inetAddressWithIdentifier(_identifier) : nullptr;
    return address ? ZInetAddressList{address} : ZInetAddressList();
}

QString ZABLabelTreeNode::uniqueId() const
{
    const auto card = person();
    return card ? card->uniqueId() : QString();
}

bool ZABLabelTreeNode::isEqual(const ZObject &other) const
{
    const auto *node = dynamic_cast<const ZABLabelTreeNode *>(&other);
    if (!node || node->_identifier != _identifier)
        return false;
    const auto mine = parent();
    const auto theirs = node->parent();
    // The first test also covers two lines without parents. A line without a parent never equals
    // one that has one, and lines of different cards differ even if their identifiers agree.
    return mine == theirs || (mine && theirs && mine->isEqual(*theirs));
}

size_t ZABLabelTreeNode::hash() const
{
    // Leaves out the parent, which is part of equality: equal lines still have equal hashes, and
    // the hash stays the same when a line is added to a card.
    return qHash(_identifier);
}

std::shared_ptr<ZABRecordTreeNode> ZABLabelTreeNode::copy(bool) const
{
    return nodeWithIdentifier(_identifier);
}

// A group.

std::shared_ptr<ZABGroupTreeNode> ZABGroupTreeNode::nodeWithGroup(const std::shared_ptr<ABGroup> &group,
                                                                  bool createChildren)
{
    auto node = std::make_shared<ZABGroupTreeNode>();
    node->_group = group;
    if (createChildren && group) {
        // Subgroups are built without children, which limits the depth and also ends the recursion
        // if two groups contain each other. Subgroups come before members even in an unsorted
        // tree.
        for (const auto &subgroup : group->subgroups())
            node->addChild(nodeWithGroup(subgroup, false));
        for (const auto &person : group->members())
            node->addChild(ZABPersonTreeNode::nodeWithPerson(person, true));
    }
    return node;
}

bool ZABGroupTreeNode::isSmartGroup() const
{
    // A node without a group is a plain, nameless one: the methods below check _group likewise,
    // since nodeWithGroup() accepts null.
    return _group && _group->ZAB_isSmartGroup();
}

QString ZABGroupTreeNode::name() const
{
    return _group ? _group->shortABName() : QString();
}

QIcon ZABGroupTreeNode::image() const
{
    return isSmartGroup() ? zab::ABSmartGroup16Image() : zab::group16Image();
}

ZInetAddressList ZABGroupTreeNode::addresses() const
{
    // The group answers with a single address of its own; the members' addresses are not listed
    // here.
    const auto address = _group ? _group->inetAddress() : nullptr;
    return address ? ZInetAddressList{address} : ZInetAddressList();
}

QString ZABGroupTreeNode::uniqueId() const
{
    return _group ? _group->uniqueId() : QString();
}

bool ZABGroupTreeNode::isEqual(const ZObject &other) const
{
    const auto *node = dynamic_cast<const ZABGroupTreeNode *>(&other);
    // The pointer test comes first and makes two nodes without a group equal, which fits their
    // common hash of 0.
    return node && (node->_group == _group || (node->_group && _group && node->_group->isEqual(*_group)));
}

size_t ZABGroupTreeNode::hash() const
{
    return _group ? _group->hash() : 0;
}

std::shared_ptr<ZABRecordTreeNode> ZABGroupTreeNode::copy(bool createChildren) const
{
    // Children are built anew from the group, so the copy shows its present members in the group's
    // order, not in the order this node was sorted into.
    return nodeWithGroup(_group, createChildren);
}
