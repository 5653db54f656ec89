/*
 * Runs the life cycle of one server connection, while subclasses supply the schemes, ports and
 * protocol steps. connect() opens the protocol, upgrades it to TLS if asked, logs in and only then
 * marks the service connected. On failure it closes or aborts, depending on the exception, and
 * either rethrows it or wraps it as a ZMessagingException. postClose() and postAbort() bring the
 * state and the observers up to date afterwards. The protocol pointer is guarded by a mutex and
 * copied out before use, so abort() can work while another call is using the protocol.
 */
#include "ZMessage/service/ZService.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZTraceStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZBasic/text/ZIDNExtensions.h"
#include "ZBasic/text/ZURLExtensions.h"
#include "ZMessage/service/ZObserverTable.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZSession.h"
#include "ZNet/ZNetExceptions.h"

#include <arpa/inet.h>

const QString ZServiceConnectionDidOpenNotification =
    QStringLiteral("ZServiceConnectionDidOpenNotification");
const QString ZServiceConnectionDidCloseNotification =
    QStringLiteral("ZServiceConnectionDidCloseNotification");

Z_DEFINE_CLASS(ZService, ZObject, 0) {}

namespace {
// Adding and removing observers must use this same table, or a registration would be left behind.
const zm::ZObserverCallback connectionCallbacks[] = {
    {"serviceConnectionDidOpen:", ZServiceConnectionDidOpenNotification},
    {"serviceConnectionDidClose:", ZServiceConnectionDidCloseNotification},
};

bool isIPv6Address(const QString &host)
{
    in6_addr address;
    return inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
}

bool isASCII(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

ZService::ZService() = default;

void ZService::initWithSession(const std::shared_ptr<ZSession> &session, const ZURL &url)
{
    _session = session;
    setURL(url);
}

ZService::~ZService()
{
    if (!_connected)
        return;
    // The subclass part is already destroyed, so its protocolClose can't be reached; aborting
    // works through the stored protocol instead. Nothing may be thrown out of a destructor, so
    // failures are only logged.
    try {
        abort();
        postAbort();
    } catch (const ZException &e) {
        ZLog("%@: %@", "-[ZService dealloc]", e);
    } catch (const std::exception &e) {
        ZLog("%@: %s", "-[ZService dealloc]", e.what());
    }
}

void ZService::setURL(const ZURL &url)
{
    _userName = zb::decodeString(url.user());
    _password = zb::decodeString(url.password());
    _hostName = url.host();
    const int port = url.port();
    // 0 means no explicit port and makes port() fall back to the default; a missing port or one
    // like 70000 ends up here.
    _port = port > 0 && port <= 0xFFFF ? quint16(port) : 0;
    const QString sslScheme = classDefaultSSLScheme();
    // The URL can only choose between 0 and 1, so setting it also replaces a _SSLType of 2. When
    // the subclass has no SSL scheme, or the same one for both cases, the scheme can't tell them
    // apart and the type is 0.
    _SSLType = !sslScheme.isEmpty() && sslScheme != classDefaultScheme() &&
                       sslScheme.compare(url.scheme(), Qt::CaseInsensitive) == 0
                   ? 1
                   : 0;
}

quint16 ZService::port() const
{
    return _port != 0 ? _port : defaultPort();
}

quint16 ZService::defaultPort() const
{
    // Type 2 uses the plain port, because such a connection starts unencrypted and is upgraded by
    // startTLS in connect().
    return _SSLType == 1 ? classDefaultSSLPort() : classDefaultPort();
}

QString ZService::scheme() const
{
    return _SSLType == 1 ? classDefaultSSLScheme() : classDefaultScheme();
}

// The password is left out, so the text from description() doesn't contain it either.
ZURL ZService::URL() const
{
    QString text = scheme() + QStringLiteral("://");
    if (!_userName.isEmpty())
        text += zb::encodeUserString(_userName) + QLatin1Char('@');
    if (!_hostName.isEmpty()) {
        QString host = _hostName;
        if (!isASCII(host)) {
            // If the conversion fails, the host name is used unchanged.
            const QString ascii = zb::ZB_IDNToASCIIWithOptions(host, zb::ZIDNAAllowUnassigned);
            if (!ascii.isNull())
                host = ascii;
        }
        // The colons of an IPv6 address would run into the port's colon, so it gets brackets: ::1
        // with port 143 becomes [::1]:143.
        text += isIPv6Address(host) ? zFormat("[%@]", host) : host;
        text += zFormat(":%hu", port());
    }
    return ZURL::fromString(text);
}

QString ZService::description() const
{
    return URL().description();
}

void ZService::setTrace(bool trace)
{
    // The stored flag is passed to the next connection by connectProtocol; a protocol that already
    // has a trace stream is switched at once.
    _trace = trace;
    if (std::shared_ptr<ZProtocol> p = protocol())
        if (p->traceStream())
            p->traceStream()->setTrace(trace);
}

std::shared_ptr<ZProtocol> ZService::protocol() const
{
    std::lock_guard lock(_protocolMutex);
    return _protocol;
}

void ZService::setProtocol(std::shared_ptr<ZProtocol> protocol)
{
    std::lock_guard lock(_protocolMutex);
    _protocol = std::move(protocol);
}

QString ZService::protocolErrorReason(const ZException &e) const
{
    // A synthetic response's reason already reads "Communication Error: ...".
    if (zm::isSyntheticResponse(e))
        return e.reason();
    return zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), classDefaultScheme().toUpper(), e.reason());
}

