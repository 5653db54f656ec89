// The address book's names and searches in mail addresses: completion by
// name or address, group addresses, and the records behind an address.
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"

#include "Platform/core/ZException.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "PlugIns/ZAddressBook/book/ZABPreferences.h"
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"

#include <QMultiHash>
#include <QSet>
#include <optional>
#include <type_traits>

namespace {

using Kind = ABSearchElement::RecordKind;

// Adds addresses to a list unless it holds an equal one with the same display
// name. Equal addresses hash alike, so only those of one hash are compared: a
// short search term finds thousands of addresses, and comparing each with
// every earlier one cost more than the search.
class UniqueAddresses {
public:
    // The list is held by reference, so it must outlive this object. Others may append to it
    // between calls, but not shorten or reorder it, because the hash table keeps positions in it.
    explicit UniqueAddresses(ZInetAddressList &list) : m_list(list) {}

    // The table first catches up with the list, then the new address is compared with the earlier
    // ones of its hash. An equal address under another display name is still added, so one mailbox
    // can stand in the list as both "Ann" and "Ann Lee". Null addresses are dropped.
    void add(const std::shared_ptr<ZInetAddress> &address)
    {
        if (!address)
            return;
        // What others appended since the last call counts as earlier too.
        for (; m_indexed < m_list.size(); ++m_indexed)
            m_byHash.insert(m_list.at(m_indexed)->hash(), m_indexed);
        const size_t hash = address->hash();
        // The name is read only for an address of a hash seen before.
        std::optional<QString> name;
        // Unequal addresses may share a hash, so isEqual decides before any names are compared.
        for (auto [it, end] = m_byHash.equal_range(hash); it != end; ++it) {
            const auto &earlier = m_list.at(it.value());
            if (!earlier->isEqual(*address))
                continue;
            if (!name)
                name = address->displayName();
            if (earlier->displayName().compare(*name) == 0)
                return;
        }
        // The size before the append is the position the address is about to get. In a list of 4
        // it is stored as 4 and m_indexed becomes 5, so the catch-up loop does not enter it a
        // second time.
        m_byHash.insert(hash, m_list.size());
        m_list << address;
        m_indexed = m_list.size();
    }

private:
    ZInetAddressList &m_list;
    QMultiHash<size_t, qsizetype> m_byHash;
    // Entries of m_list below this position are already in m_byHash.
    qsizetype m_indexed = 0;
};

// The records that match, in order; those the snapshot's index leaves out
// are not tested.
template <typename T>
QList<std::shared_ptr<T>> matching(const ZABSnapshot &snapshot, const QList<std::shared_ptr<T>> &records,
                                   const ABSearchElement &element)
{
    QList<std::shared_ptr<T>> found;
    // Positions index the snapshot's own list, so records must be the people() or groups() of this
    // same snapshot, whichever goes with T. Another list would give wrong records or be read past
    // its end.
    const auto positions = element.candidatePositions(
        snapshot, std::is_same_v<T, ABGroup> ? Kind::Group : Kind::Person);
    // No positions means that the index cannot narrow the search, and every record is tested. An
    // empty set of positions means the opposite: none is.
    if (!positions) {
        for (const auto &record : records)
            if (element.matchesRecord(*record))
                found << record;
        return found;
    }
    // The index only proposes candidates; each still has to pass the element's own test.
    for (const qsizetype position : *positions)
        if (element.matchesRecord(*records.at(position)))
            found << records.at(position);
    return found;
}

// Null for a null record and for one that is neither a person nor a group.
QString displayNameOf(const std::shared_ptr<ABRecord> &record)
{
    if (const auto person = std::dynamic_pointer_cast<ABPerson>(record))
        return person->zabDisplayName();
    if (const auto group = std::dynamic_pointer_cast<ABGroup>(record))
        return group->displayName();
    return QString();
}

} // namespace

qint64 ABAddressBook::ZAB_defaultNameOrdering() const
{
    return zab::defaultNameOrdering();
}

qint64 ABAddressBook::ZAB_defaultNameSorting() const
{
    return zab::defaultNameSorting();
}

