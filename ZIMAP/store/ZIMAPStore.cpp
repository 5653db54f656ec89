/*
 * Runs the connection side of an IMAP store and hands out its folders. Connecting builds a
 * protocol engine with the store registered as its response handler; STARTTLS, namespace queries
 * and NOOPs then go through that engine. Namespace and folder lookups first require a connection
 * and reuse what was learnt on it. A close and a server BYE reach the same clean-up of that state
 * by different routes, and the order in which the engine is detached keeps the two from
 * overlapping.
 */
#include "ZIMAP/store/ZIMAPStore.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPNamespaces.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponse.h"

Z_DEFINE_CLASS(ZIMAPStore, ZStore, 0) {}

ZIMAPStore::ZIMAPStore() = default;

ZIMAPStore::~ZIMAPStore()
{
    if (std::shared_ptr<ZIMAPProtocol> p = imapProtocol())
        p->removeHandler(this);
}

std::shared_ptr<ZIMAPStore> ZIMAPStore::storeWithSession(const std::shared_ptr<ZSession> &session,
                                                         const ZURL &url)
{
    return ZService::serviceWithSession<ZIMAPStore>(session, url);
}

std::shared_ptr<ZIMAPProtocol> ZIMAPStore::imapProtocol() const
{
    // The unchecked cast relies on protocolConnect() installing a ZIMAPProtocol.
    return std::static_pointer_cast<ZIMAPProtocol>(protocol());
}

void ZIMAPStore::setDisabledCapabilities(const QStringList &names)
{
    _disabledCapabilities = names;
    if (names.contains(QStringLiteral("NAMESPACE"), Qt::CaseInsensitive))
        _supportsNamespace = false;
    if (std::shared_ptr<ZIMAPProtocol> p = imapProtocol())
        p->setDisabledCapabilities(names);
}

void ZIMAPStore::checkConnection() const
{
    if (!ZService::isConnected())
        ZException::raise(NSInternalInconsistencyException, "Not connected");
}

void ZIMAPStore::protocolConnect()
{
    _droppedProtocol.reset();
    auto p = std::make_shared<ZIMAPProtocol>();
    // Both this and the handler are set before connecting, so they already apply when the greeting
    // arrives.
    p->setDisabledCapabilities(_disabledCapabilities);
    p->addHandler(sharedSelf());
    connectProtocol(p);
    if (p->capabilities().isEmpty())
        p->capability();
}

void ZIMAPStore::startTLS()
{
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    if (!p->hasCapability(QStringLiteral("STARTTLS")))
        throw ZException(ZTLSNotSupportedException,
                         zFormat(ZLocalizedString("Service", "STARTTLS is not supported by the server \"%@\"."),
                                 hostName()));
    p->startTLS(verifiesCertificate(), checksHostName() ? hostName() : QString());
    // Capabilities announced before TLS no longer count: a server may, for example, drop
    // LOGINDISABLED once encrypted, and authentication picks its mechanism from this list.
    p->capability();
}

void ZIMAPStore::protocolClose()
{
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    if (!p)
        return;
    // Detached before LOGOUT because the server answers that with a BYE; protocolHandleResponse()
    // then finds no current engine and does not start an abort in the middle of the close.
    setProtocol(nullptr);
    // A failed LOGOUT is held back until the handler is removed, then rethrown.
    std::optional<ZException> failure;
    try {
        p->logout();
    } catch (const ZException &e) {
        failure = e;
    }
    p->removeHandler(this);
    if (failure)
        throw *failure;
}

void ZIMAPStore::releaseConnectionState()
{
    // _supportsNamespace is not reset here, so a refusal of NAMESPACE outlasts the connection.
    _namespaces.reset();
    _defaultFolder.reset();
    _selectedFolder.reset();
}

void ZIMAPStore::postClose()
{
    releaseConnectionState();
    ZStore::postClose();
}

void ZIMAPStore::postAbort()
{
    releaseConnectionState();
    ZStore::postAbort();
}

std::shared_ptr<ZIMAPNamespaces> ZIMAPStore::namespaces()
{
    checkConnection();
    // Tested before the flag, so a reply already held is still returned after NAMESPACE is
    // switched off.
    if (_namespaces)
        return _namespaces;
    if (!_supportsNamespace)
        return nullptr;
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    try {
        _namespaces = p->namespaces();
    } catch (const ZException &e) {
        const bool refused =
            zb::isName(e, ZProtocolCommandFailedException) || zb::isName(e, ZProtocolBadCommandException);
        // A NO or BAD means "unsupported" only if the server does not advertise NAMESPACE;
        // otherwise it is a real error and passes on.
        if (!refused || p->supportsNamespace())
            throw;
        _supportsNamespace = false;
        return nullptr;
    }
    return _namespaces;
}

