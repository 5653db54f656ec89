/*
 * Reads a vCard into plain fields once, in the constructor, and works out names, sorting keys,
 * mailboxes and search elements from those fields at each call. The short full name feeds the list
 * name and the display name, and the display name in turn feeds the mailboxes. No field is written
 * after construction, so the methods can be called in any order. The default ordering, the
 * display-name policy and the parent groups are asked for at each call and not stored with the
 * card.
 */
#include "PlugIns/ZAddressBook/book/ABPerson.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZCharacterSet.h"
#include "Platform/text/ZStringCompare.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "PlugIns/ZAddressBook/book/ZABPreferences.h"
#include "ZBasic/support/ZCharacterSetExtensions.h"

const QString kZABPersonDisplayNamePolicy = QStringLiteral("ZABPersonDisplayNamePolicy");

Z_DEFINE_CLASS(ABPerson, ABRecord, 0)
{
    cls.addMethod("ZAB_flags", &ABPerson::ZAB_flags);
    cls.addMethod("shortFullName", &ABPerson::shortFullName);
    cls.addMethod("shortABName", &ABPerson::shortABName);
    cls.addMethod("nickname", &ABPerson::nickname);
    cls.addMethod("organization", &ABPerson::organization);
    cls.addMethod("zabDisplayName", &ABPerson::zabDisplayName);
}

namespace {

QString firstNonEmpty(std::initializer_list<QString> texts)
{
    for (const QString &text : texts)
        if (!text.isEmpty())
            return text;
    return QString();
}

QString joined(const QString &a, const QString &b)
{
    return a + QLatin1Char(' ') + b;
}

// The label of an e-mail value: the X-ABLabel of its group, else a TYPE of
// work, home or other, else other.
QString emailLabel(const ZVCard &card, const ZVCardProperty &email)
{
    // A label in the same group wins over TYPE: an EMAIL in group item1 with the X-ABLABEL
    // "School" there gets "School" even when its TYPE is work. An empty label text counts as no
    // label.
    if (!email.group.isEmpty())
        if (const ZVCardProperty *label = card.propertyInGroup(QStringLiteral("X-ABLABEL"), email.group))
            if (!label->text().isEmpty())
                return label->text();
    if (email.hasType(QStringLiteral("work")))
        return kABWorkLabel;
    if (email.hasType(QStringLiteral("home")))
        return kABHomeLabel;
    return kABOtherLabel;
}

bool isCompanyCard(const ZVCard &card)
{
    // A KIND other than org does not settle the matter: the card is still a company when
    // X-ABSHOWAS says so.
    const ZVCardProperty *kind = card.property(QStringLiteral("KIND"));
    if (kind && kind->text().trimmed().compare(QLatin1String("org"), Qt::CaseInsensitive) == 0)
        return true;
    const ZVCardProperty *showAs = card.property(QStringLiteral("X-ABSHOWAS"));
    return showAs && showAs->text().trimmed().compare(QLatin1String("COMPANY"), Qt::CaseInsensitive) == 0;
}

// True when the names, their full-width letters made ordinary, hold only
// East Asian characters.
bool areEastAsianNames(std::initializer_list<QString> names)
{
    const ZCharacterSet &others = zb::zb_nonEastAsianCharacterSet();
    // One character from the other set is enough to fail. Empty names have nothing to fail on, so
    // a card without names passes; shortFullName returns before it asks in that case.
    for (const QString &name : names) {
        const QString folded = zComparisonKey(name, NSWidthInsensitiveSearch | NSLiteralSearch);
        for (qsizetype i = 0; i < folded.size();) {
            // A character beyond U+FFFF takes two QChars, so a high surrogate is joined with the
            // unit after it and the index then moves by two. The size check keeps a lone one at
            // the end from reading past the text.
            const char32_t c = folded.at(i).isHighSurrogate() && i + 1 < folded.size()
                                   ? QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1))
                                   : folded.at(i).unicode();
            if (others.longCharacterIsMember(c))
                return false;
            i += c > 0xFFFF ? 2 : 1;
        }
    }
    return true;
}

} // namespace

