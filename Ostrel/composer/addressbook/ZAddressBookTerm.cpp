/*
 * Search terms that match a message when one of its sender or recipient addresses is found in the
 * address book, optionally within one group. The address book is reached by class and selector at
 * run time, so a missing plug-in gives no match instead of an error. A term stores the group's
 * identifier and name, which are archived, and caches the group object, which is not; the cache is
 * dropped when the database changes and filled again on the next lookup. Subclasses choose the
 * addresses, flatten them and hand them to the shared matching.
 */
#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"

#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZAddressBookTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZABFromTerm, ZAddressBookTerm, 0) {}
Z_DEFINE_CLASS(ZABRecipientTerm, ZAddressBookTerm, 0) {}

namespace {

const QString changedExternally = QStringLiteral("ABDatabaseChangedExternallyNotification");

std::shared_ptr<ZObject> sharedAddressBook()
{
    ZClass *book = ZOABAddressBookClass();
    return book ? zObject(book->performSelector(zsel("sharedAddressBook"))) : nullptr;
}

// Gives a null string when the object is null or does not know the selector, so callers need no
// checks of their own.
QString textOf(const std::shared_ptr<ZObject> &object, const char *selector)
{
    return object && object->respondsToSelector(zsel(selector)) ? object->performSelector(zsel(selector)).toString()
                                                              : QString();
}

// Keeps null apart from empty: a null string becomes an invalid variant, an empty one stays text.
// group() and matchesAddresses rely on the difference, since only null identifier and name
// together mean a term without a group.
QVariant nilOr(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

// Delegates so that a term filled later by initWithCoder has loaded the plug-in and observes
// database changes too.
ZAddressBookTerm::ZAddressBookTerm() : ZAddressBookTerm(nullptr)
{
}

ZAddressBookTerm::ZAddressBookTerm(const std::shared_ptr<ZObject> &group)
{
    // The first term loads the plug-in (on the main thread, as rules are
    // read at launch), so that job threads later only read the answer.
    static const bool loaded = ZOLoadAddressBookBundle();
    (void)loaded;
    if (group) {
        _cache->group = group;
        _groupId = textOf(group, "uniqueId");
        _groupName = textOf(group, "groupName");
    }
    // The callback holds the cache weakly: a delivery running while the
    // term goes away finds nothing to clear.
    ZNotificationCenter::defaultCenter().addObserver(
        _cache.get(), changedExternally, nullptr, [cache = std::weak_ptr<GroupCache>(_cache)](const ZNotification &) {
            if (const auto alive = cache.lock()) {
                std::lock_guard lock(alive->mutex);
                alive->group.reset();
            }
        });
}

ZAddressBookTerm::~ZAddressBookTerm()
{
    // The observer is registered under the cache's address, not the term's, so it must be removed
    // with that same pointer.
    ZNotificationCenter::defaultCenter().removeObserver(_cache.get());
}

void ZAddressBookTerm::ABDatabaseChangedExternally()
{
    std::lock_guard lock(_cache->mutex);
    // Only the object is dropped; identifier and name stay, and the next group() call looks it up
    // again by them.
    _cache->group.reset();
}

// Answers from the cache, else asks the book by identifier, else takes the first group of the same
// name. The lock is not held during the selector calls. A failed search leaves the cache null,
// which reads as not cached, so the next call searches again.
std::shared_ptr<ZObject> ZAddressBookTerm::group() const
{
    {
        std::lock_guard lock(_cache->mutex);
        if (_cache->group)
            return _cache->group;
    }
    if (_groupId.isNull() && _groupName.isNull())
        return nullptr;
    const auto book = sharedAddressBook();
    if (!book)
        return nullptr;
    ZClass *groupClass = ZOABGroupClass();
    std::shared_ptr<ZObject> found = zObject(book->performSelector(zsel("recordForUniqueId:"), nilOr(_groupId)));
    // The identifier may lead to a record that is no group; that counts as not found and the name
    // is tried.
    if (!found || !groupClass || !found->isKindOfClass(groupClass)) {
        found = nullptr;
        // Null and empty strings compare equal in Qt, so searching for an empty name would pick
        // any group that gives no name.
        if (!_groupName.isEmpty()) {
            for (const QVariant &candidate : book->performSelector(zsel("groups")).toList()) {
                const auto group = zObject(candidate);
                if (textOf(group, "groupName") == _groupName) {
                    found = group;
                    break;
                }
            }
        }
    }
    std::lock_guard lock(_cache->mutex);
    _cache->group = found;
    return found;
}

bool ZAddressBookTerm::matchesAddresses(const ZInetAddressList &addresses) const
{
    if (addresses.isEmpty())
        return false;
    const auto book = sharedAddressBook();
    if (!book)
        return false;
    const auto group = this->group();
    // A term made without a group goes on and asks with a null group; a term that had one which
    // cannot be found matches nothing, rather than being widened to a search without a group.
    if (!group && !(_groupId.isNull() && _groupName.isNull()))
        return false; // the group is gone
    for (const auto &address : addresses) {
        if (!address)
            continue;
        const QVariant records =
            book->performSelector(zsel("recordsMatchingAddress:inGroup:"), zVariant(address), zVariant(group));
        // One address with a record is enough, and the rest are not looked up.
        if (!records.toList().isEmpty())
            return true;
    }
    return false;
}

// Replaces each address group by its mailboxes in place and drops null entries: a, group(b, c), d
// becomes a, b, c, d.
ZInetAddressList ZAddressBookTerm::flattened(const ZInetAddressList &addresses)
{
    ZInetAddressList mailboxes;
    for (const auto &address : addresses) {
        if (!address)
            continue;
        if (address->isGroup())
            mailboxes << address->mailboxes();
        else
            mailboxes << address;
    }
    return mailboxes;
}

// The values carry no keys, so their order is the format: the base class's fields, the identifier,
// the name. initWithCoder must read them in the same order.
void ZAddressBookTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeObject(nilOr(_groupId));
    coder.encodeObject(nilOr(_groupName));
}

void ZAddressBookTerm::initWithCoder(ZUnarchiver &coder)
{
    // The group object is not looked up here; group() does that from the two strings when a match
    // first needs it.
    ZSearchTerm::initWithCoder(coder);
    _groupId = zm::decodeTermString(coder, *this, "the group identifier is not a string");
    _groupName = zm::decodeTermString(coder, *this, "the group name is not a string");
}

std::shared_ptr<ZABFromTerm> ZABFromTerm::termWithGroup(const std::shared_ptr<ZObject> &group)
{
    return std::make_shared<ZABFromTerm>(group);
}

bool ZABFromTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!ZOLoadAddressBookBundle() || !message)
        return false;
    return matchesAddresses(flattened(message->fromAddresses()));
}

