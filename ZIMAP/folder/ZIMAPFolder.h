#pragma once
// ZIMAPFolder: one mailbox of an IMAP store, named by its full name as the
// server writes it and its hierarchy delimiter; ZIMAPDefaultFolder is the
// unnamed root of the store's tree. Folder objects are cheap and made on
// every request; they need not exist on the server. Two folders of the same
// store with the same full name are equal and hash alike. A folder learns
// from the server whether it exists, its type and its delimiter, lists its
// children, is created, deleted, renamed and (un)subscribed there, and
// reports the counts of STATUS (kept for the store's status time-out). It
// is opened (SELECT or EXAMINE) and closed (CLOSE, UNSELECT), and notices
// when the server or the connection closes it (BYE, another mailbox
// selected on the connection).
//
// A folder adopts the server's spelling of its name only from an exact or a
// case-insensitive match, so a wildcard in a name never makes it another
// mailbox, and a delete or rename always names the mailbox asked for.
//
// Used by the thread that uses its store. The store is a weak back reference.

#include <QString>
#include <memory>
#include <optional>

#include "ZIMAP/message/ZIMAPMessageFolder.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/store/ZFolder.h"

class ZArgument;
class ZDate;
class ZException;
class ZIMAPAppendUID;
class ZIMAPCopyUID;
class ZIMAPListInfo;
class ZIMAPMailboxInfo;
class ZIMAPResponse;
class ZLiteral;
class ZSequenceSet;
struct ZIMAPAppendMessage;
class ZIMAPMessageTable;
class ZIMAPProtocol;
class ZIMAPStatus;
class ZIMAPStore;
enum class ZIMAPNumbering;

// The most new messages an EXISTS names in ZFolderDidAddMessagesNotification;
// a larger growth posts the notification without them (observers read the
// folder again), so a claimed count never becomes a message object each.
inline constexpr qint64 ZIMAPMaxMessagesPerNotice = 10000;

class ZIMAPFolder : public ZFolder, public ZProtocolResponseHandler, public ZIMAPMessageFolder {
    Z_OBJECT(ZIMAPFolder)
public:
    // Delimiter values: the server has none; not learnt yet.
    static constexpr quint8 noSeparator = 0;
    static constexpr quint8 unknownSeparator = 255;
    // Whether the folder stands for a namespace of the server.
    enum Kind { Mailbox, Namespace };

    ZIMAPFolder(const std::shared_ptr<ZIMAPStore> &store, const QString &fullName, quint8 separator,
                Kind kind = Mailbox);
    // From a LIST or LSUB reply: its name, delimiter and type; known to exist.
    ZIMAPFolder(const std::shared_ptr<ZIMAPStore> &store, const ZIMAPListInfo &info);
    ~ZIMAPFolder() override;

    QString fullName() const override { return _fullName; }
    // After the last delimiter; the full name when it holds none.
    QString name() const override;
    // Learnt on first use: the namespace's delimiter, else LIST's, else "/".
    QString separator() const override;
    // The delimiter as known now, without asking: null for none.
    QString knownSeparator() const;
    quint8 separatorByte() const { return _separator; }
    bool isNamespace() const { return _isNamespace; }

    // LIST for the full name; adopts the server's spelling, type and delimiter.
    bool exists() override;
    // Raises ZFolderNotFoundException for a folder that does not exist.
    quint64 type() override;
    std::shared_ptr<ZFolder> parentFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    ZFolderList foldersWithPattern(const QString &pattern) override;
    ZFolderList subscribedFoldersWithPattern(const QString &pattern) override;
    bool isSubscribed() override;
    void setSubscribed(bool subscribed) override;

    // On a NO: false, the server's text through errorDescription.
    bool createWithType(quint64 type) override { return createWithType(type, nullptr); }
    bool createWithType(quint64 type, QString *errorDescription);
    bool deleteFolder(bool recursive) override { return deleteFolder(recursive, nullptr); }
    bool deleteFolder(bool recursive, QString *errorDescription);
    bool renameTo(const std::shared_ptr<ZFolder> &folder) override { return renameTo(folder, nullptr); }
    bool renameTo(const std::shared_ptr<ZFolder> &folder, QString *errorDescription);

