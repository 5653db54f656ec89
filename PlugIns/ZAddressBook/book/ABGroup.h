#pragma once
// ABGroup: a group card (KIND group, or the X-ADDRESSBOOKSERVER-KIND form),
// its name (FN) and its members as the card lists them (MEMBER or
// X-ADDRESSBOOKSERVER-MEMBER: "urn:uuid:" references to cards, or
// "mailto:" addresses of cards). Members and subgroups are resolved by the
// book the group belongs to, which leaves out references to nothing and
// breaks membership cycles when it reads the folder; the walks below also
// stop at a group they met before. Immutable; any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include "PlugIns/ZAddressBook/book/ABRecord.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABPerson;

class ABGroup : public ABRecord {
    Z_OBJECT(ABGroup)
public:
    ABGroup(const ZVCard &card, const QString &uniqueId, const QString &fileName);
    static std::shared_ptr<ABGroup> groupWithCard(const ZVCard &card);

    bool anyValueForProperty(const QString &property, const QString &label, const ValueTest &test) const override;
    bool isGroupRecord() const override { return true; }

    // The member references as the card lists them.
    QStringList memberReferences() const { return m_memberReferences; }
    // Resolved by the book, in the card's order.
    QList<std::shared_ptr<ABPerson>> members() const;
    QList<std::shared_ptr<ABGroup>> subgroups() const;
    QList<std::shared_ptr<ABGroup>> parentGroups() const;

    QString groupName() const { return m_name; }
    QString displayName() const { return m_name; }
    QString shortABName() const { return m_name; }
    // Subgroups (parents) and theirs, depth first, each once.
    QList<std::shared_ptr<ABGroup>> ZAB_allSubgroups() const;
    QList<std::shared_ptr<ABGroup>> ZAB_allParentGroups() const;
    bool ZAB_isMember(const std::shared_ptr<ABRecord> &record, bool recursively) const;
    bool ZAB_isSubgroup(const std::shared_ptr<ABGroup> &group, bool recursively) const;
    // No card here is a smart group.
    bool ZAB_isSmartGroup() const;
    // A group address of the members' first e-mail addresses, then the
    // subgroups' mailboxes, each once; null when that holds none.
    std::shared_ptr<ZInetAddress> inetAddress() const;

    // The groups, then for each the groups that next gives of it, and so
    // on, depth first and each once: the closure of subgroups or parents.
    using Step = QList<std::shared_ptr<ABGroup>> (ABGroup::*)() const;
    static QList<std::shared_ptr<ABGroup>> closure(const QList<std::shared_ptr<ABGroup>> &groups, Step next);

private:
    QString m_name;
    QStringList m_memberReferences;
};