void ZABFromTerm::getHeaderNames(QStringList &names) const
{
    appendHeaderName(names, ZStrFrom);
    appendHeaderName(names, ZStrSender);
}

std::shared_ptr<ZABRecipientTerm> ZABRecipientTerm::termWithGroup(const std::shared_ptr<ZObject> &group, qint64 type)
{
    return std::make_shared<ZABRecipientTerm>(group, type);
}

bool ZABRecipientTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // The type can come from an archive as any integer, so its range is checked before the cast to
    // the enum; a type outside it matches nothing.
    if (!ZOLoadAddressBookBundle() || !message || _type < qint64(ZMessage::To) || _type > qint64(ZMessage::ResentBcc))
        return false;
    return matchesAddresses(flattened(message->recipientsForType(ZMessage::RecipientType(_type))));
}

void ZABRecipientTerm::getHeaderNames(QStringList &names) const
{
    // The same range as in matchesMessage: a type that cannot match adds no header name.
    if (_type >= qint64(ZMessage::To) && _type <= qint64(ZMessage::ResentBcc))
        appendHeaderName(names, ZMessage::headerNameForType(ZMessage::RecipientType(_type)));
}

void ZABRecipientTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZAddressBookTerm::encodeWithCoder(coder);
    // The type follows the parent's fields as a 32-bit integer, and initWithCoder reads it last
    // for that reason.
    coder.encodeInt(qint32(_type));
}

void ZABRecipientTerm::initWithCoder(ZUnarchiver &coder)
{
    ZAddressBookTerm::initWithCoder(coder);
    _type = coder.decodeInt();
}