void ZService::raiseMessagingException(const ZException &cause, const QString &reason)
{
    zb::raise(ZMessagingException, &cause, "%@", reason);
    Q_UNREACHABLE();
}

void ZService::closeIgnoringFailures()
{
    try {
        protocolClose();
    } catch (const std::exception &) {
        // The connect already failed; that failure is the one the caller needs.
    }
}

void ZService::connect()
{
    try {
        protocolConnect();
        // The upgrade must come before authentication, so that the login travels over the upgraded
        // connection.
        if (_SSLType == 2)
            startTLS();
        protocolAuthenticate();
        _connected = true;
        notifyConnectionObserversOfName(ZServiceConnectionDidOpenNotification);
    } catch (const ZException &e) {
        const QString &name = e.name();
        // Rethrown unchanged so that the caller can recognise these by name; the protocol is just
        // let go.
        if (name == ZUserAbortException || name == ZUnknownHostException) {
            postAbort();
            throw;
        }
        // These failures still get an orderly protocolClose, and the caller receives the original
        // exception.
        if (name == ZTLSNotSupportedException || name == ZAuthNotSupportedException ||
            name == ZAuthenticateFailedException) {
            closeIgnoringFailures();
            throw;
        }
        if (zm::isProtocolException(e)) {
            // After a BYE there is nobody left to close the session with, so the protocol is
            // dropped. After a NO or BAD it is closed in the usual way.
            if (name == ZProtocolConnectionException)
                postAbort();
            else
                closeIgnoringFailures();
            raiseMessagingException(e, protocolErrorReason(e));
        }
        if (znet::isSocketException(e) || znet::isSSLException(e)) {
            postAbort();
            raiseMessagingException(e, zFormat(ZLocalizedString("Protocol", "Communication Error: %@"), e.reason()));
        }
        // The cause is unknown, so the protocol is shut down by force. abort() must come first,
        // since postAbort() clears the pointer it works on.
        abort();
        postAbort();
        raiseMessagingException(e, e.reason());
    } catch (const std::exception &failure) {
        // raiseMessagingException needs a ZException as its cause, so a plain C++ exception is
        // wrapped in one first.
        const ZException e(QStringLiteral("NSGenericException"), QString::fromLocal8Bit(failure.what()));
        abort();
        postAbort();
        raiseMessagingException(e, e.reason());
    }
}

void ZService::close()
{
    if (!_connected)
        return;
    try {
        protocolClose();
    } catch (const ZException &e) {
        // The service counts as closed even when the exchange failed, so this comes before either
        // throw. A user abort and exceptions outside the protocol family pass through unchanged.
        postClose();
        if (zb::isName(e, ZUserAbortException) || !zm::isProtocolException(e))
            throw;
        raiseMessagingException(e, protocolErrorReason(e));
    }
    postClose();
}

