#pragma once
// ZService: the base of every mail service: a connection to one server (or a
// local store) for one account. It keeps the connection settings, builds the
// service URL (never with the password), runs the fixed connect, close and
// abort sequences around the operations each concrete service supplies, turns
// every failure into the one shape the application shows (a
// ZMessagingException, or the five exceptions that pass unchanged), and
// posts the connection notifications.
//
// Used by one thread at a time (its command's job thread); abort() may come
// from any thread. The session is not owned.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/service/ZMessagingExceptions.h"

class ZException;
class ZProtocol;
class ZSession;

extern const QString ZServiceConnectionDidOpenNotification;
extern const QString ZServiceConnectionDidCloseNotification;

class ZService : public ZObject {
    Z_OBJECT(ZService)
public:
    ZService();
    ~ZService() override;

    // A service of class T for an account, set up from a URL: user,
    // password (percent-decoded), host, port and TLS type. The URL is read
    // once T is complete, since T's schemes decide the TLS type (a base
    // constructor would reach only the base's abstract hooks). Further
    // arguments go to T's constructor. The session is not owned.
    template <typename T, typename... Args>
    static std::shared_ptr<T> serviceWithSession(const std::shared_ptr<ZSession> &session,
                                                 const ZURL &url, Args &&...args)
    {
        static_assert(std::is_base_of_v<ZService, T>, "a service class");
        auto service = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<ZService &>(*service).initWithSession(session, url);
        return service;
    }

    const QString &userName() const { return _userName; }
    void setUserName(const QString &userName) { _userName = userName; }
    const QString &password() const { return _password; }
    void setPassword(const QString &password) { _password = password; }
    const QString &hostName() const { return _hostName; }
    void setHostName(const QString &hostName) { _hostName = hostName; }
    // The stored port, or the default port of the TLS type when it is 0.
    quint16 port() const;
    void setPort(quint16 port) { _port = port; }
    qint64 SSLType() const { return _SSLType; }
    void setSSLType(qint64 type) { _SSLType = type; }
    bool verifiesCertificate() const { return _verifiesCertificate; }
    void setVerifiesCertificate(bool flag) { _verifiesCertificate = flag; }
    bool checksHostName() const { return _checksHostName; }
    void setChecksHostName(bool flag) { _checksHostName = flag; }
    bool savesPassword() const { return _savesPassword; }
    void setSavesPassword(bool flag) { _savesPassword = flag; }
    // Whether a password may go to the server in clear text (POP3 USER/PASS,
    // IMAP LOGIN and AUTHENTICATE PLAIN/LOGIN, SMTP AUTH PLAIN/LOGIN) over a
    // connection without TLS; off unless the account allows it
    // ("AllowClearTextLogin").
    bool allowsClearTextLogin() const { return _allowsClearTextLogin; }
    void setAllowsClearTextLogin(bool flag) { _allowsClearTextLogin = flag; }
    bool trace() const { return _trace; }
    // Also switches the trace of an open connection at once.
    void setTrace(bool trace);
    std::shared_ptr<ZSession> session() const { return _session.lock(); }
    void setSession(const std::shared_ptr<ZSession> &session) { _session = session; }
    std::shared_ptr<ZProtocol> protocol() const;
    bool isConnected() const { return _connected; }
    // Any thread: abort() may have come from another.
    bool isAborted() const
    {
        std::lock_guard lock(_protocolMutex);
        return _aborted;
    }

    // The class's TLS port for TLS type 1, else its plain port.
    quint16 defaultPort() const;
    // The class's TLS scheme for TLS type 1, else its plain scheme.
    QString scheme() const;
    // scheme://user@host:port with the user percent-encoded, an international
    // host in ASCII, an IPv6 host in brackets; never the password.
    ZURL URL() const;
    QString description() const override;

    void connect();
    void close();
    // Any thread: aborts the socket of the open connection.
    void abort();

    // Registers the observer for the callbacks it implements
    // ("serviceConnectionDidOpen:", "serviceConnectionDidClose:").
    void addConnectionObserver(const std::shared_ptr<ZObject> &observer);
    void removeConnectionObserver(const ZObject *observer);

    // The class's schemes and ports (abstract here). A TLS scheme that is
    // empty or equal to the plain one means the service has no TLS scheme.
    virtual QString classDefaultScheme() const;
    virtual QString classDefaultSSLScheme() const;
    virtual quint16 classDefaultPort() const;
    virtual quint16 classDefaultSSLPort() const;

protected:
    // The second step of construction (serviceWithSession): the session, then setURL.
    void initWithSession(const std::shared_ptr<ZSession> &session, const ZURL &url);
    // User, password (percent-decoded), host, port and TLS type from a URL.
    void setURL(const ZURL &url);
    void setProtocol(std::shared_ptr<ZProtocol> protocol);

    virtual void protocolConnect();
    // What every client's protocolConnect ends with: the engine takes the
    // service's clear-text rule, becomes its engine and connects with the
    // service's host, port, TLS and trace settings.
    void connectProtocol(const std::shared_ptr<ZProtocol> &protocol);
    virtual void startTLS() {}
    virtual void protocolAuthenticate();
    // The user name a login goes on with when the session gives no answer
    // to the password question: the service's own, or none.
    enum class UnansweredLogin { KeepsUser, ClearsUser };
    // Runs login with the service's user and password. Without a password,
    // the session asks the user first (a cancel raises ZUserAbortException).
    // A password the user typed is kept, in the session and the service,
    // only once login has returned.
    using ZLogin = std::function<void(const QString &user, const QString &password)>;
    void loginWithPassword(const ZLogin &login, UnansweredLogin unanswered);
    // Ends the session (logout) and drops the engine; re-raises after dropping it.
    virtual void protocolClose();
    virtual void postClose();
    virtual void postAbort();
    void notifyConnectionObserversOfName(const QString &name);

private:
    [[noreturn]] void raiseMessagingException(const ZException &cause, const QString &reason);
    QString protocolErrorReason(const ZException &e) const;
    void closeIgnoringFailures();

    std::weak_ptr<ZSession> _session;
    mutable std::mutex _protocolMutex; // guards _protocol and _aborted against abort() from another thread
    std::shared_ptr<ZProtocol> _protocol;
    bool _connected = false;
    bool _aborted = false;
    QString _userName;
    QString _password;
    QString _hostName;
    quint16 _port = 0;
    qint64 _SSLType = 0;
    bool _verifiesCertificate = true;
    bool _checksHostName = true;
    bool _savesPassword = false;
    bool _allowsClearTextLogin = false;
    bool _trace = false;
};
