#pragma once
// ABPerson: a person's (or a company's) card: names, nickname, organization,
// note, flags and e-mail addresses as read from the card, with the names and
// mail addresses the program shows and sends to (the display-name policy,
// the name ordering, sorting names), and the search elements for a full
// name. Immutable; any thread. What the operations return belongs to the
// caller; nothing is cached.
//
// From the card: N gives the names (family; given; additional), FN the first
// name when N gives none, NICKNAME its first value, ORG its first part,
// X-PHONETIC-FIRST-NAME and its kin the phonetic names. A card of KIND org
// or X-ABShowAs COMPANY shows as a company. Each EMAIL is one value, its
// label taken from the X-ABLabel of its group, else from TYPE work, home or
// other, else other.

#include <QList>
#include <QString>
#include <QStringList>

#include "PlugIns/ZAddressBook/book/ABMultiValue.h"
#include "PlugIns/ZAddressBook/book/ABRecord.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABGroup;
class ABSearchElement;

// The user-defaults key of the display-name policy (an integer, default 0).
extern const QString kZABPersonDisplayNamePolicy; // "ZABPersonDisplayNamePolicy"

class ABPerson : public ABRecord {
    Z_OBJECT(ABPerson)
public:
    // Flag bits of ZAB_flags.
    static constexpr qint64 showAsMask = 7;
    static constexpr qint64 showAsCompany = 1;
    static constexpr qint64 nameOrderingMask = 0x38;
    static constexpr qint64 lastNameFirst = 16;  // also the book's orderings
    static constexpr qint64 firstNameFirst = 32;

    ABPerson(const ZVCard &card, const QString &uniqueId, const QString &fileName);
    // A person made apart from any book (its identifier from the card).
    static std::shared_ptr<ABPerson> personWithCard(const ZVCard &card);

    bool anyValueForProperty(const QString &property, const QString &label, const ValueTest &test) const override;

    QString firstName() const { return m_first; }
    QString lastName() const { return m_last; }
    QString middleName() const { return m_middle; }
    QString firstNamePhonetic() const { return m_firstPhonetic; }
    QString lastNamePhonetic() const { return m_lastPhonetic; }
    QString note() const { return m_note; }
    const ABMultiValue &emailValues() const { return m_emails; }

    // Names.
    qint64 ZAB_flags() const { return m_flags; }
    bool isCompany() const { return (m_flags & showAsMask) == showAsCompany; }
    QString nickname() const { return m_nickname; }
    QString organization() const { return m_organization; }
    // First and last name in the card's ordering, else by the script of the
    // names (East Asian names family name first), else the book's.
    QString shortFullName() const;
    // The name in lists: organization of a company, else the first of full
    // name, nickname, organization and first e-mail that is not empty.
    QString shortABName() const;
    // Sorting: the organization of a company, else phonetic or written
    // names in the ordering (lastNameFirst or firstNameFirst).
    QString _sortingNameWithNameOrdering(qint64 ordering) const;
    QString ZAB_firstLastSortingName() const;
    QString ZAB_lastFirstSortingName() const;
    // The e-mail values in order, later ones equal to an earlier one without
    // regard to case left out; empty when there are none.
    QStringList emails() const;
    // The groups holding the card, then their parents, each once.
    QList<std::shared_ptr<ABGroup>> ZAB_allParentGroups() const;
    // Search elements for a full name typed by the user: first and last name
    // compared with the words split at each gap, then with the whole text.
    // Comparisons 0, 1, 6, 9 and 10 only; others raise
    // NSInvalidArgumentException. A null text gives nothing.
    static QList<std::shared_ptr<ABSearchElement>> searchElementsForShortFullName(const QString &text,
                                                                                 qint64 comparison);

    // Mail addresses.
    // By the display-name policy; null for policy -1.
    QString zabDisplayName() const;
    ZInetAddressList inetAddresses() const;
    // One mailbox per value of emails(); a value holding its own display
    // name keeps it.
    ZInetAddressList inetAddressesWithDisplayName(const QString &displayName) const;
    // The value at the index of the e-mail values (NSRangeException outside).
    std::shared_ptr<ZInetAddress> inetAddressAtIndex(qsizetype index) const;
    // The value with the identifier (null identifier: the first); null when
    // there is none.
    std::shared_ptr<ZInetAddress> inetAddressWithIdentifier(const QString &identifier) const;

private:
    std::shared_ptr<ZInetAddress> inetAddressForValue(const QString &value, const QString &displayName) const;

    QString m_first, m_last, m_middle;
    QString m_firstPhonetic, m_lastPhonetic, m_middlePhonetic;
    QString m_nickname, m_organization, m_note;
    qint64 m_flags = 0;
    // Whether the names are all East Asian: asked whenever the card is named,
    // thousands of times in one search.
    bool m_eastAsianNames = false;
    ABMultiValue m_emails;
};