void ZService::abort()
{
    std::shared_ptr<ZProtocol> p;
    {
        // The flag is set only when there is a protocol, under the same lock that reads the
        // pointer. The copy keeps the protocol alive if postAbort() drops it meanwhile, and
        // aborting after the lock is released doesn't hold up other users of the mutex.
        std::lock_guard lock(_protocolMutex);
        p = _protocol;
        if (p)
            _aborted = true;
    }
    if (p)
        p->abort();
}

void ZService::postClose()
{
    // Cleared before posting, so observers find the service already disconnected. Unlike
    // postAbort(), this leaves the protocol pointer in place.
    _connected = false;
    notifyConnectionObserversOfName(ZServiceConnectionDidCloseNotification);
}

void ZService::postAbort()
{
    // With the pointer gone, abort() can no longer set _aborted, so the reset that follows holds
    // until another protocol is set. setProtocol takes the mutex itself, which is why the flag
    // gets a locked block of its own.
    setProtocol(nullptr);
    {
        std::lock_guard lock(_protocolMutex);
        _aborted = false;
    }
    // A connect that failed before login finished posts no close notification, and neither does a
    // second call.
    if (_connected) {
        _connected = false;
        notifyConnectionObserversOfName(ZServiceConnectionDidCloseNotification);
    }
}

void ZService::notifyConnectionObserversOfName(const QString &name)
{
    // Observers registered with this service as the object; during teardown
    // the service can no longer be handed out, so nothing is posted then.
    std::shared_ptr<ZObject> self = sharedSelf();
    if (!self)
        return;
    ZNotificationCenter::defaultCenter().postNotificationName(name, self);
}

void ZService::addConnectionObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, connectionCallbacks, this);
}

void ZService::removeConnectionObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, connectionCallbacks, this);
}

// The base versions of these four raise. setURL asks for the SSL scheme, so a subclass must supply
// that one before initWithSession is called.
QString ZService::classDefaultScheme() const
{
    zb::subclassResponsibility(this, zsel("defaultScheme"));
}

QString ZService::classDefaultSSLScheme() const
{
    zb::subclassResponsibility(this, zsel("defaultSSLScheme"));
}

quint16 ZService::classDefaultPort() const
{
    zb::subclassResponsibility(this, zsel("defaultPort"));
}

quint16 ZService::classDefaultSSLPort() const
{
    zb::subclassResponsibility(this, zsel("defaultSSLPort"));
}

void ZService::protocolConnect()
{
    zb::subclassResponsibility(this, zsel("protocolConnect"));
}

void ZService::connectProtocol(const std::shared_ptr<ZProtocol> &protocol)
{
    protocol->setAllowsClearTextLogin(allowsClearTextLogin());
    // Stored before connecting, so that abort() can reach the protocol while connectToHostName is
    // still waiting.
    setProtocol(protocol);
    protocol->connectToHostName(hostName(), port(), SSLType(), verifiesCertificate(), checksHostName(), trace());
}

void ZService::protocolAuthenticate()
{
    zb::subclassResponsibility(this, zsel("protocolAuthenticate"));
}

void ZService::loginWithPassword(const ZLogin &login, UnansweredLogin unanswered)
{
    QString user = _userName;
    QString pass = _password;
    std::shared_ptr<ZPasswordInfo> asked;
    // The session is asked only when no password is stored. Without a session, the login goes
    // ahead with the empty password.
    if (pass.isEmpty()) {
        if (const std::shared_ptr<ZSession> s = session()) {
            asked = s->requestPasswordInfoForURL(
                URL(),
                zFormat(ZLocalizedString("Service",
                                         "Please enter the password for user \"%@\" on \"%@\"."),
                        user, _hostName),
                _savesPassword);
            if (asked) {
                user = asked->userName();
                pass = asked->password();
            } else if (unanswered == UnansweredLogin::ClearsUser) {
                user = QString();
                pass = QString();
            }
        }
    }
    login(user, pass);
    // Reached only if login() didn't raise, so a rejected password is neither handed to the
    // session nor kept. Keeping an accepted one spares the question at the next connect.
    if (asked) {
        if (const std::shared_ptr<ZSession> s = session()) s->setPasswordInfo(asked, URL());
        setPassword(pass);
    }
}

void ZService::protocolClose()
{
    zb::subclassResponsibility(this, zsel("protocolClose"));
}
