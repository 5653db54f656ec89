/*
 * Ties the mail store interface to one POP3 connection: it logs in, hands out the root and INBOX
 * folders and passes their commands on to the protocol. protocolConnect must come first, since
 * startTLS and protocolAuthenticate work on the protocol it sets up; protocolClose ends it. The
 * mailbox commands go through runCommand, which requires a connection and treats a lost one
 * differently from a refusal.
 */
#include "ZPOP/store/ZPOP3Store.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZPOP/protocol/ZPOP3Protocol.h"
#include "ZPOP/store/ZPOP3Folder.h"

#include <optional>

Z_DEFINE_CLASS(ZPOP3Store, ZStore, 0) {}

const QString ZPOP3InboxName = QStringLiteral("INBOX");
const QString ZUserFlagHeaderOnly = QStringLiteral("HeaderOnly");
const QString ZUserFlagHeaderOnlyOld = QStringLiteral("\\HeaderOnly");

namespace {
QString localized(const char *text)
{
    return ZLocalizedString("Service", text);
}

// RFC 2449 and RFC 3206 response codes of a "-ERR" to APOP, USER or PASS:
// [SYS/TEMP], [SYS/PERM], [IN-USE] and [LOGIN-DELAY] say the server takes no
// login now, whatever the password: a protocol error, not a password
// question. [AUTH], or no code at all, stays the credentials' refusal.
bool isPOP3ServerRefusal(const ZException &e)
{
    const QString line = zm::protocolResponseString(e);
    if (!line.startsWith(QLatin1String("-ERR [")))
        return false;
    // In "-ERR [IN-USE] busy" the bracket is at index 12, so 6 characters from index 6 give
    // IN-USE. Without a closing bracket the length -1 takes the rest of the line.
    const qsizetype end = line.indexOf(QLatin1Char(']'));
    const QString code = line.mid(6, end < 0 ? -1 : end - 6).toUpper();
    return code.startsWith(QLatin1String("SYS/")) || code == QLatin1String("IN-USE") ||
           code == QLatin1String("LOGIN-DELAY");
}
} // namespace

ZPOP3Store::ZPOP3Store() = default;
ZPOP3Store::~ZPOP3Store() = default;

std::shared_ptr<ZPOP3Store> ZPOP3Store::storeWithSession(const std::shared_ptr<ZSession> &session,
                                                         const ZURL &url)
{
    return ZService::serviceWithSession<ZPOP3Store>(session, url);
}

std::shared_ptr<ZFolder> ZPOP3Store::defaultFolder()
{
    return folderForName(QStringLiteral(""));
}

// Null is tested first because isEmpty holds for a null name too and would give the root. Each
// folder is made on first request and kept, so callers share one object and its open state.
std::shared_ptr<ZFolder> ZPOP3Store::folderForName(const QString &name)
{
    if (name.isNull()) return nullptr;
    const auto self = std::static_pointer_cast<ZPOP3Store>(sharedSelf());
    if (name.isEmpty()) {
        if (!_defaultFolder) _defaultFolder = ZPOP3Folder::folderWithStore(self, ZPOP3Folder::Root);
        return _defaultFolder;
    }
    if (name.compare(ZPOP3InboxName, Qt::CaseInsensitive) == 0) {
        if (!_inboxFolder) _inboxFolder = ZPOP3Folder::folderWithStore(self, ZPOP3Folder::Inbox);
        return _inboxFolder;
    }
    return nullptr;
}

std::shared_ptr<ZPOP3Protocol> ZPOP3Store::pop3Protocol() const
{
    return std::dynamic_pointer_cast<ZPOP3Protocol>(protocol());
}

void ZPOP3Store::protocolConnect()
{
    connectProtocol(std::make_shared<ZPOP3Protocol>());
}

void ZPOP3Store::startTLS()
{
    pop3Protocol()->stls(verifiesCertificate(), checksHostName() ? hostName() : QString());
}

// Missing APOP support is reported before the login starts, without falling back to USER and PASS.
void ZPOP3Store::protocolAuthenticate()
{
    const auto p = pop3Protocol();
    if (_usesAPOP && !p->supportsAPOP())
        throw ZException(
            ZAuthNotSupportedException,
            zFormat(localized("No authentication mechanisms are supported by the server \"%@\"."),
                    hostName()));
    loginWithPassword(
        [&](const QString &user, const QString &pass) {
            try {
                if (_usesAPOP) {
                    p->apop(user, pass);
                } else {
                    p->user(user);
                    p->pass(pass);
                }
            } catch (const ZException &e) {
                // A lost connection, a user abort or a code such as [IN-USE] goes on unchanged, so
                // that it is not taken for a wrong password.
                if (!zb::isName(e, ZProtocolCommandFailedException) || isPOP3ServerRefusal(e)) throw;
                zb::raise(
                    ZAuthenticateFailedException, &e, "%@",
                    zFormat(localized("Failed in authentication for user \"%@\" on \"%@\": %@"),
                            user, hostName(), e.reason()));
            }
        },
        UnansweredLogin::ClearsUser);
}

// The protocol is dropped even when QUIT fails, and the failure is thrown only after that; a
// second call then finds no protocol and does nothing. QUIT is also what makes the server carry
// out the deletions asked for with DELE.
void ZPOP3Store::protocolClose()
{
    const auto p = pop3Protocol();
    if (!p) return;
    std::optional<ZException> failure;
    try {
        p->quit();
    } catch (const ZException &e) {
        failure = e;
    }
    setProtocol(nullptr);
    if (failure) throw *failure;
}

// After a user abort or a connection failure postAbort is called before the exception goes on; a
// refused command is just passed on, and later commands can still be sent. Returning the call's
// result also fits commands that return nothing, such as rset.
template <typename Command> auto ZPOP3Store::runCommand(Command &&command)
{
    const auto p = pop3Protocol();
    if (!p)
        throw ZException(ZProtocolConnectionException,
                         QStringLiteral("Communication Error: not connected"));
    try {
        return command(*p);
    } catch (const ZException &e) {
        if (zb::isName(e, ZUserAbortException) || zb::isName(e, ZProtocolConnectionException))
            postAbort();
        throw;
    }
}

std::shared_ptr<ZPOP3MailboxInfo> ZPOP3Store::stat()
{
    return runCommand([](ZPOP3Protocol &p) { return p.stat(); });
}

ZPOP3ListInfoList ZPOP3Store::list()
{
    return runCommand([](ZPOP3Protocol &p) { return p.list(); });
}

ZPOP3UIDInfoList ZPOP3Store::uidl()
{
    return runCommand([](ZPOP3Protocol &p) { return p.uidl(); });
}

QByteArray ZPOP3Store::topWithMessageNumber(qint64 number, qint64 lineCount)
{
    return runCommand([&](ZPOP3Protocol &p) { return p.topWithMessageNumber(number, lineCount); });
}

QByteArray ZPOP3Store::retrWithMessageNumber(qint64 number)
{
    return runCommand([&](ZPOP3Protocol &p) { return p.retrWithMessageNumber(number); });
}

// Takes back the DELE marks on the server only: messages a folder has expunged stay marked and out
// of its array.
void ZPOP3Store::rset()
{
    runCommand([](ZPOP3Protocol &p) { p.rset(); });
}

void ZPOP3Store::deleWithMessageNumber(qint64 number)
{
    runCommand([&](ZPOP3Protocol &p) { p.deleWithMessageNumber(number); });
}
