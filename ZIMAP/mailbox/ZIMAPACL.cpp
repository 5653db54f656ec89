/*
 * Turns ACL, LISTRIGHTS and MYRIGHTS answer lines into value objects and prints them back in a
 * similar form. Each initWithResponse reads its strings strictly left to right from the response
 * cursor, so the order of the reads is the grammar of the line. Small shared helpers convert the
 * raw bytes, and a string that could not be read becomes a null field instead of failing the whole
 * parse.
 */
#include "ZIMAP/mailbox/ZIMAPACL.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"

#include <QStringList>

Z_DEFINE_CLASS(ZIMAPACL, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPListRights, ZObject, 0) {}
Z_DEFINE_CLASS(ZIMAPMyRights, ZObject, 0) {}

namespace {

QString mailboxOf(QByteArrayView name)
{
    // The test is on the pointer, not the length: an empty view that is not null still goes to the
    // decoder, and only a null one gives a null string.
    return name.data() ? ZIMAPGetMailboxString(name) : QString();
}

QString asciiOf(QByteArrayView text)
{
    return text.data() ? QString::fromLatin1(text) : QString();
}

ZIMAPRights::Ref rightsOf(QByteArrayView letters)
{
    return letters.data() ? ZIMAPRights::rightsWithRightsInBytes(letters) : nullptr;
}

QString rightsText(const ZIMAPRights::Ref &rights)
{
    // Missing rights go in as an invalid QVariant, which keeps them apart from rights that merely
    // hold no letters.
    return ZIMAPGetAString(rights ? QVariant(rights->rightsData()) : QVariant());
}

} // namespace

std::shared_ptr<ZIMAPACL> ZIMAPACL::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** ACL parse error: response not found");
        return nullptr;
    }
    const QString mailbox = mailboxOf(response->readAStringBytes());
    QList<Entry> entries;
    if (response->peekByte() == ' ') {
        // The first pass starts on the space that was only peeked at, later ones behind the space
        // readByte consumed, so the string reader must accept both. For "INBOX fred lrs anne lr"
        // this gives two entries, and the last readByte takes whatever follows "lr".
        do {
            Entry entry;
            entry.identifier = asciiOf(response->readAStringBytes());
            entry.rights = rightsOf(response->readAStringBytes());
            entries.append(entry);
        } while (response->readByte() == ' ');
    }
    return std::make_shared<ZIMAPACL>(mailbox, entries);
}

QString ZIMAPACL::identifierAtIndex(qint64 index) const
{
    // The index is signed, so both ends are checked: -1 and count() give null instead of reaching
    // outside the list.
    return index >= 0 && index < _entries.size() ? _entries[index].identifier : QString();
}

ZIMAPRights::Ref ZIMAPACL::rightsAtIndex(qint64 index) const
{
    return index >= 0 && index < _entries.size() ? _entries[index].rights : nullptr;
}

QString ZIMAPACL::description() const
{
    QStringList parts{QStringLiteral("ACL"), ZIMAPGetAString(_mailbox)};
    for (const Entry &entry : _entries)
        parts << ZIMAPGetAString(entry.identifier.isNull() ? QVariant() : QVariant(entry.identifier))
              << rightsText(entry.rights);
    return parts.join(QLatin1Char(' '));
}

std::shared_ptr<ZIMAPListRights> ZIMAPListRights::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** LISTRIGHTS parse error: response not found");
        return nullptr;
    }
    auto result = std::make_shared<ZIMAPListRights>();
    result->_mailbox = mailboxOf(response->readAStringBytes());
    result->_identifier = asciiOf(response->readAStringBytes());
    result->_rights = rightsOf(response->readAStringBytes());
    if (response->peekByte() == ' ') {
        do {
            // Unlike an ACL entry, an unreadable group is dropped, so optionalRights never holds a
            // null and may be shorter than the line.
            if (auto group = rightsOf(response->readAStringBytes()))
                result->_optionalRights.append(group);
        } while (response->readByte() == ' ');
    }
    return result;
}

QString ZIMAPListRights::description() const
{
    QStringList parts{QStringLiteral("LISTRIGHTS"), ZIMAPGetAString(_mailbox), ZIMAPGetAString(_identifier),
                      rightsText(_rights)};
    for (const auto &group : _optionalRights)
        parts << rightsText(group);
    return parts.join(QLatin1Char(' '));
}

std::shared_ptr<ZIMAPMyRights> ZIMAPMyRights::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** MYRIGHTS parse error: response not found");
        return nullptr;
    }
    auto result = std::make_shared<ZIMAPMyRights>();
    result->_mailbox = mailboxOf(response->readAStringBytes());
    result->_rights = rightsOf(response->readAStringBytes());
    return result;
}

QString ZIMAPMyRights::description() const
{
    return QStringList{QStringLiteral("MYRIGHTS"), ZIMAPGetAString(_mailbox), rightsText(_rights)}.join(
        QLatin1Char(' '));
}
