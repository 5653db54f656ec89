#pragma once
// ZIMAPStore: the store of one IMAP account connection. It connects
// (greeting, CAPABILITY when the greeting has none, STARTTLS when asked),
// authenticates with the strongest mechanism the server offers (asking the
// account for a missing password and handing back one that worked), keeps
// what it learnt about the server for the connection (namespaces, whether
// NAMESPACE works, the capabilities the user switched off), hands out its
// folders, remembers the folder selected on the connection, keeps the
// connection alive with NOOP, and turns the server's alerts, notices and
// BYE into store notifications and an abort.
//
// Used by one thread at a time, with its folders and messages (the
// account's background command); abort() of the service may come from
// another. The session (the account) is not owned.

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/store/ZStore.h"

class ZIMAPFolder;
class ZIMAPNamespace;
class ZIMAPNamespaces;
class ZIMAPProtocol;

class ZIMAPStore : public ZStore, public ZProtocolResponseHandler {
    Z_OBJECT(ZIMAPStore)
public:
    // Delimiter value of a folder whose delimiter is still to be learnt.
    static constexpr quint8 unknownSeparator = 255;

    ZIMAPStore();
    ~ZIMAPStore() override;

    // A store for an account URL ("imap" or "imaps").
    static std::shared_ptr<ZIMAPStore> storeWithSession(const std::shared_ptr<ZSession> &session,
                                                        const ZURL &url);

    QString classDefaultScheme() const override { return QStringLiteral("imap"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("imaps"); }
    quint16 classDefaultPort() const override { return 143; }
    quint16 classDefaultSSLPort() const override { return 993; }

    // Idle seconds after which a NOOP goes out before isConnected answers.
    double keepAliveTimeout() const { return _keepAliveTimeout; }
    void setKeepAliveTimeout(double seconds) { _keepAliveTimeout = seconds; }
    // How long a folder's STATUS reply is reused; 0 or less: not at all.
    double statusCacheTimeout() const { return _statusCacheTimeout; }
    void setStatusCacheTimeout(double seconds) { _statusCacheTimeout = seconds; }
    bool shouldUseEnvelope() const { return _shouldUseEnvelope; }
    void setShouldUseEnvelope(bool flag) { _shouldUseEnvelope = flag; }
    bool shouldUseBodyStructure() const { return _shouldUseBodyStructure; }
    void setShouldUseBodyStructure(bool flag) { _shouldUseBodyStructure = flag; }

    const QStringList &disabledCapabilities() const { return _disabledCapabilities; }
    // Also for the open connection. A list naming NAMESPACE (any case)
    // stops NAMESPACE for the life of the store.
    void setDisabledCapabilities(const QStringList &names);

    // The engine of the open connection; null when not connected.
    std::shared_ptr<ZIMAPProtocol> imapProtocol() const;

    // Asked once per connection; null when the server cannot answer (and
    // does not claim to). Raises NSInternalInconsistencyException "Not
    // connected" without a connection.
    std::shared_ptr<ZIMAPNamespaces> namespaces();

    // Raise "Not connected" without a connection.
    std::shared_ptr<ZFolder> defaultFolder() override;
    std::shared_ptr<ZFolder> folderForName(const QString &fullName) override;
    // Null for a null name; the root for the empty one.
    std::shared_ptr<ZIMAPFolder> folderForName(const QString &fullName, quint8 separator);
    QList<std::shared_ptr<ZFolder>> personalNamespaceFolders() override;
    QList<std::shared_ptr<ZFolder>> userNamespaceFolders(const QString &userName) override;
    QList<std::shared_ptr<ZFolder>> sharedNamespaceFolders() override;

    // Connected, after a NOOP when the connection was idle longer than the
    // keep-alive time-out (a BYE or broken connection met then answers false).
    bool isConnected();

    // For the folders and messages of the store.
    // Raises NSInternalInconsistencyException "Not connected".
    void checkConnection() const;
    void keepAlive();
    // The root folder without the connection check.
    std::shared_ptr<ZIMAPFolder> rootFolder();
    std::shared_ptr<ZIMAPFolder> selectedFolder() const { return _selectedFolder; }
    void setSelectedFolder(const std::shared_ptr<ZIMAPFolder> &folder) { _selectedFolder = folder; }
    // Folders of namespaces; a user name is appended to each prefix.
    QList<std::shared_ptr<ZFolder>> foldersWithNamespaces(const std::optional<QList<std::shared_ptr<ZIMAPNamespace>>> &list,
                                      const QString &userName);

    void protocolHandleResponse(ZProtocol &protocol, const std::shared_ptr<ZResponse> &response) override;

protected:
    void protocolConnect() override;
    void startTLS() override;
    void protocolAuthenticate() override;
    void protocolClose() override;
    void postClose() override;
    void postAbort() override;

private:
    void releaseConnectionState();
    // The mechanisms in turn, strongest first, each only while the server
    // refused the one before as a mechanism; raises the authentication
    // exceptions when none logged in. A NO for the credentials ends it at
    // once (ZAuthenticateFailedException); a NO for the server's own state
    // ([UNAVAILABLE] and the like) passes on unchanged.
    void authenticateWith(ZIMAPProtocol &protocol, const QString &user, const QString &password);
    [[noreturn]] void raiseAuthenticateFailed(const QString &user, const ZException &refusal) const;

    double _keepAliveTimeout = 1.0;
    double _statusCacheTimeout = 1.0;
    std::shared_ptr<ZIMAPNamespaces> _namespaces;
    std::shared_ptr<ZIMAPFolder> _defaultFolder;
    std::shared_ptr<ZIMAPFolder> _selectedFolder;
    bool _shouldUseEnvelope = false;
    bool _shouldUseBodyStructure = false;
    bool _supportsNamespace = true;
    QStringList _disabledCapabilities;
    // An engine dropped by a BYE while it was still handing out that
    // response; kept until the next connection.
    std::shared_ptr<ZIMAPProtocol> _droppedProtocol;
};
