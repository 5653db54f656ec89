#pragma once
// ZMessage is a whole message: a part that also knows its folder, its
// 1-based number there, its session (the account it came through), its
// flags, the charset the user chose to read it with and a few state bits.
// It reads and writes the envelope headers, builds replies and forwards,
// completes its headers before sending and writes itself byte for byte (as
// stored) or through the part writer (after changes).
//
// The store messages subclass it and override the storage operations of
// ZPart (headers, content, size, the header mutators, writeToStream), flags()
// and the flag mutators, getReceivedTimeIntervalSince1970 and, where they
// keep caches, the envelope accessors. Every accessor here therefore reaches
// headers only through headerForName()/headersForName() of the message.
//
// Folder and session are weak links: the store and the account outlive
// their messages. Used by one thread at a time; the flags object is not
// locked here (stores that share flags between threads lock in their code).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <memory>
#include <optional>

#include "Platform/core/ZDate.h"
#include "ZMessage/mime/ZPart.h"

class ZFlags;
class ZFolder;
class ZInetAddress;
class ZSession;
using ZInetAddressList = QList<std::shared_ptr<ZInetAddress>>;

class ZMessage : public ZPart {
    Z_OBJECT(ZMessage)
public:
    // Recipient types (headerNameForType), with the values archived search
    // terms hold.
    enum class RecipientType : qint64 {
        To = 0,
        Cc = 1,
        Bcc = 2,
        Newsgroups = 3, // refused by the recipient operations
        ResentTo = 4,
        ResentCc = 5,
        ResentBcc = 6,
    };
    using enum RecipientType;

    // A message read from the bytes; null data makes a new message to be
    // composed (modified from the start).
    explicit ZMessage(const std::shared_ptr<ZSession> &session = nullptr,
                      const QByteArray &messageData = QByteArray());
    // Copies of the header block and the body; not modified.
    ZMessage(const std::shared_ptr<ZSession> &session, const std::shared_ptr<ZHeaders> &headers,
             const QByteArray &content);
    // For the store messages: the session is that of the folder's store;
    // flags are made only when asked (stores keep them elsewhere otherwise).
    ZMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
             const QByteArray &messageData = QByteArray(), bool createFlags = true);
    ~ZMessage() override;
    // A copy of the source (an empty new message for null): headers and body
    // copied as they are, or written and read back when the source is
    // modified or its body has yet to be loaded. Flags are copied; the
    // folder, the number, the MDN mark and the corrected charset are not.
    static std::shared_ptr<ZMessage> messageWithMessage(const std::shared_ptr<ZMessage> &source);

    // --- State.
    qint64 messageNumber() const { return _messageNumber; }
    void setMessageNumber(qint64 number) { _messageNumber = number; }
    bool isExpunged() const { return _expunged; }
    void setExpunged(bool expunged) { _expunged = expunged; }
    // Changed since it was read (or composed): written through the part writer.
    bool isModified() const { return _modified; }
    bool isHeadersLoaded() const { return _isHeadersLoaded; }
    bool isContentLoaded() const { return _isContentLoaded; }
    bool allowsContentLoading() const { return _allowsContentLoading; }
    // A disposition notification (return receipt); never written to the bytes.
    bool isMDN() const { return _isMDN; }
    void setMDN(bool isMDN) { _isMDN = isMDN; }
    std::shared_ptr<ZFolder> folder() const { return _folder.lock(); }
    std::shared_ptr<ZSession> session() const { return _session.lock(); }
    // The charset to read the message in, over the ones it declares; null
    // when the declared ones apply. Store messages override both to keep it
    // where their folder keeps it.
    virtual QString correctedCharset() const { return _correctedCharset; }
    virtual void setCorrectedCharset(const QString &charset) { _correctedCharset = charset; }

    // --- Flags. The three mutators change the message's own flags object;
    // store messages override them to persist the change. The other changes
    // go through them.
    virtual std::shared_ptr<ZFlags> flags();
    virtual void setFlags(const std::shared_ptr<ZFlags> &flags);
    virtual void addFlags(const std::shared_ptr<ZFlags> &flags);
    virtual void removeFlags(const std::shared_ptr<ZFlags> &flags);
    bool containsFlags(const std::shared_ptr<ZFlags> &flags);
    bool containsSystemFlags(quint32 systemFlags);
    bool containsUserFlag(const QString &name);
    void addSystemFlags(quint32 systemFlags);
    void removeSystemFlags(quint32 systemFlags);
    void addUserFlag(const QString &name);
    void removeUserFlag(const QString &name);

    // --- Envelope. Setters given null remove the header.
    virtual QString subject();
    void setSubject(const QString &subject, const QString &mimeCharset = QString());
    virtual QString organization();
    void setOrganization(const QString &organization, const QString &mimeCharset = QString());
    // From, or Sender when From gives no address.
    virtual ZInetAddressList fromAddresses();
    void setFromAddress(const std::shared_ptr<ZInetAddress> &address);
    void addFromAddresses(const ZInetAddressList &addresses);
    // Reply-To, or fromAddresses() when it gives no address.
    virtual ZInetAddressList replyToAddresses();
    void setReplyToAddresses(const ZInetAddressList &addresses);

    virtual ZInetAddressList recipientsForType(RecipientType type);
    void setRecipients(const ZInetAddressList &addresses, RecipientType type);
    void addRecipients(const ZInetAddressList &addresses, RecipientType type);
    void setRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type);
    void addRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type);
    void removeRecipients(const ZInetAddressList &addresses, RecipientType type);
    void removeRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type);
    // To, Cc and Bcc in that order.
    ZInetAddressList allRecipients();
    ZInetAddressList allResentRecipients();

    // Dates: seconds since 1970 and the zone's offset east of UTC (either
    // pointer may be null); false when the header is absent or unreadable.
    virtual bool getSentTimeIntervalSince1970(double *seconds, qint64 *offset);
    std::optional<ZDate> sentDate();
    // In the given zone (an invalid one: the local zone).
    void setSentDate(const std::optional<ZDate> &date, const QTimeZone &timeZone = QTimeZone());
    // The store's arrival date; none for a message that is in no store.
    virtual bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset);
    std::optional<ZDate> receivedDate();
    // The date after the last ";" of the first Received header.
    bool getReceivedHeaderTimeIntervalSince1970(double *seconds, qint64 *offset);
    std::optional<ZDate> receivedHeaderDate();
    bool getResentTimeIntervalSince1970(double *seconds, qint64 *offset);
    std::optional<ZDate> resentDate();
    void setResentDate(const std::optional<ZDate> &date, const QTimeZone &timeZone = QTimeZone());

    // "<...>" as ASCII; null when there is none.
    virtual QString messageID();
    void setMessageID(const QString &messageID);
    virtual QString inReplyTo();
    void setInReplyTo(const QString &inReplyTo);
    // The IDs in header order; none when the header is absent.
    virtual std::optional<QStringList> references();
    void setReferences(const std::optional<QStringList> &references);
    // The unfolded values; null when the header is absent.
    QByteArray messageIDHeaderCString();
    QByteArray inReplyToHeaderCString();
    QByteArray referencesHeaderCString();

    // 1 (highest) to 5 (lowest); 3 when absent or unreadable.
    virtual qint64 xPriority();
    // 3 removes the header.
    void setXPriority(qint64 priority);
    QString importance();
    void setImportance(const QString &importance);

    bool isMIMEMessage();
    bool isResent();
    ZInetAddressList resentFromAddresses();
    void setResentFromAddress(const std::shared_ptr<ZInetAddress> &address);
    QString resentMessageID();
    void setResentMessageID(const QString &messageID);

    // --- Replies and sending.
    std::shared_ptr<ZMessage> reply() { return replyToAll(false); }
    std::shared_ptr<ZMessage> replyToAll(bool all);
    std::shared_ptr<ZMessage> forward();
    // Marks the message modified and completes its headers.
    void saveChanges();
    // The part's completion, then "MIME-Version: 1.0".
    void updateHeaders() override;
    // Unmodified: the header lines as stored and the body exactly as read.
    // Modified (or with its body still to load): through the part writer.
    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoredHeaders = QStringList()) override;

    // The header of a recipient type; null (logged) for an unknown type.
    static QString headerNameForType(RecipientType type);