    // Read-only (0) EXAMINEs, any other mode SELECTs; the mode becomes what
    // the server granted. Raises ZFolderNotFoundException when refused for a
    // mailbox that does not exist or holds no messages.
    void openWithMode(qint64 mode) override;
    // Without expunge nothing is removed (UNSELECT, or EXAMINE then CLOSE).
    // A folder the server closed closes quietly once.
    void close(bool expunge) override;
    // After a keep-alive.
    bool isOpened() override;
    std::shared_ptr<ZFlags> permanentFlags() override { return _permanentFlags; }
    std::shared_ptr<ZFlags> availableFlags() const { return _availableFlags; }

    // Open: after a keep-alive, the table's size (expunged messages count
    // until the next expunge) and the selection's values. Closed: STATUS
    // values; -1 when the server gave none.
    qint64 messageCount() override;
    // RECENT; closed and without STATUS, as messageCount.
    qint64 newMessageCount() override;
    // Open: the hits of SEARCH UNSEEN; closed: STATUS UNSEEN.
    qint64 unreadMessageCount() override;
    bool hasNewMessages() override;
    qint64 UIDNext();
    qint64 UIDValidity();
    // STATUS (or the reply kept within the store's status time-out); null
    // without STATUS or after a BAD.
    std::shared_ptr<ZIMAPStatus> status();