ABPerson::ABPerson(const ZVCard &card, const QString &uniqueId, const QString &fileName)
    : ABRecord(card, uniqueId, fileName)
{
    if (const ZVCardProperty *n = card.property(QStringLiteral("N"))) {
        const QStringList parts = n->components();
        // value() gives an empty string past the end of the list, so an N with only two parts sets
        // last and first and leaves the middle name empty.
        m_last = parts.value(0);
        m_first = parts.value(1);
        m_middle = parts.value(2);
    }
    // A middle name alone does not hold this back. The last name stays empty here, so
    // shortFullName gives the FN text back unchanged.
    if (m_first.isEmpty() && m_last.isEmpty())
        m_first = card.text(QStringLiteral("FN"));
    // Must come after the FN fallback, so that it judges the names the card will really show. The
    // middle name counts too: a Latin one makes the whole card not East Asian.
    m_eastAsianNames = areEastAsianNames({m_first, m_middle, m_last});
    if (const ZVCardProperty *nickname = card.property(QStringLiteral("NICKNAME")))
        m_nickname = nickname->listValues().value(0);
    if (const ZVCardProperty *org = card.property(QStringLiteral("ORG")))
        m_organization = org->components().value(0);
    m_note = card.text(QStringLiteral("NOTE"));
    m_firstPhonetic = card.text(QStringLiteral("X-PHONETIC-FIRST-NAME"));
    m_lastPhonetic = card.text(QStringLiteral("X-PHONETIC-LAST-NAME"));
    m_middlePhonetic = card.text(QStringLiteral("X-PHONETIC-MIDDLE-NAME"));
    if (isCompanyCard(card))
        m_flags |= showAsCompany;
    for (const ZVCardProperty &property : card.properties) {
        if (property.name != QLatin1String("EMAIL"))
            continue;
        const QString value = property.text().trimmed();
        // Blank values are dropped before they get a position, so indexes and identifiers count
        // only the values kept: of three EMAILs with the second blank, the third has identifier
        // "1".
        if (!value.isEmpty())
            m_emails.append(value, emailLabel(card, property));
    }
}

std::shared_ptr<ABPerson> ABPerson::personWithCard(const ZVCard &card)
{
    // Without a fallback, a card that has no UID gets a random identifier, so two persons made
    // from the same such card are not equal.
    return std::make_shared<ABPerson>(card, uniqueIdOfCard(card, QString()), QString());
}

bool ABPerson::anyValueForProperty(const QString &property, const QString &label, const ValueTest &test) const
{
    if (property == kABEmailProperty) {
        // Only a null label means every label. An empty one that is not null matches nothing,
        // because emailLabel never gives an empty label.
        for (const ABMultiValue::Entry &entry : m_emails.entries())
            if ((label.isNull() || entry.label == label) && test(entry.value))
                return true;
        return false;
    }
    // Pairs of references, so asking a card copies no strings; the constants and the fields both
    // outlive the array.
    const std::pair<const QString &, const QString &> single[] = {
        {kABFirstNameProperty, m_first},
        {kABLastNameProperty, m_last},
        {kABMiddleNameProperty, m_middle},
        {kABFirstNamePhoneticProperty, m_firstPhonetic},
        {kABLastNamePhoneticProperty, m_lastPhonetic},
        {kABMiddleNamePhoneticProperty, m_middlePhonetic},
        {kABNicknameProperty, m_nickname},
        {kABOrganizationProperty, m_organization},
        {kABNoteProperty, m_note},
    };
    for (const auto &[name, value] : single)
        if (property == name)
            return !value.isEmpty() && test(value);
    return ABRecord::anyValueForProperty(property, label, test);
}

QString ABPerson::shortFullName() const
{
    if (m_first.isEmpty())
        return m_last;
    if (m_last.isEmpty())
        return m_first;
    const qint64 ordering = m_flags & nameOrderingMask;
    if (ordering == lastNameFirst)
        return joined(m_last, m_first);
    if (ordering == firstNameFirst)
        return joined(m_first, m_last);
    if (m_eastAsianNames)
        return joined(m_last, m_first);
    // Any default other than firstNameFirst puts the last name first.
    return zab::defaultNameOrdering() == firstNameFirst ? joined(m_first, m_last) : joined(m_last, m_first);
}

