/*
 * Makes a person or a group from a card and holds what both share: identity, equality, the path of
 * the file and the reading of values. The factory settles the identifier before it builds the
 * record, which then keeps it for life. Value reading rests on one virtual method, which a person
 * answers for its own properties and passes on to this class for the rest. The book is held
 * weakly, so each use has to lock it and cope with its absence.
 */
#include "PlugIns/ZAddressBook/book/ABRecord.h"

#include "Platform/runtime/ZClass.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"

#include <QUuid>

const QString kABUIDProperty = QStringLiteral("UID");
const QString kABFirstNameProperty = QStringLiteral("First");
const QString kABLastNameProperty = QStringLiteral("Last");
const QString kABMiddleNameProperty = QStringLiteral("Middle");
const QString kABFirstNamePhoneticProperty = QStringLiteral("FirstPhonetic");
const QString kABLastNamePhoneticProperty = QStringLiteral("LastPhonetic");
const QString kABMiddleNamePhoneticProperty = QStringLiteral("MiddlePhonetic");
const QString kABNicknameProperty = QStringLiteral("Nickname");
const QString kABOrganizationProperty = QStringLiteral("Organization");
const QString kABNoteProperty = QStringLiteral("Note");
const QString kABEmailProperty = QStringLiteral("Email");
const QString kABPersonFlags = QStringLiteral("ABPersonFlags");
const QString kABGroupNameProperty = QStringLiteral("GroupName");
const QString kABWorkLabel = QStringLiteral("_$!<Work>!$_");
const QString kABHomeLabel = QStringLiteral("_$!<Home>!$_");
const QString kABOtherLabel = QStringLiteral("_$!<Other>!$_");

Z_DEFINE_CLASS(ABRecord, ZObject, 0)
{
    cls.addMethod("uniqueId", &ABRecord::uniqueId);
    cls.addMethod("cardFilePath", &ABRecord::cardFilePath);
}

namespace {

const QString urnPrefix = QStringLiteral("urn:uuid:");

bool isGroupCard(const ZVCard &card)
{
    // Either property is enough, and a KIND with another value does not stop the second from being
    // asked.
    for (const char *name : {"KIND", "X-ADDRESSBOOKSERVER-KIND"}) {
        const ZVCardProperty *kind = card.property(QLatin1String(name));
        if (kind && kind->text().trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ABRecord::ABRecord(const ZVCard &card, const QString &uniqueId, const QString &fileName)
    : m_card(card), m_uniqueId(uniqueId), m_fileName(fileName)
{
}

ABRecord::~ABRecord() = default;

QString ABRecord::uniqueIdOfReference(const QString &reference)
{
    const QString trimmed = reference.trimmed();
    // The prefix matches in any case, but the rest keeps its own: "URN:UUID:Ab-1" gives "Ab-1".
    return trimmed.startsWith(urnPrefix, Qt::CaseInsensitive) ? trimmed.mid(urnPrefix.size()) : trimmed;
}

QString ABRecord::uniqueIdOfCard(const ZVCard &card, const QString &fallback)
{
    // The UID goes through the same stripping as a reference, so the two compare equal whichever
    // form each was written in.
    const QString uid = uniqueIdOfReference(card.text(QStringLiteral("UID")));
    if (!uid.isEmpty())
        return uid;
    // The random identifier is new at each call, so a caller that needs a stable one must pass a
    // fallback.
    return fallback.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : fallback;
}

std::shared_ptr<ABRecord> ABRecord::recordWithCard(const ZVCard &card, const QString &fileName,
                                                   const QString &fallbackUniqueId)
{
    const QString uid = uniqueIdOfCard(card, fallbackUniqueId);
    if (isGroupCard(card))
        return std::make_shared<ABGroup>(card, uid, fileName);
    return std::make_shared<ABPerson>(card, uid, fileName);
}

QStringList ABRecord::valuesForProperty(const QString &property, const QString &label) const
{
    QStringList values;
    anyValueForProperty(property, label, [&values](const QString &value) {
        values << value;
        // Returning false keeps the scan from stopping at the first value, so that all are
        // collected.
        return false;
    });
    return values;
}

bool ABRecord::anyValueForProperty(const QString &property, const QString &, const ValueTest &test) const
{
    // The end of the chain: a property unknown here gives false without running the test.
    return property == kABUIDProperty && test(m_uniqueId);
}

QString ABRecord::cardFilePath() const
{
    const auto book = addressBook();
    if (!book || m_fileName.isEmpty())
        return QString();
    return book->folderPath() + QLatin1Char('/') + m_fileName;
}

bool ABRecord::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *record = dynamic_cast<const ABRecord *>(&other);
    // The class is compared too, so a person and a group with the same identifier stay different.
    // The identifiers are compared with regard to case.
    return record && record->zclass() == zclass() && record->m_uniqueId == m_uniqueId;
}

size_t ABRecord::hash() const
{
    // Built from the identifier alone, which equal records share; a person and a group with the
    // same one merely collide.
    return qHash(m_uniqueId);
}

QString ABRecord::description() const
{
    return className() + QLatin1Char(' ') + m_uniqueId;
}
