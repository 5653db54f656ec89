#pragma once
// The address-book criteria of rules and download filters: the sender
// (ZABFromTerm) or the recipients of one kind (ZABRecipientTerm) are in the
// address book, or in one of its groups. The term keeps the group's unique
// identifier and name; it finds the group by identifier, else by name (so a
// renamed group is still found, and one deleted and made again under its
// name too), caches it, and forgets it when the address book is changed
// from outside. A term whose group is gone altogether matches nothing: it
// must not turn into a criterion on every card.
//
// The plug-in is reached by class name (ZOAddressBookLoader.h); without it
// the terms match nothing, and rules files holding them still read and
// write. Archived (class version 0) after the search-term base as "@" the
// group's identifier and "@" its name (either nil); ZABRecipientTerm adds
// "i" the recipient type.
//
// Any thread: _cache->mutex guards only the cached group; the plug-in is
// called with no lock held.

#include <QString>
#include <memory>
#include <mutex>

#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/search/ZSearchTerm.h"

class ZAddressBookTerm : public ZSearchTerm {
    Z_OBJECT(ZAddressBookTerm)
public:
    // The whole address book.
    ZAddressBookTerm();
    // A group of the plug-in (null: the whole address book).
    explicit ZAddressBookTerm(const std::shared_ptr<ZObject> &group);
    ~ZAddressBookTerm() override;

    QString groupId() const { return _groupId; }
    QString groupName() const { return _groupName; }
    // The group, looked up again after a change; null for the whole
    // address book and when the group is gone.
    std::shared_ptr<ZObject> group() const;
    // Whether one of the mailboxes is a card of the address book (of the
    // group). Groups in the list are not taken apart here.
    bool matchesAddresses(const ZInetAddressList &addresses) const;
    // Drops the cached group (the address book changed elsewhere).
    void ABDatabaseChangedExternally();

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

protected:
    // The mailboxes of the addresses, groups taken apart.
    static ZInetAddressList flattened(const ZInetAddressList &addresses);

private:
    struct GroupCache {
        std::mutex mutex;
        std::shared_ptr<ZObject> group; // guarded by mutex
    };
    const std::shared_ptr<GroupCache> _cache = std::make_shared<GroupCache>();
    QString _groupId;
    QString _groupName;
};

class ZABFromTerm : public ZAddressBookTerm {
    Z_OBJECT(ZABFromTerm)
public:
    using ZAddressBookTerm::ZAddressBookTerm;
    ZABFromTerm() = default;
    static std::shared_ptr<ZABFromTerm> termWithGroup(const std::shared_ptr<ZObject> &group);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZABRecipientTerm : public ZAddressBookTerm {
    Z_OBJECT(ZABRecipientTerm)
public:
    // To, without a group.
    ZABRecipientTerm() = default;
    ZABRecipientTerm(const std::shared_ptr<ZObject> &group, qint64 type) : ZAddressBookTerm(group), _type(type) {}
    static std::shared_ptr<ZABRecipientTerm> termWithGroup(const std::shared_ptr<ZObject> &group, qint64 type);

    // 0 To, 1 Cc, 2 Bcc.
    qint64 type() const { return _type; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _type = 0;
};
