// The address book's names and searches in mail addresses: completion by
// name or address, group addresses, and the records behind an address.
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"

#include "Platform/core/ZException.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "PlugIns/ZAddressBook/book/ZABPreferences.h"
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"

#include <QSet>

namespace {

using Kind = ABSearchElement::RecordKind;

// Adds the address unless the list holds an equal one with the same
// display name.
void addIfAbsent(ZInetAddressList &list, const std::shared_ptr<ZInetAddress> &address)
{
    if (!address)
        return;
    const QString name = address->displayName();
    for (const auto &earlier : std::as_const(list))
        if (earlier->isEqual(*address) && earlier->displayName().compare(name) == 0)
            return;
    list << address;
}

template <typename T>
QList<std::shared_ptr<T>> matching(const QList<std::shared_ptr<T>> &records, const ABSearchElement &element)
{
    QList<std::shared_ptr<T>> found;
    for (const auto &record : records)
        if (element.matchesRecord(*record))
            found << record;
    return found;
}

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

std::optional<ZInetAddressList> ABAddressBook::personInetAddressesForDisplayName(const QString &name,
                                                                                 qint64 comparison) const
{
    if (name.isNull())
        return std::nullopt;
    const auto elements = ABPerson::searchElementsForShortFullName(name, comparison);
    const auto current = snapshot();
    std::optional<ZInetAddressList> result;
    People byFullName;
    for (const auto &element : elements)
        byFullName << matching(current->people(), *element);
    if (!byFullName.isEmpty()) {
        result.emplace();
        for (const auto &person : std::as_const(byFullName))
            *result << person->inetAddressesWithDisplayName(person->shortFullName());
    }
    const auto byNickname = matching(
        current->people(), *ABSearchElement::elementForProperty(Kind::Person, kABNicknameProperty, QString(), name, comparison));
    if (!byNickname.isEmpty()) {
        if (!result)
            result.emplace();
        for (const auto &person : byNickname)
            for (const auto &address : person->inetAddressesWithDisplayName(person->nickname()))
                addIfAbsent(*result, address);
    }
    const auto byOrganization = matching(
        current->people(),
        *ABSearchElement::elementForProperty(Kind::Person, kABOrganizationProperty, QString(), name, comparison));
    if (!byOrganization.isEmpty()) {
        if (!result)
            result.emplace();
        for (const auto &person : byOrganization)
            if (person->isCompany())
                for (const auto &address : person->inetAddressesWithDisplayName(person->organization()))
                    addIfAbsent(*result, address);
    }
    return result;
}

std::optional<ZInetAddressList> ABAddressBook::personInetAddressesForAddrSpec(const QString &addrSpec,
                                                                              const QString &label,
                                                                              qint64 comparison) const
{
    if (addrSpec.isNull())
        return std::nullopt;
    // The labels are kept as the framework writes them, so the three
    // standard ones need no translation here.
    const auto element = ABSearchElement::elementForProperty(Kind::Person, kABEmailProperty, label, addrSpec, comparison);
    ZInetAddressList result;
    for (const auto &person : matching(snapshot()->people(), *element)) {
        const auto &entries = person->emailValues().entries();
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (ABSearchElement::valuePasses(entries[i].value, addrSpec, comparison))
                addIfAbsent(result, person->inetAddressAtIndex(i));
    }
    return result;
}

std::optional<ZInetAddressList> ABAddressBook::groupInetAddressesForDisplayName(const QString &name,
                                                                                qint64 comparison) const
{
    if (name.isNull())
        return std::nullopt;
    const auto element = ABSearchElement::elementForProperty(Kind::Group, kABGroupNameProperty, QString(), name, comparison);
    ZInetAddressList result;
    for (const auto &group : matching(snapshot()->groups(), *element))
        if (auto address = group->inetAddress())
            result << address;
    return result;
}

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
    const qsizetype count = address->mailboxes().size();
    if (count == 0 || current->groups().isEmpty())
        return found;
    QSet<QString> skipped;
    for (const auto &candidate : current->groups()) {
        if (skipped.contains(candidate->uniqueId()))
            continue;
        if (group && !candidate->isEqual(*group) && !group->ZAB_isSubgroup(candidate, true))
            continue;
        const auto candidateAddress = candidate->inetAddress();
        if (candidateAddress && candidateAddress->isEqual(*address)) {
            found << candidate;
            continue;
        }
        // A smaller group's subgroups are smaller still; a larger one's
        // parents larger still: neither can match.
        const qsizetype size = candidateAddress ? candidateAddress->mailboxes().size() : 0;
        for (const auto &other : size < count ? candidate->ZAB_allSubgroups() : candidate->ZAB_allParentGroups())
            skipped.insert(other->uniqueId());
    }
    return found;
}

std::shared_ptr<ABRecord> ABAddressBook::recordMatchingAddress(const std::shared_ptr<ZInetAddress> &address,
                                                               const std::shared_ptr<ABGroup> &group) const
{
    const Records records = recordsMatchingAddress(address, group);
    if (records.size() <= 1)
        return records.value(0);
    const QString name = address->displayName();
    for (const auto &record : records)
        if (displayNameOf(record).compare(name) == 0)
            return record;
    for (const auto &record : records)
        if (displayNameOf(record).compare(name, Qt::CaseInsensitive) == 0)
            return record;
    return records.first();
}
