#pragma once
// ZInstanceChannel: one running program per data folder. A second start
// reaches the running program over a local socket and hands it its opened
// files; the running one then reopens (as for a tray click) and opens the
// files, and the second start ends.
//
// The socket lives in "<user>_<executable name>_instance", a folder made at
// 0700 in the runtime folder ($XDG_RUNTIME_DIR, else the system temporary
// folder) and used only when it is this user's own private directory; its
// name is derived from the data folder, so programs with other data folders
// (another HOME or XDG_DATA_HOME) run side by side. The running program
// also checks each peer's credentials (SO_PEERCRED) and drops any peer that
// is not this user. A request is "OSTR" and a NUL, then entries in UTF-8,
// each ended by a NUL (none holds one): an absolute path (a file to open),
// a "mailto:" URL (a new message to write) or "--check-mail"; at most
// maxRequestSize bytes, ended by the sender closing. Main thread only.

#include <QObject>
#include <QStringList>
#include <optional>

// What a second start asks of the running program.
struct ZInstanceRequest {
    QStringList files; // absolute paths
    QStringList mailToURLs;
    bool checksMail = false;

    bool operator==(const ZInstanceRequest &) const = default;
};

class QLocalServer;
class QLocalSocket;

class ZInstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxRequestSize = 1 << 20;

    // The socket path for the data folder; null when the private folder
    // cannot be had (logged).
    static QString socketPathForDataFolder(const QString &dataFolder);
    // The request of the files, and back; nullopt for anything that is not
    // a request (no tag, an empty path, a last path not ended).
    static QByteArray requestForFiles(const QStringList &files);
    static std::optional<QStringList> filesOfRequest(const QByteArray &request);
    // The same for a whole request (files made absolute); nullopt for
    // anything that is not one (also an entry of none of the three kinds).
    static QByteArray requestBytes(const ZInstanceRequest &request);
    static std::optional<ZInstanceRequest> parseRequest(const QByteArray &request);

    explicit ZInstanceChannel(QString socketPath, QObject *parent = nullptr);
    ~ZInstanceChannel() override;

    // Hands the files (made absolute) to a running program; false when
    // none answers within the timeout.
    bool sendToRunningInstance(const QStringList &files, int timeoutMs = 2000) const;
    bool sendToRunningInstance(const ZInstanceRequest &request, int timeoutMs = 2000) const;
    // Becomes the running program; false when the socket cannot be made
    // (logged; the program runs on without it).
    bool listen();

Q_SIGNALS:
    // A second start asked to be shown, with its opened files.
    // Sent for files, and for a request of nothing else (a plain start).
    void reopenRequested(const QStringList &files);
    // A second start was given mailto URLs, or "--check-mail".
    void mailToRequested(const QStringList &urls);
    void checkMailRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket, QByteArray *buffer);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