// Full name, nickname and organization are searched in turn, and each find's addresses carry the
// name it was sought by. The result stays unset until a search finds a card, so a card found by
// its nickname that yields no address gives an empty list, not nothing.
std::optional<ZInetAddressList> ABAddressBook::personInetAddressesForDisplayName(const QString &name,
                                                                                 qint64 comparison) const
{
    if (name.isNull())
        return std::nullopt;
    // Must stay a named local: an unnamed temporary would end at the semicolon, before the
    // searches run.
    const zab::SearchSettingsScope oneReadOfTheSettings;
    const auto elements = ABPerson::searchElementsForShortFullName(name, comparison);
    // Taken once, so that all three searches see the same cards even when a new snapshot is
    // swapped in meanwhile.
    const auto current = snapshot();
    std::optional<ZInetAddressList> result;
    People byFullName;
    for (const auto &element : elements)
        byFullName << matching(*current, current->people(), *element);
    if (!byFullName.isEmpty()) {
        result.emplace();
        // Appended directly. The UniqueAddresses made further down picks these up from the list on
        // its first add, so later finds are compared with them too.
        for (const auto &person : std::as_const(byFullName))
            *result << person->inetAddressesWithDisplayName(person->shortFullName());
    }
    const auto byNickname = matching(
        *current, current->people(), *ABSearchElement::elementForProperty(Kind::Person, kABNicknameProperty, QString(), name, comparison));
    // Refers to the list inside result, so it is made only once result holds one, and result must
    // not be emplaced again after that.
    std::optional<UniqueAddresses> unique;
    if (!byNickname.isEmpty()) {
        if (!result)
            result.emplace();
        unique.emplace(*result);
        for (const auto &person : byNickname)
            for (const auto &address : person->inetAddressesWithDisplayName(person->nickname()))
                unique->add(address);
    }
    const auto byOrganization = matching(
        *current, current->people(),
        *ABSearchElement::elementForProperty(Kind::Person, kABOrganizationProperty, QString(), name, comparison));
    if (!byOrganization.isEmpty()) {
        if (!result)
            result.emplace();
        // When the nickname search made one, it is kept along with its index.
        if (!unique)
            unique.emplace(*result);
        for (const auto &person : byOrganization)
            if (person->isCompany())
                for (const auto &address : person->inetAddressesWithDisplayName(person->organization()))
                    unique->add(address);
    }
    return result;
}

// Only a null text gives nothing; a search without finds gives an empty list.
std::optional<ZInetAddressList> ABAddressBook::personInetAddressesForAddrSpec(const QString &addrSpec,
                                                                              const QString &label,
                                                                              qint64 comparison) const
{
    if (addrSpec.isNull())
        return std::nullopt;
    const zab::SearchSettingsScope oneReadOfTheSettings;
    // The labels are kept as the framework writes them, so the three
    // standard ones need no translation here.
    // Each value is tested once, here: a card matches when one of its
    // values under the label passes, and then every value that passes,
    // whatever its label, is a find.
    const auto element = ABSearchElement::elementForProperty(Kind::Person, kABEmailProperty, label, addrSpec, comparison);
    ZInetAddressList result;
    UniqueAddresses unique(result);
    const auto current = snapshot();
    const auto &people = current->people();
    // The cards' addresses as named now, made once for the snapshot.
    const auto named = current->personAddresses(zab::displayNamePolicy(), zab::defaultNameOrdering());
    QList<qsizetype> passing;
    // Adds the finds of one card. The position picks the card in both people and named->byPerson,
    // and i picks the same value in both, so the two must come from one snapshot.
    const auto addPassing = [&](qsizetype position) {
        const auto &entries = people.at(position)->emailValues().entries();
        passing.clear();
        bool labelled = false;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (ABSearchElement::valuePasses(entries[i].value, addrSpec, comparison)) {
                passing << i;
                labelled = labelled || label.isNull() || entries[i].label == label;
            }
        }
        // With the label "work", a card whose home and work values both pass adds both; if its
        // home value alone passes, it adds neither. A null label accepts any passing value.
        if (labelled)
            for (const qsizetype i : std::as_const(passing))
                unique.add(named->byPerson[size_t(position)].at(i));
    };
    // The element serves only to narrow the cards; the values are tested in addPassing.
    if (const auto positions = element->candidatePositions(*current, Kind::Person)) {
        for (const qsizetype position : *positions)
            addPassing(position);
    } else {
        for (qsizetype position = 0; position < people.size(); ++position)
            addPassing(position);
    }
    return result;
}

