#pragma once
// ZIMAPProtocol: the IMAP4rev1 command layer over the line-protocol engine,
// one object per server connection. It keeps the connection state, the
// greeting and the capability list, and offers one operation per command:
// each writes its tagged command, reads every response up to the command's
// completion, turns the data that answers it into result objects, hands
// every other response to the registered handlers (before any error is
// raised), and then judges the completion (NO, BAD, BYE raise the engine's
// protocol exceptions). The state is never checked before a command: the
// server's answer decides.
//
// Passwords: LOGIN and AUTHENTICATE PLAIN and LOGIN go out only over TLS
// unless clear-text login was allowed; SASL answers are one-line Base64 and
// every line carrying a credential stays out of the trace.
//
// One connection carries one command at a time, driven by its store's
// thread; abort() of the engine may come from another thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Platform/core/ZDate.h"
#include "ZIMAP/protocol/ZIMAPCapabilities.h"
#include "ZMessage/service/ZProtocol.h"

class ZIMAPACL;
class ZIMAPAppendUID;
class ZIMAPCopyUID;
class ZIMAPFetchData;
class ZIMAPListInfo;
class ZIMAPListRights;
class ZIMAPMailboxInfo;
class ZIMAPMyRights;
class ZIMAPNamespaces;
class ZIMAPQuota;
class ZIMAPQuotaRoots;
class ZIMAPResponse;
class ZIMAPStatus;
class ZLiteral;

// Whether a command names messages by sequence number or by UID.
enum class ZIMAPNumbering { Sequence, UID };

// The most messages one mailbox may claim in EXISTS: room for any real
// mailbox. A larger count is no mailbox but a server out to make the client
// allocate; the connection ends as a synthetic BYE naming the bound.
inline constexpr qint64 ZIMAPMaxMessageCount = 10000000;

// Takes the data of one FETCH response while the reply is still arriving.
using ZIMAPFetchConsumer = std::function<void(const std::shared_ptr<ZIMAPFetchData> &)>;

// One message of an APPEND: its flag-list text ("(\Seen)", null for none),
// its internal date (none: the server's time) and its bytes.
struct ZIMAPAppendMessage {
    QString flagList;
    std::optional<ZDate> date;
    std::variant<QByteArray, std::shared_ptr<ZLiteral>> literal;
};

class ZIMAPProtocol : public ZProtocol {
    Z_OBJECT(ZIMAPProtocol)
public:
    // Connection states.
    static constexpr qint64 NoGreetingState = 0;
    static constexpr qint64 NotAuthenticatedState = 1;
    static constexpr qint64 AuthenticatedState = 2;
    static constexpr qint64 SelectedState = 3;
    static constexpr qint64 LoggedOutState = 4;

    ZIMAPProtocol();
    ~ZIMAPProtocol() override;

    qint64 state() const { return _state; }
    // The text of the greeting without its capability code; null before it.
    const QString &greetingMessage() const { return _greetingMessage; }
    // The name given to the last successful SELECT or EXAMINE; null when none.
    const QString &selectedMailbox() const { return _selectedMailbox; }

    // As the server spelled them, in no defined order.
    QStringList capabilities() const { return _capabilities.names(); }
    // Announced (any case) and not disabled (whole names, any case).
    bool hasCapability(const QString &name) const;
    bool isRev1() const { return hasCapability(QStringLiteral("IMAP4rev1")); }
    bool supportsNamespace() const { return hasCapability(QStringLiteral("NAMESPACE")); }
    bool supportsMULTIAPPEND() const { return hasCapability(QStringLiteral("MULTIAPPEND")); }
    bool supportsUNSELECT() const { return hasCapability(QStringLiteral("UNSELECT")); }
    bool supportsUIDPLUS() const { return hasCapability(QStringLiteral("UIDPLUS")); }
    bool supportsMOVE() const { return hasCapability(QStringLiteral("MOVE")); }
    bool supportsNonSyncLiterals() const override { return hasCapability(QStringLiteral("LITERAL+")); }
    // The "AUTH=" mechanisms as announced; the disabled list does not apply.
    QStringList authTypes() const { return _capabilities.authTypes(); }
    bool supportsAuthType(const QString &name) const;
    // Names to treat as absent; empty for none.
    const QStringList &disabledCapabilities() const { return _disabledCapabilities; }
    void setDisabledCapabilities(const QStringList &names) { _disabledCapabilities = names; }

