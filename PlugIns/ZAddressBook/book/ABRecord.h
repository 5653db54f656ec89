#pragma once
// ABRecord: one card of the address book, a person (ABPerson) or a group
// (ABGroup), made from a card read from the folder. A record is immutable:
// changing a card means saving a new record made from an edited copy of its
// card (ABAddressBook::saveRecord). Two records are equal when they are of
// the same class and have the same unique identifier, so a card read again
// after a change elsewhere equals the one read before.
//
// What relates records (members, subgroups, parent groups) lives in the
// address book, not in the record: those operations ask the book the record
// belongs to, and answer nothing for a record that belongs to none. Any
// thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "PlugIns/ZAddressBook/vcard/ZVCard.h"

class ABAddressBook;

// Property names of searches and values (the framework's).
extern const QString kABUIDProperty;                 // "UID"
extern const QString kABFirstNameProperty;           // "First"
extern const QString kABLastNameProperty;            // "Last"
extern const QString kABMiddleNameProperty;          // "Middle"
extern const QString kABFirstNamePhoneticProperty;   // "FirstPhonetic"
extern const QString kABLastNamePhoneticProperty;    // "LastPhonetic"
extern const QString kABMiddleNamePhoneticProperty;  // "MiddlePhonetic"
extern const QString kABNicknameProperty;            // "Nickname"
extern const QString kABOrganizationProperty;        // "Organization"
extern const QString kABNoteProperty;                // "Note"
extern const QString kABEmailProperty;               // "Email"
extern const QString kABPersonFlags;                 // "ABPersonFlags"
extern const QString kABGroupNameProperty;           // "GroupName"
// E-mail labels.
extern const QString kABWorkLabel;  // "_$!<Work>!$_"
extern const QString kABHomeLabel;  // "_$!<Home>!$_"
extern const QString kABOtherLabel; // "_$!<Other>!$_"

class ABRecord : public ZObject {
    Z_OBJECT(ABRecord)
public:
    ~ABRecord() override;

    // A person or a group by the card's kind; the file name is where the
    // card lives in the folder (empty for a new card). The identifier is the
    // card's UID without a leading "urn:uuid:", else the fallback.
    static std::shared_ptr<ABRecord> recordWithCard(const ZVCard &card, const QString &fileName,
                                                    const QString &fallbackUniqueId = QString());
    // The card's UID (without "urn:uuid:") or, for a card without one, a new
    // random identifier.
    static QString uniqueIdOfCard(const ZVCard &card, const QString &fallback);
    // A reference to a card by "urn:uuid:X" or by "X" itself: X.
    static QString uniqueIdOfReference(const QString &reference);

    QString uniqueId() const { return m_uniqueId; }
    const ZVCard &card() const { return m_card; }
    QString fileName() const { return m_fileName; }
    // The path of the file that holds the card (what the desktop opens to
    // show it); null for a record of no book or not yet saved.
    QString cardFilePath() const;
    // The card lost something when it was read: it must not be written back.
    bool isReadInPart() const { return m_card.readInPart; }

    // The values a search compares: the property's texts, for a multi-valued
    // property only those under the label (null: every label). Empty when
    // the record has no such property.
    QStringList valuesForProperty(const QString &property, const QString &label) const;
    // Whether the test passes for one of those values, stopping at the first;
    // reads them in place (a search asks this of every card).
    using ValueTest = std::function<bool(const QString &)>;
    virtual bool anyValueForProperty(const QString &property, const QString &label, const ValueTest &test) const;
    virtual bool isGroupRecord() const { return false; }

    // The book the record was read into; null for a record made apart.
    std::shared_ptr<ABAddressBook> addressBook() const { return m_book.lock(); }

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override;

protected:
    ABRecord(const ZVCard &card, const QString &uniqueId, const QString &fileName);

private:
    friend class ABAddressBook;
    void setAddressBook(const std::weak_ptr<ABAddressBook> &book) { m_book = book; }

    ZVCard m_card;
    QString m_uniqueId;
    QString m_fileName;
    std::weak_ptr<ABAddressBook> m_book; // set before the record is shared, then read only
};