std::shared_ptr<ZIMAPFolder> ZIMAPStore::rootFolder()
{
    if (!_defaultFolder)
        _defaultFolder = std::make_shared<ZIMAPDefaultFolder>(
            std::static_pointer_cast<ZIMAPStore>(sharedSelf()));
    return _defaultFolder;
}

std::shared_ptr<ZFolder> ZIMAPStore::defaultFolder()
{
    checkConnection();
    return rootFolder();
}

std::shared_ptr<ZFolder> ZIMAPStore::folderForName(const QString &fullName)
{
    return folderForName(fullName, unknownSeparator);
}

std::shared_ptr<ZIMAPFolder> ZIMAPStore::folderForName(const QString &fullName, quint8 separator)
{
    checkConnection();
    // Must precede the isEmpty() test, which is also true for a null QString.
    if (fullName.isNull())
        return nullptr;
    if (fullName.isEmpty())
        return rootFolder();
    return std::make_shared<ZIMAPFolder>(std::static_pointer_cast<ZIMAPStore>(sharedSelf()), fullName,
                                         separator);
}

ZFolderList ZIMAPStore::foldersWithNamespaces(const std::optional<QList<ZIMAPNamespace::Ref>> &list,
                                              const QString &userName)
{
    ZFolderList folders;
    if (!list)
        return folders;
    auto self = std::static_pointer_cast<ZIMAPStore>(sharedSelf());
    for (const ZIMAPNamespace::Ref &ns : *list) {
        if (ns->prefix().isNull())
            continue;
        QString name = ns->prefix();
        // With delimiter '.', the prefix "INBOX." and a null user give "INBOX", while "user." and
        // "ann" give "user.ann". A non-null user name, even an empty one, leaves the trailing
        // delimiter in place.
        if (!userName.isNull())
            name += userName;
        else if (ns->delimiter() != 0 && name.endsWith(QLatin1Char(ns->delimiter())))
            name.chop(1);
        // An empty prefix stands for the top of the hierarchy, hence the shared root folder.
        if (name.isEmpty())
            folders << rootFolder();
        else
            folders << std::make_shared<ZIMAPFolder>(self, name, quint8(ns->delimiter()), ZIMAPFolder::Namespace);
    }
    return folders;
}

ZFolderList ZIMAPStore::personalNamespaceFolders()
{
    std::shared_ptr<ZIMAPNamespaces> replied = namespaces();
    if (!replied)
        return ZStore::personalNamespaceFolders();
    return foldersWithNamespaces(replied->personalNamespaces(), QString());
}

ZFolderList ZIMAPStore::userNamespaceFolders(const QString &userName)
{
    std::shared_ptr<ZIMAPNamespaces> replied = namespaces();
    if (!replied)
        return ZStore::userNamespaceFolders(userName);
    return foldersWithNamespaces(replied->otherUsersNamespaces(), userName.isNull() ? QStringLiteral("") : userName);
}

ZFolderList ZIMAPStore::sharedNamespaceFolders()
{
    std::shared_ptr<ZIMAPNamespaces> replied = namespaces();
    if (!replied)
        return ZStore::sharedNamespaceFolders();
    return foldersWithNamespaces(replied->sharedNamespaces(), QString());
}

void ZIMAPStore::keepAlive()
{
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    // With a time-out of 1.0 and a timestamp of 100.0, a call at 100.5 sends nothing and one at
    // 101.5 sends a NOOP.
    if (p && ZDate::now().timeIntervalSinceReferenceDate() > p->timestamp() + _keepAliveTimeout)
        p->noop();
}

bool ZIMAPStore::isConnected()
{
    if (!ZService::isConnected())
        return false;
    try {
        keepAlive();
    } catch (const ZException &e) {
        // A protocol failure is not reported to the caller; the second check below gives the
        // answer, as the NOOP may have met a BYE that aborted the connection.
        if (!zm::isProtocolException(e))
            throw;
    }
    return ZService::isConnected();
}

void ZIMAPStore::protocolHandleResponse(ZProtocol &protocol, const std::shared_ptr<ZResponse> &response)
{
    QString code;
    QString message;
    // Text without a response code notifies nobody. ALERT is passed on whether tagged or not,
    // other codes only from untagged responses.
    if (response->getResponseCode(&code, &message) && !code.isNull() && !message.isEmpty()) {
        if (code.compare(QLatin1String("ALERT"), Qt::CaseInsensitive) == 0)
            notifyStoreObserversOfName(ZStoreAlertNotification, message);
        else if (response->isUntagged())
            notifyStoreObserversOfName(ZStoreNoticeNotification, message);
    }
    if (!response->isBye())
        return;
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    if (!p || p.get() != &protocol)
        return;
    // The engine is still handing this response to its other handlers.
    _droppedProtocol = p;
    p->removeHandler(this);
    // The server has ended the session, so this skips protocolClose() and its LOGOUT.
    postAbort();
}