    // Whether the connection runs over TLS.
    bool isSecure() const;

    // Replaces the capabilities with the answer's (none when it has none);
    // a refusal raises and keeps the old ones. Its responses reach no handler.
    void capability();
    void noop();
    // Ends the session and closes the socket whatever the server answers; a
    // connection already gone is no failure.
    void logout();
    // STARTTLS through the engine's one upgrade step; then no capabilities
    // are known until CAPABILITY is asked again.
    void startTLS(bool verifyCertificate, const QString &hostName);

    // Each enters the authenticated state and takes the capabilities of a
    // CAPABILITY code in the completion. login, authLogin and authPlain raise
    // ZAuthNotSupportedException, sending nothing, over a connection without
    // TLS unless clear-text login is allowed.
    void login(const QString &user, const QString &password);
    void authLogin(const QString &user, const QString &password);
    void authPlain(const QString &authorizationID, const QString &authenticationID,
                   const QString &password);
    void authCRAM_MD5(const QString &user, const QString &password);
    void authExternal(const QString &authorizationID);

    std::shared_ptr<ZIMAPMailboxInfo> select(const QString &mailbox);
    std::shared_ptr<ZIMAPMailboxInfo> examine(const QString &mailbox);
    void create(const QString &mailbox);
    // DELETE (a C++ keyword names the command otherwise).
    void deleteMailbox(const QString &mailbox);
    void rename(const QString &oldName, const QString &newName);
    void subscribe(const QString &mailbox);
    void unsubscribe(const QString &mailbox);
    QList<std::shared_ptr<ZIMAPListInfo>> list(const QString &reference, const QString &pattern);
    QList<std::shared_ptr<ZIMAPListInfo>> lsub(const QString &reference, const QString &pattern);
    // Nothing for items: MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN. Null
    // when the server sent no STATUS data.
    std::shared_ptr<ZIMAPStatus> status(const QString &mailbox,
                                        const std::optional<QStringList> &items = std::nullopt);
    // APPEND of one or more messages in one command; the APPENDUID code
    // through appendUID (null without one). A NOOP follows when the mailbox
    // is the selected one and no EXISTS came.
    void append(const QString &mailbox, const ZIMAPAppendMessage &message,
                std::shared_ptr<ZIMAPAppendUID> *appendUID = nullptr);
    void multiappend(const QString &mailbox, const QList<ZIMAPAppendMessage> &messages,
                     std::shared_ptr<ZIMAPAppendUID> *appendUID = nullptr);
    void check();
    void close();
    void expunge();
    void unselect();

    // The criteria text goes out unchanged; a charset adds CHARSET.
    QList<qint64> search(const QString &charset, const QString &criteria, ZIMAPNumbering numbering);
    QList<qint64> searchWithArgument(const std::shared_ptr<ZArgument> &argument,
                                     ZIMAPNumbering numbering);
    // One item goes out bare, several in parentheses, none as an empty item.
    // The reply may hold as many responses as the set names ("*" standing
    // for the largest EXISTS seen), at most as many as the mailbox claimed,
    // beyond the engine's count bound.
    QList<std::shared_ptr<ZIMAPFetchData>> fetch(const QString &set, const QStringList &items,
                                                 ZIMAPNumbering numbering);
    QList<std::shared_ptr<ZIMAPFetchData>> fetch(const QString &set, const QString &itemText,
                                                 ZIMAPNumbering numbering);
    // The same, handing each FETCH response's data to take as it arrives
    // and keeping none of it, so a reply over a whole mailbox costs what
    // take keeps. An exception of take is raised after the whole reply was
    // read and judged (a refusal of the command comes first); take is not
    // called again after one.
    void fetch(const QString &set, const QStringList &items, ZIMAPNumbering numbering,
               const ZIMAPFetchConsumer &take);
    void store(const QString &set, const QString &item, const QString &value, ZIMAPNumbering numbering);
    void copy(const QString &set, const QString &mailbox, ZIMAPNumbering numbering,
              std::shared_ptr<ZIMAPCopyUID> *copyUID = nullptr);
    // MOVE: the COPYUID answer comes in an untagged OK before the EXPUNGE
    // responses, or in the completion; either is taken.
    void move(const QString &set, const QString &mailbox, ZIMAPNumbering numbering,
              std::shared_ptr<ZIMAPCopyUID> *copyUID = nullptr);
    void uidexpunge(const QString &uidSet);