QString ABPerson::shortABName() const
{
    // A company card without an organization is named like a person.
    if (isCompany() && !m_organization.isEmpty())
        return m_organization;
    const QString name = firstNonEmpty({shortFullName(), m_nickname, m_organization});
    if (!name.isEmpty())
        return name;
    // The count is checked first because valueAtIndex raises on an empty list.
    return m_emails.count() > 0 ? m_emails.valueAtIndex(0) : QString();
}

QString ABPerson::_sortingNameWithNameOrdering(qint64 ordering) const
{
    if (isCompany() && !m_organization.isEmpty())
        return m_organization;
    // Each name picks its phonetic form on its own, so a card with only a phonetic last name sorts
    // by that and the written first name.
    const QString last = m_lastPhonetic.isEmpty() ? m_last : m_lastPhonetic;
    const QString first = m_firstPhonetic.isEmpty() ? m_first : m_firstPhonetic;
    if (last.isEmpty() && first.isEmpty()) {
        const QString name = firstNonEmpty({m_nickname, m_organization});
        if (!name.isEmpty())
            return name;
        return m_emails.count() > 0 ? m_emails.valueAtIndex(0) : QString();
    }
    if (last.isEmpty())
        return first;
    if (first.isEmpty())
        return last;
    // Any ordering other than firstNameFirst sorts by last name first.
    return ordering == firstNameFirst ? joined(first, last) : joined(last, first);
}

QString ABPerson::ZAB_firstLastSortingName() const
{
    return _sortingNameWithNameOrdering(firstNameFirst);
}

QString ABPerson::ZAB_lastFirstSortingName() const
{
    return _sortingNameWithNameOrdering(lastNameFirst);
}

QStringList ABPerson::emails() const
{
    QStringList values;
    for (const ABMultiValue::Entry &entry : m_emails.entries()) {
        // The earlier spelling is kept: the values A, a, B give A, B. Positions here can therefore
        // differ from those in emailValues(), where B is at 2 and not at 1.
        const bool seen = std::any_of(values.cbegin(), values.cend(), [&](const QString &earlier) {
            return zStringsEqual(earlier, entry.value, NSCaseInsensitiveSearch | NSLiteralSearch);
        });
        if (!seen)
            values << entry.value;
    }
    return values;
}

QList<std::shared_ptr<ABGroup>> ABPerson::ZAB_allParentGroups() const
{
    // Holding the locked pointer keeps the book alive during the walk.
    const auto book = addressBook();
    if (!book)
        return {};
    return ABGroup::closure(book->parentGroupsOf(*this), &ABGroup::parentGroups);
}

QString ABPerson::zabDisplayName() const
{
    const qint64 policy = zab::displayNamePolicy();
    // Comes before the company check, so policy -1 gives no name for companies either.
    if (policy == -1)
        return QString();
    if (isCompany() && !m_organization.isEmpty())
        return m_organization;
    // Policy 1 prefers the nickname and falls back to the full name, and the default does the
    // reverse. Policies 2 and 3 have no fallback, so their result can be empty.
    switch (policy) {
    case 1: return m_nickname.isEmpty() ? shortFullName() : m_nickname;
    case 2: return shortFullName();
    case 3: return m_nickname;
    default: {
        const QString full = shortFullName();
        return full.isEmpty() ? m_nickname : full;
    }
    }
}

std::shared_ptr<ZInetAddress> ABPerson::inetAddressForValue(const QString &value, const QString &displayName) const
{
    // Only an angle address or a comment gives a value both an addr-spec
    // and a name of its own; most values are plain addresses, not parsed.
    if (!value.contains(QLatin1Char('<')) && !value.contains(QLatin1Char('(')))
        return ZInetAddress::initMailboxWithAddrSpec(value, displayName);
    QString addrSpec, name;
    ZInetAddress::getAddrSpec(&addrSpec, &name, value);
    // Both parts must be found. A value with an angle address but no name goes on whole, under the
    // caller's display name.
    if (!addrSpec.isEmpty() && !name.isEmpty())
        return ZInetAddress::initMailboxWithAddrSpec(addrSpec, name);
    return ZInetAddress::initMailboxWithAddrSpec(value, displayName);
}

ZInetAddressList ABPerson::inetAddresses() const
{
    // The name is worked out once and shared by all the mailboxes.
    return inetAddressesWithDisplayName(zabDisplayName());
}