    // --- Messages of the open folder (ZIMAPFolderMessages.cpp). The table
    // keeps expunged messages, marked, until the next expunge compacts it.
    // 1-based over the table; outside it NSRangeException.
    std::shared_ptr<ZMessage> messageWithMessageNumber(qint64 number) override;
    qint64 lastUID();
    // The indexed message, else SEARCH UID u; null when none.
    std::shared_ptr<ZIMAPMessage> messageWithUID(qint64 uid);
    // The messages with the UIDs, in the set's order (a UID the folder does
    // not have is left out). Asks the server (UID FETCH) only for UIDs the
    // index lacks, and only while it covers fewer messages than the table.
    ZMessageList messagesWithUIDSet(const std::shared_ptr<ZSequenceSet> &UIDs);
    // UID SEARCH with the term's keys (charset chosen for its texts) and the
    // UID set; either may be null (both null: ALL).
    QList<qint64> UIDsMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                         const std::shared_ptr<ZSequenceSet> &UIDSet = nullptr);
    // SEARCH on the server; a term without IMAP form is searched locally.
    ZMessageList messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term) override;
    // The same within the given messages (SEARCH over their sequence
    // numbers); a null term answers those the server still has.
    ZMessageList messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term, const ZMessageList &messages);
    // One FETCH for the messages still lacking something the profile asks.
    void fetchItemsInProfile(const ZFetchProfile &profile, const ZMessageList &messages) override;
    // STORE by sequence number, then each message's cached flags.
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZMessageList &messages) override;
    ZMessageList expunge() override;
    // Only the given messages (already \Deleted) go, also on a server
    // without UIDPLUS: other clients' \Deleted flags are lifted meanwhile.
    ZMessageList expungeMessages(const ZMessageList &messages) override;

    // By UID, without learning the messages' numbers first (one command
    // where the message forms would FETCH the UIDs): flags stored with
    // "UID STORE" (item "+FLAGS.SILENT" or "-FLAGS.SILENT"; the cached
    // flags of messages already known are changed too), the messages
    // copied with "UID COPY" (COPYUID answer as copyMessages), and removed
    // (marked \Deleted and expunged) with "UID EXPUNGE". UIDs the folder
    // does not hold are passed over by the server. removeUIDs answers false,
    // sending nothing, on a server without UIDPLUS: the caller removes by
    // message then.
    void storeFlagsOnUIDs(const std::shared_ptr<ZFlags> &flags, const QString &item, const ZSequenceSet &UIDs);
    void copyUIDs(const ZSequenceSet &UIDs, const std::shared_ptr<ZFolder> &destination,
                  std::shared_ptr<ZIMAPCopyUID> *copyUID);
    bool removeUIDs(const ZSequenceSet &UIDs);
    // "UID MOVE" to a folder of this store (COPYUID answer as copyUIDs);
    // false, sending nothing, on a server without MOVE.
    bool moveUIDs(const ZSequenceSet &UIDs, const std::shared_ptr<ZFolder> &destination,
                  std::shared_ptr<ZIMAPCopyUID> *copyUID);

    // --- Copying and appending (ZIMAPFolderCopy.cpp, ZIMAPFolderAppend.cpp).
    // A refusal meaning the mailbox is missing (TRYCREATE, or a mailbox that
    // holds no messages) raises ZFolderNotFoundException for it.
    // COPY to a folder of this store, the COPYUID answer through copyUID
    // (null without one); another store's folder gets the messages appended.
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination) override;
    void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &destination,
                      std::shared_ptr<ZIMAPCopyUID> *copyUID);
    // Messages of any store; the folder need not be open. One MULTIAPPEND
    // (one message, or a server with MULTIAPPEND), else one APPEND each, the
    // APPENDUID answers gathered on a UIDPLUS server. Messages removed
    // meanwhile are skipped. Appends before a failure stay on the server.
    void appendMessages(const ZMessageList &messages) override;
    void appendMessages(const ZMessageList &messages, std::shared_ptr<ZIMAPAppendUID> *appendUID);
    // The same with literals the caller made; flags and dates pair with the
    // literals by position (missing or null: none).
    void appendLiterals(const QList<std::shared_ptr<ZLiteral>> &literals, const QList<std::shared_ptr<ZFlags>> &flags,
                        const QList<std::optional<ZDate>> &dates, std::shared_ptr<ZIMAPAppendUID> *appendUID);

    // For the messages.
    std::shared_ptr<ZIMAPProtocol> checkedProtocol() override;
    bool shouldUseEnvelope() override;
    bool shouldUseBodyStructure() override;
    QString flagListWithFlags(const std::shared_ptr<ZFlags> &flags) override;
    qint64 UIDForMessage(const std::shared_ptr<ZIMAPMessage> &message) override;
    // Keywords past ZIMAPMaxKeywordsPerFolder distinct ones in the open folder are left out.
    std::shared_ptr<ZFlags> flagsWithinFolderBound(const std::shared_ptr<ZFlags> &flags) override;

    // Closes the folder on a BYE and on any response while another mailbox
    // is selected on the connection; keeps the table, counts and flags
    // current from untagged data.
    void protocolHandleResponse(ZProtocol &protocol, const std::shared_ptr<ZResponse> &response) override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override { return _fullName; }

protected:
    std::shared_ptr<ZIMAPStore> imapStore() const;
    // The store's engine; raises ZProtocolConnectionException "Connection
    // down" without one.
    std::shared_ptr<ZIMAPProtocol> protocol() const;
    void checkExists();
    // Raise when closed (by the user: NSInternalInconsistencyException; by
    // the server: ZFolderClosedException) or when open.
    void checkOpened() const;
    void checkClosed() const;
    // Drops the selection: after a close, a BYE or another selection.
    void cleanup();
    void setTypeFromListInfo(const ZIMAPListInfo &info);