    // NAMESPACE; null when the server sent no data.
    std::shared_ptr<ZIMAPNamespaces> namespaces();
    void setACL(const QString &mailbox, const QString &identifier, const QString &rights);
    void deleteACL(const QString &mailbox, const QString &identifier);
    QList<std::shared_ptr<ZIMAPACL>> getACL(const QString &mailbox);
    std::shared_ptr<ZIMAPListRights> listRights(const QString &mailbox, const QString &identifier);
    std::shared_ptr<ZIMAPMyRights> myRights(const QString &mailbox);
    // The limits go out as atoms in parentheses ("STORAGE", "512").
    void setQuota(const QString &quotaRoot, const QStringList &limits);
    std::shared_ptr<ZIMAPQuota> getQuota(const QString &quotaRoot);
    std::shared_ptr<ZIMAPQuotaRoots> getQuotaRoot(const QString &mailbox);

    // Decodes a FETCH response's data items as soon as it is read, while
    // the server is still sending the rest of a long reply; the items are
    // kept in the response for whoever takes it. An EXISTS above
    // ZIMAPMaxMessageCount closes the socket and comes back as a synthetic BYE.
    std::shared_ptr<ZResponse> readResponse() override;

protected:
    // While a fetch with a consumer runs: its FETCH responses.
    bool takeResponseWhileReading(const std::shared_ptr<ZResponse> &response) override;
    std::shared_ptr<ZResponse> createResponse() override;
    std::shared_ptr<ZResponseInputStream> createResponseInputStream(std::shared_ptr<ZStream> input) override;
    // OK: not authenticated; PREAUTH: authenticated; anything else ends the
    // connection with ZProtocolConnectionException.
    void processGreeting() override;

private:
    class Authenticator;

    void enterState(qint64 state);
    void refuseClearTextLogin(const QString &mechanism) const;
    // The shared AUTHENTICATE exchange.
    void authenticate(const QString &mechanism, Authenticator &authenticator);
    std::shared_ptr<ZIMAPMailboxInfo> selectOrExamine(const QString &command, const QString &mailbox);
    QList<std::shared_ptr<ZIMAPListInfo>> listCommand(const QString &command, const QString &reference,
                                                      const QString &pattern);
    // A data command: take(response) answers true for a response it used (or
    // drops); the rest go to the handlers, then the completion is judged.
    template <typename Take>
    void runDataCommand(const QString &command, const std::shared_ptr<ZArgument> &argument, Take take);
    void sendMailboxCommand(const QString &command, const QString &mailbox);
    void fetchWithItems(const QString &set, const std::shared_ptr<ZArgument> &items, ZIMAPNumbering numbering,
                        const ZIMAPFetchConsumer &take);
    // The reply bound's raise for a command over the set: the messages it
    // names, at most the largest EXISTS seen.
    qint64 believableCountOfSet(const QString &set) const;
    // Remembers the message count that EXISTS data reports.
    void noteExists(const ZResponseList &responses);

    qint64 _state = NoGreetingState;
    QString _greetingMessage;
    ZIMAPCapabilities _capabilities;
    QStringList _disabledCapabilities;
    QString _selectedMailbox;
    // The largest message count the selected mailbox reported: it sizes the
    // reply bound of a FETCH over "*".
    qint64 _knownExists = 0;
    // The consumer of the fetch being read (null outside one), and the first
    // exception it raised.
    const ZIMAPFetchConsumer *_fetchConsumer = nullptr;
    std::exception_ptr _fetchFailure;
};

namespace zimap {
// The argument of a mailbox name: its modified UTF-7 bytes as an astring.
void addMailbox(ZArgument &argument, const QString &mailbox);
} // namespace zimap