ZInetAddressList ABPerson::inetAddressesWithDisplayName(const QString &displayName) const
{
    ZInetAddressList addresses;
    for (const QString &value : emails())
        addresses << inetAddressForValue(value, displayName);
    return addresses;
}

std::shared_ptr<ZInetAddress> ABPerson::inetAddressAtIndex(qsizetype index) const
{
    // The index counts all the values, including repeats that emails() leaves out.
    return inetAddressForValue(m_emails.valueAtIndex(index), zabDisplayName());
}

std::shared_ptr<ZInetAddress> ABPerson::inetAddressWithIdentifier(const QString &identifier) const
{
    const qsizetype index = identifier.isNull() ? 0 : m_emails.indexForIdentifier(identifier);
    // An unknown identifier gives -1, and a null one gives 0 even on a card without values. Both
    // end here as null instead of raising in valueAtIndex.
    if (index < 0 || index >= m_emails.count())
        return nullptr;
    return inetAddressAtIndex(index);
}

QList<std::shared_ptr<ABSearchElement>> ABPerson::searchElementsForShortFullName(const QString &text,
                                                                                qint64 comparison)
{
    // Checked before the text, so an unsupported comparison raises even when the text is empty.
    if (comparison != kABEqual && comparison != kABNotEqual && comparison != kABEqualCaseInsensitive
        && comparison != kABPrefixMatch && comparison != kABPrefixMatchCaseInsensitive)
        ZException::raise(NSInvalidArgumentException,
                          "+[ABPerson searchElementForShortFullName:comparison:]: comparison argument dose "
                          "not support %ld.",
                          comparison);
    QList<std::shared_ptr<ABSearchElement>> elements;
    if (text.isEmpty())
        return elements;
    using Kind = ABSearchElement::RecordKind;
    const auto element = [](const QString &property, const QString &value, qint64 code) {
        return ABSearchElement::elementForProperty(Kind::Person, property, QString(), value, code);
    };
    // "Not equal" negates the whole pair: not (first is A and last is B) means first is not A or
    // last is not B.
    const qint64 conjunction = comparison == kABNotEqual ? kABSearchOr : kABSearchAnd;
    // Only the rest of the text may be a prefix; the part before the gap must match in full. "Ann
    // Sm" as a prefix match asks for one name equal to "Ann" and the other starting with "Sm".
    const qint64 firstPart = (comparison == kABEqual || comparison == kABPrefixMatch) ? kABEqual
                             : comparison == kABNotEqual                             ? kABNotEqual
                                                                                     : kABEqualCaseInsensitive;
    // For "Ann van Dyk" the first gap is at 3 and the rest starts at 4, giving "Ann" and "van
    // Dyk". The search goes on from 5, finds the gap at 7 and gives "Ann van" and "Dyk". From 9
    // there is no further gap, so the loop ends.
    qsizetype position = 0;
    for (;;) {
        qsizetype gap = position;
        while (gap < text.size() && !text[gap].isSpace())
            ++gap;
        qsizetype restStart = gap + 1;
        while (restStart < text.size() && text[restStart].isSpace())
            ++restStart;
        if (gap >= text.size() || restStart >= text.size())
            break;
        const QString prefix = text.left(gap);
        const QString rest = text.mid(restStart);
        // Each split is tried in both orders, as the last name may have been typed first.
        for (const auto &[prefixProperty, restProperty] :
             {std::pair{kABFirstNameProperty, kABLastNameProperty}, std::pair{kABLastNameProperty, kABFirstNameProperty}}) {
            if (auto split = ABSearchElement::searchElementForConjunction(
                    conjunction, {element(prefixProperty, prefix, firstPart), element(restProperty, rest, comparison)}))
                elements << split;
        }
        // The character at restStart is known not to be a space, so skipping it misses no gap.
        position = restStart + 1;
    }
    // The reverse of the conjunction for splits: the whole text may be either name, so "not equal"
    // must hold for both. This finds cards whose full name sits in the first name alone.
    const qint64 wholeConjunction = comparison == kABNotEqual ? kABSearchAnd : kABSearchOr;
    elements << ABSearchElement::searchElementForConjunction(
        wholeConjunction, {element(kABFirstNameProperty, text, comparison), element(kABLastNameProperty, text, comparison)});
    return elements;
}