private:
    ZFolderList listFolders(bool subscribed, const QString &pattern);
    // A count of the closed folder: the STATUS value; without one and with
    // no mailbox selected on the connection, EXAMINE's value.
    qint64 closedCount(qint64 (ZIMAPStatus::*statusValue)() const,
                       qint64 (ZIMAPMailboxInfo::*examineValue)() const);
    void handleSelectedResponse(const std::shared_ptr<ZResponse> &response);
    // PERMANENTFLAGS, UIDNEXT or UIDVALIDITY in an OK, NO or BAD: kept.
    bool takeResponseCode(ZIMAPResponse &response);
    // The sequence numbers of those messages not expunged, as a command
    // writes them; empty when none.
    QString sequenceSetTextForMessages(const ZMessageList &messages) const;
    // SEARCH of the term (null: ALL) within the set text (null: everywhere).
    ZMessageList searchMessages(const std::shared_ptr<ZSearchTerm> &term, const QString &set,
                                const ZMessageList &localScope);
    // Makes message i ready for APPEND; false skips it.
    using AppendPreparer = std::function<bool(qsizetype index, ZIMAPAppendMessage &message)>;
    bool prepareForAppend(const std::shared_ptr<ZMessage> &message, ZIMAPAppendMessage &prepared);
    void appendPrepared(qsizetype count, const AppendPreparer &prepare, std::shared_ptr<ZIMAPAppendUID> *appendUID);
    void appendOneByOne(qsizetype count, const AppendPreparer &prepare, std::shared_ptr<ZIMAPAppendUID> *appendUID);
    // Raises ZFolderNotFoundException for the folder when the failure is a
    // refusal meaning it is missing; returns otherwise.
    static void raiseWhenMissing(const ZException &failure, ZFolder &folder);
    // What a copy or move by UID checks first: the answer cleared, a
    // destination given, this folder open; the destination as a folder of
    // this store (raises otherwise). verb: "copy" or "move".
    std::shared_ptr<ZIMAPFolder> UIDTransferTarget(const std::shared_ptr<ZFolder> &destination,
                                                   std::shared_ptr<ZIMAPCopyUID> *copyUID, const char *verb);
    void storeFlagsOnMessages(const std::shared_ptr<ZFlags> &flags, const QString &item,
                              const ZMessageList &messages);
    ZMessageList finishExpunge();
    // FETCH whose responses go into the table as they arrive; responses
    // naming no message are logged in one line.
    void fetchIntoTable(const QString &set, const QStringList &items, ZIMAPNumbering numbering,
                        bool wholeHeaderAsked, const QStringList &headerNames);
    static void logMissedFetchResponses(qint64 firstNumber, qint64 count);
    // The term's keys after CHARSET when its texts need one.
    void appendSearchKeys(ZArgument &argument, const ZSearchTerm &term) const;

    QString _fullName;
    mutable QString _name;
    mutable quint8 _separator;
    quint64 _type = 0;
    bool _exists = false;
    bool _isOpened = false;
    bool _reallyClosed = true;
    bool _isNamespace = false;
    std::shared_ptr<ZFlags> _availableFlags;
    std::shared_ptr<ZFlags> _permanentFlags;
    qint64 _realTotal = -1;
    qint64 _recent = -1;
    qint64 _UIDNext = -1;
    qint64 _UIDValidity = -1;
    std::shared_ptr<ZIMAPStatus> _cachedStatus;
    double _cachedStatusTime = 0;
    std::unique_ptr<ZIMAPMessageTable> _table;
    bool _doingExpunge = false;

    friend class ZIMAPDefaultFolder;
};

class ZIMAPDefaultFolder : public ZIMAPFolder {
    Z_OBJECT(ZIMAPDefaultFolder)
public:
    explicit ZIMAPDefaultFolder(const std::shared_ptr<ZIMAPStore> &store);
    QString name() const override { return fullName(); }
    quint64 type() override { return HoldsFolders; }
    bool exists() override { return true; }
    std::shared_ptr<ZFolder> parentFolder() override { return nullptr; }
    std::shared_ptr<ZFolder> folderForName(const QString &name) override;
    ZFolderList foldersWithPattern(const QString &pattern) override;
    ZFolderList subscribedFoldersWithPattern(const QString &pattern) override;
};

namespace zimap {
// The reply for a name: an exact match first, else one equal ignoring case;
// null when none.
std::shared_ptr<ZIMAPListInfo> findListInfo(const QList<std::shared_ptr<ZIMAPListInfo>> &infos,
                                            const QString &name);
} // namespace zimap
