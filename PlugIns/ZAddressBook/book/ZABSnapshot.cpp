/*
 * Links the records read from a folder's card files and answers lookups and narrowed searches over
 * them. build() depends on its order: index() fills the tables of people, groups, UIDs and e-mail
 * values, resolveMembers() looks up group references in them, breakCycles() drops circular
 * subgroup links, and the parent links are derived from what is left. Afterwards only search aids
 * are added on demand: the value indexes behind once flags and the address lists behind a mutex.
 * candidatePositions() reads those indexes and returns positions the caller must still test.
 */
#include "PlugIns/ZAddressBook/book/ZABSnapshot.h"

#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringCompare.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"

#include <algorithm>

namespace {

// The properties a search can narrow by the index: completion's by name,
// nickname, organization and e-mail, and the group name.
struct IndexedProperty {
    // A reference, so the constant is read when a search uses it and need not be initialised
    // before this table.
    bool groups;
    const QString &property;
};
// A row's number is also its slot in the once-flag and index arrays, so the number of rows must
// equal indexedPropertyCount.
const IndexedProperty indexedProperties[] = {
    {false, kABFirstNameProperty}, {false, kABLastNameProperty},  {false, kABNicknameProperty},
    {false, kABOrganizationProperty}, {false, kABEmailProperty}, {true, kABGroupNameProperty},
};

// Folds each character alone, as the case-insensitive comparisons of a
// search do, so a folded prefix or substring finds what they pass.
QString foldedForSearch(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair has to be folded as one code point, since its halves have no case of
        // their own. An unpaired half takes the other branch and stays as it is.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            folded.append(QChar::fromUcs4(QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]))));
            ++i;
        } else {
            folded.append(QChar::fromUcs4(QChar::toCaseFolded(char32_t(c.unicode()))));
        }
    }
    return folded;
}

QString emailKey(const QString &value)
{
    // m_byEmail is both filled and queried with this key; changing it for one side only would make
    // lookups miss.
    return zComparisonKey(value, NSCaseInsensitiveSearch);
}

QString pathOf(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

} // namespace

std::shared_ptr<const ZABSnapshot> ZABSnapshot::build(QList<ZABFileEntry> files, const QString &folder,
                                                      const QSet<QString> &freshFiles)
{
    auto snapshot = std::make_shared<ZABSnapshot>();
    snapshot->m_files = std::move(files);
    snapshot->index(folder, freshFiles);
    snapshot->resolveMembers(folder, freshFiles);
    snapshot->breakCycles(folder, freshFiles);
    // Parents are derived last, so a membership dropped as part of a cycle does not appear here
    // either.
    for (const auto &group : std::as_const(snapshot->m_groups)) {
        const QString id = group->uniqueId();
        for (const auto &person : snapshot->m_members.value(id))
            snapshot->m_parents[person->uniqueId()] << group;
        for (const auto &subgroup : snapshot->m_subgroups.value(id))
            snapshot->m_parents[subgroup->uniqueId()] << group;
    }
    return snapshot;
}

void ZABSnapshot::index(const QString &folder, const QSet<QString> &freshFiles)
{
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const ZABFileEntry &file = m_files[i];
        m_fileIndex.insert(file.name, i);
        for (const auto &record : file.records) {
            // The first record with a UID wins, which with files in name order means the earlier
            // file name. The later one stays in its file's records but enters none of the tables
            // below.
            const auto earlier = m_byUniqueId.value(record->uniqueId());
            if (earlier) {
                if (freshFiles.contains(file.name) || freshFiles.contains(earlier->fileName()))
                    ZLog("%@: a card has the UID of a card in %@ and was left out", pathOf(folder, file.name),
                         earlier->fileName());
                continue;
            }
            m_byUniqueId.insert(record->uniqueId(), record);
            if (auto group = std::dynamic_pointer_cast<ABGroup>(record)) {
                m_groups << group;
            } else if (auto person = std::dynamic_pointer_cast<ABPerson>(record)) {
                m_people << person;
                QSet<QString> keys;
                for (const ABMultiValue::Entry &email : person->emailValues().entries()) {
                    const QString key = emailKey(email.value);
                    if (!keys.contains(key)) {
                        keys.insert(key);
                        m_byEmail[key] << person;
                    }
                }
            }
        }
    }
}

