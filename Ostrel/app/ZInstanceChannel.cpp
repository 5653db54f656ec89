#include "Ostrel/app/ZInstanceChannel.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/core/ZLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray reopenRequestTag("OSTR\0", 5);
const QByteArray checkMailEntry("--check-mail");
const QByteArray mailToPrefix("mailto:");
constexpr int socketNameHashLength = 16;
constexpr int probeTimeoutMs = 500;

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}
} // namespace

QString ZInstanceChannel::socketPathForDataFolder(const QString &dataFolder)
{
    const QString user = QString::fromLocal8Bit(qgetenv("USER")).isEmpty()
                             ? QString::number(::geteuid())
                             : QString::fromLocal8Bit(qgetenv("USER"));
    const QString folder = QDir(ostrel::temporaryFolderParent())
                               .filePath(zFormat("%@_%@_instance", user, ZApplicationExecutableName()));
    const QByteArray fsPath = QFile::encodeName(folder);
    if (::mkdir(fsPath.constData(), 0700) == 0)
        ::chmod(fsPath.constData(), 0700);
    // Someone else's folder, or one open to others, would let them stand in
    // for the running program.
    if (!ostrel::isPrivateDirectory(folder)) {
        ZLog("The folder '%@' is not private; a second start cannot find this one", folder);
        return QString();
    }
    const QByteArray hash = QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QString::fromLatin1(hash.left(socketNameHashLength)));
}

ZInstanceChannel::ZInstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

ZInstanceChannel::~ZInstanceChannel() = default;

QByteArray ZInstanceChannel::requestForFiles(const QStringList &files)
{
    return requestBytes({files, {}, false});
}

std::optional<QStringList> ZInstanceChannel::filesOfRequest(const QByteArray &request)
{
    const std::optional<ZInstanceRequest> parsed = parseRequest(request);
    if (!parsed || !parsed->mailToURLs.isEmpty() || parsed->checksMail)
        return std::nullopt;
    return parsed->files;
}

QByteArray ZInstanceChannel::requestBytes(const ZInstanceRequest &request)
{
    QByteArray bytes = reopenRequestTag;
    for (const QString &file : request.files) {
        bytes += QFileInfo(file).absoluteFilePath().toUtf8();
        bytes += '\0';
    }
    for (const QString &url : request.mailToURLs) {
        bytes += url.toUtf8();
        bytes += '\0';
    }
    if (request.checksMail) {
        bytes += checkMailEntry;
        bytes += '\0';
    }
    return bytes;
}

std::optional<ZInstanceRequest> ZInstanceChannel::parseRequest(const QByteArray &request)
{
    if (!request.startsWith(reopenRequestTag) || request.size() > maxRequestSize)
        return std::nullopt;
    ZInstanceRequest parsed;
    qsizetype start = reopenRequestTag.size();
    while (start < request.size()) {
        const qsizetype end = request.indexOf('\0', start);
        if (end < 0 || end == start)
            return std::nullopt;
        const QByteArrayView entry(request.constData() + start, end - start);
        if (entry.startsWith('/'))
            parsed.files.append(QString::fromUtf8(entry));
        else if (entry.size() >= mailToPrefix.size() &&
                 qstrnicmp(entry.data(), mailToPrefix.constData(), size_t(mailToPrefix.size())) == 0)
            parsed.mailToURLs.append(QString::fromUtf8(entry));
        else if (entry == checkMailEntry)
            parsed.checksMail = true;
        else
            return std::nullopt;
        start = end + 1;
    }
    return parsed;
}

bool ZInstanceChannel::sendToRunningInstance(const QStringList &files, int timeoutMs) const
{
    return sendToRunningInstance(ZInstanceRequest{files, {}, false}, timeoutMs);
}

bool ZInstanceChannel::sendToRunningInstance(const ZInstanceRequest &toSend, int timeoutMs) const
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray request = requestBytes(toSend);
    if (request.size() > maxRequestSize) {
        ZLog("Too much to hand to the running program");
        return false;
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool ZInstanceChannel::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // No socket options: with them Qt binds elsewhere and renames the socket
    // into place, taking over a running program's. The folder is private.
    // A socket nobody listens on was left by a program that ended without
    // removing it; one that is merely slow to answer is left alone.
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        const bool answers = probe.waitForConnected(probeTimeoutMs);
        const QLocalSocket::LocalSocketError error = probe.error();
        probe.abort();
        if (!answers && (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError))
            QLocalServer::removeServer(m_socketPath);
    }
    if (!m_server->listen(m_socketPath)) {
        ZLog("Could not listen on '%@': %@", m_socketPath, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ZInstanceChannel::acceptConnections);
    return true;
}

void ZInstanceChannel::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            ZLog("Refused a connection from another user");
            socket->abort();
            continue;
        }
        // Owned by the socket's lambdas: gone with the socket.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { readRequest(socket, buffer.get()); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            readRequest(socket, buffer.get());
            if (buffer->isNull())
                return;
            const std::optional<ZInstanceRequest> request = parseRequest(*buffer);
            *buffer = QByteArray();
            if (!request) {
                ZLog("A second start sent a request that cannot be read; dropped");
                return;
            }
            if (!request->files.isEmpty() || (request->mailToURLs.isEmpty() && !request->checksMail))
                Q_EMIT reopenRequested(request->files);
            if (!request->mailToURLs.isEmpty())
                Q_EMIT mailToRequested(request->mailToURLs);
            if (request->checksMail)
                Q_EMIT checkMailRequested();
        });
    }
}

void ZInstanceChannel::readRequest(QLocalSocket *socket, QByteArray *buffer)
{
    const QByteArray data = socket->readAll();
    if (buffer->size() + data.size() > maxRequestSize) {
        ZLog("A second start sent more than %lld bytes; dropped", static_cast<long long>(maxRequestSize));
        *buffer = QByteArray();
        socket->abort();
        return;
    }
    if (!data.isEmpty())
        buffer->append(data);
}
