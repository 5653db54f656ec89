#pragma once
// ZInetAddress: one e-mail address after RFC 2822: a mailbox (an addr-spec
// with an optional display name) or a group (a display name and a list of
// member mailboxes; groups do not nest). The display name is kept as text,
// as wire bytes with the charset they decode in, or both: the missing form
// is made on first use and kept. Two mailboxes are equal when their
// addr-specs are equal without regard to case; two groups when they hold the
// same members in any order; display names are not compared.
//
// The class also reads address lists, leniently: the parsers never raise on
// malformed text, keep what they cannot read as text, and take time linear
// in the text. It writes them back as display text and as folded wire bytes.
//
// Immutable after construction except for the two display-name forms, which
// are filled under a lock, so any thread may read any address. A null
// string stands for nil; a list that would be nil is empty.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "ZMessage/addresses/ZAddress.h"
#include "ZMessage/addresses/ZAddressQuoting.h"

class ZInetAddress;
using ZInetAddressList = QList<std::shared_ptr<ZInetAddress>>;

// Whether display text shows the display names of mailboxes.
enum class ZAddressText { WithDisplayName, AddrSpecOnly };

class ZInetAddress : public ZAddress {
    Z_OBJECT(ZInetAddress)
public:
    // An empty mailbox: no addr-spec, no display name.
    ZInetAddress();
    ~ZInetAddress() override;

    // A mailbox from one address text, split by getAddrSpec.
    static std::shared_ptr<ZInetAddress> initMailboxWithString(const QString &string);
    static std::shared_ptr<ZInetAddress> initMailboxWithAddrSpec(const QString &addrSpec,
                                                                 const QString &displayName);
    // The addr-spec is decoded in the charset (as ASCII when the decoder does
    // not know the encoding); the display name is kept as wire bytes.
    static std::shared_ptr<ZInetAddress> initMailboxWithEncodedAddrSpec(const QByteArray &addrSpec,
                                                                        const QByteArray &displayName,
                                                                        const QString &mimeCharset);
    // A group from one group text, split by getMailboxes.
    static std::shared_ptr<ZInetAddress> initGroupWithString(const QString &string);
    static std::shared_ptr<ZInetAddress> initGroupWithMailboxes(const ZInetAddressList &mailboxes,
                                                                const QString &displayName);
    static std::shared_ptr<ZInetAddress> initGroupWithMailboxes(const ZInetAddressList &mailboxes,
                                                                const QByteArray &encodedDisplayName,
                                                                const QString &mimeCharset);

    // 0, the kind of Internet addresses.
    qint32 type() const override;
    bool isMailbox() const;
    bool isGroup() const;
    // Null for a group.
    QString addrSpec() const;
    // ZEncodeAddrSpec of the addr-spec (raises ZInvalidAddressException as it
    // does); lossy ASCII, logged, when no charset holds a comment. Null for a
    // group.
    QByteArray encodedAddrSpec() const;
    // The text, decoded from the wire bytes on first use; the bytes read as
    // ASCII (logged, not kept) when their encoding is not supported.
    QString displayName() const;
    // The wire bytes, encoded words made from the text on first use; null
    // (logged) when no charset holds the text.
    QByteArray encodedDisplayName() const;
    // The members of a group; empty for a mailbox.
    ZInetAddressList mailboxes() const;
    // The members' addr-specs or wire addr-specs, nulls left out; empty for a
    // mailbox.
    QStringList addrSpecs() const;
    QList<QByteArray> encodedAddrSpecs() const;

    // Display text: "name <addr-spec>", the addr-spec alone, "name <>";
    // a group as "name: member, member;". Null for an empty mailbox.
    QString string() const override;
    QString stringUsingDisplayName(ZAddressText text) const;
    // Wire bytes: display names as quoted encoded words, the addr-spec from
    // encodedAddrSpec, a group's members folded. Null for an empty mailbox.
    QByteArray data() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    // Archived as the addr-spec or member array, the display name (text, else
    // wire bytes, else nil) and the kind; the charset is not kept. Reading
    // refuses values of other types (NSInvalidUnarchiveOperationException).
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

    // Reading address text. A comma ends an address except inside quoted
    // strings, comments, angle addresses, domain literals and groups; text
    // after a group's ";" starts a new address; empty items are dropped.
    static ZInetAddressList addressesWithString(const QString &string);
    // One mailbox text: either pointer may be null; empty results are null.
    static void getAddrSpec(QString *addrSpec, QString *displayName, const QString &string);
    // One group text "name: members;"; both results empty or null when the
    // text holds no group.
    static void getMailboxes(ZInetAddressList *mailboxes, QString *displayName, const QString &string);
    // Raw header bytes: encoded words are decoded after the list is split, so
    // what they decode to cannot split it; 8-bit bytes are read in the
    // charset; "xn--" domains are turned to Unicode. A forced charset (not
    // null) beats the charsets the bytes name.
    static ZInetAddressList addressesWithData(const QByteArray &data, const QString &mimeCharset);

    // The non-empty texts of the addresses joined by ", " (one address: its
    // text, which may be null).
    static QString stringWithAddresses(const ZInetAddressList &addresses,
                                       ZAddressText text = ZAddressText::WithDisplayName);
    // The wire bytes of the list, joined by ", " and folded before an
    // address that would pass 76 bytes on its line; usedLength bytes of the
    // first line are taken already. An address longer than a line stays whole.
    static QByteArray dataWithAddresses(const ZInetAddressList &addresses, quint64 usedLength);
    // New addresses with the addr-specs only (a group keeps its name).
    static ZInetAddressList addressesByRemovingDisplayNameInAddresses(const ZInetAddressList &addresses);

private:
    static constexpr qint32 MailboxType = 0;
    static constexpr qint32 GroupType = 1;

    [[noreturn]] void raiseInvalidType() const;
    // After parsing raw ASCII bytes: display names and addr-specs that hold
    // encoded words are decoded in the charset (names lazily).
    void fixEncodedAddrSpecAndDisplayNameWithMimeCharset(const QString &mimeCharset);
    void IDNToUnicode();

    QString _addrSpec;           // a mailbox's addr-spec (address data of a mailbox)
    ZInetAddressList _mailboxes; // a group's members (address data of a group)
    QString _charset;            // decodes _encodedDisplayName
    qint32 _addressType = MailboxType;
    mutable std::mutex _cacheLock; // guards _displayName and _encodedDisplayName
    mutable QString _displayName;
    mutable QByteArray _encodedDisplayName;
};