void ZABSnapshot::resolveMembers(const QString &, const QSet<QString> &)
{
    for (const auto &group : std::as_const(m_groups)) {
        // Creates an entry for every group, even one without members. The references stay valid
        // because nothing else is inserted into these two tables while they are in use.
        People &members = m_members[group->uniqueId()];
        Groups &subgroups = m_subgroups[group->uniqueId()];
        // Keyed by the UID of the record found, not by the reference text, so a person referred to
        // both by address and by UID becomes a member once.
        QSet<QString> seen;
        for (const QString &reference : group->memberReferences()) {
            std::shared_ptr<ABRecord> record;
            // "mailto:" has 7 characters, so mid(7) leaves the bare address. If several people
            // have it, the first in people() order is taken; if nobody has, the null record is
            // skipped below.
            if (reference.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                record = peopleWithEmail(reference.mid(7)).value(0);
            else
                record = m_byUniqueId.value(ABRecord::uniqueIdOfReference(reference));
            if (!record || seen.contains(record->uniqueId()))
                continue;
            seen.insert(record->uniqueId());
            if (auto subgroup = std::dynamic_pointer_cast<ABGroup>(record))
                subgroups << subgroup;
            else if (auto person = std::dynamic_pointer_cast<ABPerson>(record))
                members << person;
        }
    }
}

// Depth first over the subgroup links, groups in order: a link back to a
// group still being walked closes a cycle and is dropped.
void ZABSnapshot::breakCycles(const QString &folder, const QSet<QString> &freshFiles)
{
    enum class Mark { New, Walking, Done };
    QHash<QString, Mark> marks;
    for (const auto &start : std::as_const(m_groups)) {
        if (marks.value(start->uniqueId(), Mark::New) != Mark::New)
            continue;
        // Each entry holds a group and the position of its next link to follow. Keeping the path
        // in a list lets deeply nested groups be walked without recursion.
        QList<std::pair<QString, qsizetype>> stack{{start->uniqueId(), 0}};
        marks.insert(start->uniqueId(), Mark::Walking);
        while (!stack.isEmpty()) {
            const QString id = stack.last().first;
            Groups &links = m_subgroups[id];
            const qsizetype position = stack.last().second;
            if (position >= links.size()) {
                marks.insert(id, Mark::Done);
                stack.removeLast();
                continue;
            }
            const QString next = links[position]->uniqueId();
            const Mark mark = marks.value(next, Mark::New);
            // With A holding B, B holding C and C holding A, the walk from A reaches C while A is
            // still Walking, so C loses its link to A and the other two remain. A group marked
            // Done closes no cycle, so a subgroup shared by two parents stays in both.
            if (mark == Mark::Walking) {
                const QString file = m_byUniqueId.value(id)->fileName();
                if (freshFiles.contains(file))
                    ZLog("%@: the group %@ would hold itself through its members; that membership was left out",
                         pathOf(folder, file), std::static_pointer_cast<ABGroup>(m_byUniqueId.value(id))->groupName());
                // The following link moves into this position, so the position must not advance.
                links.removeAt(position);
                continue;
            }
            // Must come before the append below, after which last() would be the subgroup's entry
            // and this group would follow the same link again.
            ++stack.last().second;
            if (mark == Mark::New) {
                marks.insert(next, Mark::Walking);
                stack.append({next, 0});
            }
        }
    }
}

const ZABFileEntry *ZABSnapshot::file(const QString &name) const
{
    const auto found = m_fileIndex.constFind(name);
    // The pointer leads into m_files and is valid only as long as the snapshot lives.
    return found == m_fileIndex.constEnd() ? nullptr : &m_files[*found];
}

std::shared_ptr<ABRecord> ZABSnapshot::recordForUniqueId(const QString &uniqueId) const
{
    return m_byUniqueId.value(uniqueId);
}

ZABSnapshot::People ZABSnapshot::peopleWithEmail(const QString &value) const
{
    return m_byEmail.value(emailKey(value));
}

const ZABSnapshot::ValueIndex &ZABSnapshot::valueIndex(size_t which) const
{
    // Threads that ask during the first build wait for it to finish; afterwards the index is only
    // read, so no lock is needed.
    std::call_once(m_valueIndexOnce[which], [this, which] {
        const IndexedProperty &indexed = indexedProperties[which];
        auto &entries = m_valueIndexes[which].entries;
        const auto add = [&](const ABRecord &record, qsizetype position) {
            record.anyValueForProperty(indexed.property, QString(), [&](const QString &value) {
                if (!value.isEmpty())
                    entries.emplace_back(foldedForSearch(value), position);
                // Rejecting each value makes the walk visit them all rather than end at the first
                // accepted one. A record with several values thus gets several entries with the
                // same position.
                return false;
            });
        };
        if (indexed.groups)
            for (qsizetype i = 0; i < m_groups.size(); ++i)
                add(*m_groups[i], i);
        else
            for (qsizetype i = 0; i < m_people.size(); ++i)
                add(*m_people[i], i);
        // The binary search in candidatePositions() relies on this order.
        std::sort(entries.begin(), entries.end());
    });
    return m_valueIndexes[which];
}

std::shared_ptr<const ZABSnapshot::PersonAddresses> ZABSnapshot::personAddresses(qint64 policy, qint64 ordering) const
{
    {
        std::lock_guard lock(m_personAddressesMutex);
        // Only one combination of policy and ordering is kept. A request for another replaces it,
        // while holders of the earlier lists keep them alive through their shared pointers.
        if (m_personAddresses && m_personAddresses->policy == policy && m_personAddresses->ordering == ordering)
            return m_personAddresses;
    }
    // Made outside the lock; two threads that race here make the same.
    auto made = std::make_shared<PersonAddresses>();
    made->policy = policy;
    made->ordering = ordering;
    made->byPerson.reserve(size_t(m_people.size()));
    for (const auto &person : m_people) {
        ZInetAddressList addresses;
        addresses.reserve(person->emailValues().count());
        for (qsizetype i = 0; i < person->emailValues().count(); ++i)
            addresses << person->inetAddressAtIndex(i);
        // People without e-mail values get an empty list too, so that byPerson[i] belongs to
        // people()[i].
        made->byPerson.push_back(std::move(addresses));
    }
    std::lock_guard lock(m_personAddressesMutex);
    m_personAddresses = made;
    return made;
}

const ZABSnapshot::ValueIndex &ZABSnapshot::atIndex(size_t which) const
{
    std::call_once(m_atIndexOnce[which], [this, which] {
        auto &entries = m_atIndexes[which].entries;
        // Each "@" starts a tail of its own: "a@b@c" yields "@b@c" and "@c". The value index is
        // built first if needed, under its own flag, so the nested call does not wait on itself.
        for (const auto &[folded, position] : valueIndex(which).entries)
            for (qsizetype at = folded.indexOf(QLatin1Char('@')); at >= 0; at = folded.indexOf(QLatin1Char('@'), at + 1))
                entries.emplace_back(folded.mid(at), position);
        std::sort(entries.begin(), entries.end());
    });
    return m_atIndexes[which];
}

std::optional<QList<qsizetype>> ZABSnapshot::candidatePositions(bool groups, const QString &property,
                                                                const QString &value, qint64 comparison) const
{
    size_t which = 0;
    while (which < indexedPropertyCount
           && (indexedProperties[which].groups != groups || indexedProperties[which].property != property))
        ++which;
    if (which == indexedPropertyCount)
        return std::nullopt;
    const bool prefix = comparison == kABPrefixMatch || comparison == kABPrefixMatchCaseInsensitive;
    const bool equal = comparison == kABEqual;
    const bool contains = comparison == kABContainsSubStringCaseInsensitive;
    // Other comparisons cannot use the folded order. kABNotEqual, for instance, passes nearly
    // every value, and kABEqualCaseInsensitive is decided by zStringsEqual rather than by this
    // folding.
    if (!prefix && !equal && !contains)
        return std::nullopt;
    QList<qsizetype> positions;
    if (value.isEmpty()) {
        // Nothing contains or starts with the empty text; only an empty
        // value would equal it, and the index holds none.
        if (equal)
            return std::nullopt;
        return positions;
    }
    // The term is folded for case-sensitive comparisons as well. That may admit "ANN" for "Ann",
    // which the caller's own test removes, but it misses nothing.
    const QString term = foldedForSearch(value);
    const bool fromAt = contains && term.startsWith(QLatin1Char('@'));
    const auto &entries = fromAt ? atIndex(which).entries : valueIndex(which).entries;
    if (contains && !fromAt) {
        for (const auto &[folded, position] : entries)
            if (folded.contains(term))
                positions << position;
    } else {
        // Folded values that start with the folded term sort together, from
        // the first not below it.
        auto it = std::lower_bound(entries.begin(), entries.end(), term,
                                   [](const auto &entry, const QString &t) { return entry.first < t; });
        // Matches are adjacent, so the first failure ends the loop. Among "an", "ann", "anna" and
        // "bob", the term "ann" takes "ann" and "anna" as a prefix but only "ann" for equality.
        for (; it != entries.end() && (equal ? it->first == term : it->first.startsWith(term)); ++it)
            positions << it->second;
    }
    // Matches arrive in order of value, and a record appears once per matching value: 7, 2, 7
    // becomes 2, 7. ABSearchElement needs sorted, unique lists to join them.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}