protected:
    ZInetAddressList addressesForName(const QString &name);
    void setAddresses(const ZInetAddressList &addresses, const QString &name);
    void addAddresses(const ZInetAddressList &addresses, const QString &name);
    void setFolder(const std::shared_ptr<ZFolder> &folder) { _folder = folder; }
    void setSession(const std::shared_ptr<ZSession> &session) { _session = session; }
    void setModified(bool modified) { _modified = modified; }
    void setAllowsContentLoading(bool allows) { _allowsContentLoading = allows; }
    // Sets the two loaded bits from what the part holds now.
    void noteLoadedParts();
    // The message's own flags object (null for store messages made without).
    const std::shared_ptr<ZFlags> &ownFlags() const { return _flags; }
    void setOwnFlags(const std::shared_ptr<ZFlags> &flags) { _flags = flags; }

private:
    QString decodedTextHeader(const QString &name, const char *method);
    void setTextHeader(const QString &text, const QString &name, const QString &mimeCharset);
    bool getDate(const QString &name, double *seconds, qint64 *offset);
    void setDate(const QString &name, const std::optional<ZDate> &date, const QTimeZone &timeZone);
    QString messageIDForName(const QString &name);
    void setMessageIDForName(const QString &messageID, const QString &name);
    void setOneAddress(const std::shared_ptr<ZInetAddress> &address, const QString &name);
    ZInetAddressList allRecipientsOfTypes(RecipientType to, RecipientType cc, RecipientType bcc);
    // The list without the addresses equal to one of removed.
    static ZInetAddressList withoutAddresses(const ZInetAddressList &list,
                                             const ZInetAddressList &removed);

    qint64 _messageNumber = 0;
    std::shared_ptr<ZFlags> _flags;
    std::weak_ptr<ZFolder> _folder;
    std::weak_ptr<ZSession> _session;
    bool _expunged = false;
    bool _modified = false;
    bool _isHeadersLoaded = false;
    bool _isContentLoaded = false;
    bool _allowsContentLoading = true;
    bool _isMDN = false;
    QString _correctedCharset;
};
