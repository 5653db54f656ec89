#pragma once
// ZABSnapshot: what the address book holds at one moment: the folder's card
// files with the records read from them, the people and groups in file-name
// order, and what relates them (members, subgroups, parent groups, e-mail
// values), resolved once when the snapshot is built. Immutable once built,
// so any number of threads read it without a lock; the book replaces its
// snapshot as a whole.
//
// Building repairs what the files get wrong, and logs it when a file that
// takes part was read afresh (so a fault is told once, not at every
// change): a card whose UID an earlier card has is left out, a member
// reference to nothing is left out, and a membership that would make a
// group hold itself (a cycle) is left out.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZMessage/addresses/ZInetAddress.h"

class ABGroup;
class ABPerson;
class ABRecord;

// What tells a file from the one read before: changed when any part differs.
struct ZABFileSignature {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;

    friend bool operator==(const ZABFileSignature &, const ZABFileSignature &) = default;
};

struct ZABFileEntry {
    QString name; // in the folder
    ZABFileSignature signature;
    QList<std::shared_ptr<ABRecord>> records; // as read, duplicates included
};

class ZABSnapshot {
public:
    using People = QList<std::shared_ptr<ABPerson>>;
    using Groups = QList<std::shared_ptr<ABGroup>>;

    // From the files in name order; freshFiles are the names read afresh.
    static std::shared_ptr<const ZABSnapshot> build(QList<ZABFileEntry> files, const QString &folder,
                                                    const QSet<QString> &freshFiles);

    const QList<ZABFileEntry> &files() const { return m_files; }
    const ZABFileEntry *file(const QString &name) const;

    const People &people() const { return m_people; }
    const Groups &groups() const { return m_groups; }
    std::shared_ptr<ABRecord> recordForUniqueId(const QString &uniqueId) const;
    People membersOf(const QString &groupId) const { return m_members.value(groupId); }
    Groups subgroupsOf(const QString &groupId) const { return m_subgroups.value(groupId); }
    Groups parentGroupsOf(const QString &recordId) const { return m_parents.value(recordId); }
    // The people with an e-mail value equal to the text without regard to
    // case, in order, each once.
    People peopleWithEmail(const QString &value) const;

    // The positions (in people(), or in groups() when groups is true), in
    // order, of the records that may have a value of the property passing
    // the comparison with the text; the caller tests each of them. Nothing
    // when the index cannot narrow the search (a property or comparison it
    // does not serve): then every record is a candidate. A property's index
    // is built on its first use, once, whichever thread asks.
    std::optional<QList<qsizetype>> candidatePositions(bool groups, const QString &property, const QString &value,
                                                       qint64 comparison) const;

    // The mail address of every e-mail value of every person (in people()
    // order, values in order), named as ABPerson::inetAddressAtIndex names
    // them under this display-name policy and name ordering, which the
    // caller reads in its zab::SearchSettingsScope. Made on first use and
    // kept while they stay the same: completion by address names thousands
    // of cards at every keystroke.
    struct PersonAddresses {
        qint64 policy = 0;
        qint64 ordering = 0;
        std::vector<ZInetAddressList> byPerson;
    };
    std::shared_ptr<const PersonAddresses> personAddresses(qint64 policy, qint64 ordering) const;

private:
    // Every non-empty value of one property, case-folded, with the position
    // of its record; sorted by the folded value.
    struct ValueIndex {
        std::vector<std::pair<QString, qsizetype>> entries;
    };
    static constexpr size_t indexedPropertyCount = 6;

    const ValueIndex &valueIndex(size_t which) const;
    // The folded values from each "@" in them on, with their records'
    // positions, sorted: a text that starts with "@" is contained in a value
    // exactly where such a tail starts with it (completion's "@domain").
    const ValueIndex &atIndex(size_t which) const;

    void index(const QString &folder, const QSet<QString> &freshFiles);
    void resolveMembers(const QString &folder, const QSet<QString> &freshFiles);
    void breakCycles(const QString &folder, const QSet<QString> &freshFiles);

    QList<ZABFileEntry> m_files;
    QHash<QString, qsizetype> m_fileIndex;
    People m_people;
    Groups m_groups;
    QHash<QString, std::shared_ptr<ABRecord>> m_byUniqueId;
    QHash<QString, People> m_members;
    QHash<QString, Groups> m_subgroups;
    QHash<QString, Groups> m_parents;
    QHash<QString, People> m_byEmail; // by the case-insensitive comparison key
    mutable std::array<std::once_flag, indexedPropertyCount> m_valueIndexOnce;
    mutable std::array<ValueIndex, indexedPropertyCount> m_valueIndexes; // each written once, in its once flag
    mutable std::mutex m_personAddressesMutex;
    mutable std::shared_ptr<const PersonAddresses> m_personAddresses; // guarded by m_personAddressesMutex
    mutable std::array<std::once_flag, indexedPropertyCount> m_atIndexOnce;
    mutable std::array<ValueIndex, indexedPropertyCount> m_atIndexes; // each written once, in its once flag
};