// A group without mailboxes has a null address and is left out, so even a matching name can end in
// an empty list.
std::optional<ZInetAddressList> ABAddressBook::groupInetAddressesForDisplayName(const QString &name,
                                                                                qint64 comparison) const
{
    if (name.isNull())
        return std::nullopt;
    const zab::SearchSettingsScope oneReadOfTheSettings;
    const auto element = ABSearchElement::elementForProperty(Kind::Group, kABGroupNameProperty, QString(), name, comparison);
    ZInetAddressList result;
    const auto current = snapshot();
    for (const auto &group : matching(*current, current->groups(), *element))
        if (auto address = group->inetAddress())
            result << address;
    return result;
}

// A mailbox is looked up among the people by its address, while a group address is compared with
// the address built for each group. A null group means the whole book.
ABAddressBook::Records ABAddressBook::recordsMatchingAddress(const std::shared_ptr<ZInetAddress> &address,
                                                             const std::shared_ptr<ABGroup> &group) const
{
    if (!address)
        ZException::raise(NSInvalidArgumentException, "*** %@: nil address argument",
                          QStringLiteral("-[ABAddressBook(ZInetAddressExtensions) recordsMatchingAddress:inGroup:]"));
    Records found;
    const auto current = snapshot();
    if (address->isMailbox()) {
        if (address->addrSpec().isEmpty())
            return found;
        for (const auto &person : current->peopleWithEmail(address->addrSpec()))
            if (!group || group->ZAB_isMember(person, true))
                found << person;
        return found;
    }
    // A group without mailboxes has no address at all (ABGroup::inetAddress), so an address
    // without any can equal none.
    const qsizetype count = address->mailboxes().size();
    if (count == 0 || current->groups().isEmpty())
        return found;
    // Identifiers of groups ruled out by size. Skipping them saves building their addresses, each
    // of which takes a walk through all the groups below.
    QSet<QString> skipped;
    for (const auto &candidate : current->groups()) {
        if (skipped.contains(candidate->uniqueId()))
            continue;
        // The limiting group itself is a candidate too, along with its subgroups at any depth.
        if (group && !candidate->isEqual(*group) && !group->ZAB_isSubgroup(candidate, true))
            continue;
        const auto candidateAddress = candidate->inetAddress();
        if (candidateAddress && candidateAddress->isEqual(*address)) {
            // A match rules out nothing: its parents and subgroups are still tested.
            found << candidate;
            continue;
        }
        // A smaller group's subgroups are smaller still; a larger one's
        // parents larger still: neither can match.
        const qsizetype size = candidateAddress ? candidateAddress->mailboxes().size() : 0;
        // When 5 mailboxes are sought, a candidate with 3 rules out its subgroups, which hold 3 at
        // most, and one with 8 rules out its parents, which hold at least 8. A null address counts
        // as 0.
        for (const auto &other : size < count ? candidate->ZAB_allSubgroups() : candidate->ZAB_allParentGroups())
            skipped.insert(other->uniqueId());
    }
    return found;
}

std::shared_ptr<ABRecord> ABAddressBook::recordMatchingAddress(const std::shared_ptr<ZInetAddress> &address,
                                                               const std::shared_ptr<ABGroup> &group) const
{
    const Records records = recordsMatchingAddress(address, group);
    // For an empty list value(0) gives a null record, where first() would not be allowed.
    if (records.size() <= 1)
        return records.value(0);
    const QString name = address->displayName();
    // The exact name gets a whole pass before case is ignored: with "ann lee" before "Ann Lee" in
    // the list, an address named "Ann Lee" gives the second record.
    for (const auto &record : records)
        if (displayNameOf(record).compare(name) == 0)
            return record;
    for (const auto &record : records)
        if (displayNameOf(record).compare(name, Qt::CaseInsensitive) == 0)
            return record;
    return records.first();
}
