#pragma once
// A private Dovecot (IMAP and POP3) on 127.0.0.1 for tests: its configuration
// is kept in TestSupport/dovecot/, it runs from a temporary folder on four
// free ports (IMAP, IMAP over TLS, POP3, POP3 over TLS, STARTTLS and STLS
// offered on the plain ones), presents a certificate for 127.0.0.1 and
// localhost issued by a test root (anchorsPath), and is stopped by its
// process id when the object goes. APOP is enabled. Mail is placed directly
// into the users' Maildirs. One thread at a time; start one per test suite
// (stopping takes Dovecot a few seconds).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class ZTempDir;
class ZTestProcess;

class ZDovecotServer {
public:
    struct User {
        QString name;
        QString password;
    };

    // The form of the user's folder names: "/" between levels and no
    // prefix, or "." between levels below the prefix "INBOX." (every
    // folder is then inside the Inbox's name).
    enum class Names { Slash, DotBelowInbox };

    // Starts at once; see isRunning and failure. The folders the server
    // marks \Sent and \Drafts (made at the first login) are named as given.
    explicit ZDovecotServer(const QList<User> &users = {{QStringLiteral("alice"),
                                                          QStringLiteral("secret1")}},
                            Names names = Names::Slash, const QString &sentFolder = QStringLiteral("Sent"),
                            const QString &draftsFolder = QStringLiteral("Drafts"));
    ~ZDovecotServer();
    ZDovecotServer(const ZDovecotServer &) = delete;
    ZDovecotServer &operator=(const ZDovecotServer &) = delete;

    bool isRunning() const;
    // Why it did not start, with the end of Dovecot's log.
    QString failure() const;

    quint16 imapPort() const { return m_ports[0]; }
    quint16 imapsPort() const { return m_ports[1]; }
    quint16 pop3Port() const { return m_ports[2]; }
    quint16 pop3sPort() const { return m_ports[3]; }
    // PEM file of the root that issued the server's certificate.
    QString anchorsPath() const;
    QString log() const;
    // The log's length now: a mark for failedAuthentications.
    qsizetype logMark() const { return log().size(); }
    // The failed authentications of the first login connection that ended
    // after the mark, as Dovecot counts them when it ends ("auth failed, N
    // attempts"); waits up to timeoutMs for that line, -1 when it does not
    // come.
    int failedAuthentications(qsizetype mark, int timeoutMs = 10000) const;

    // Puts a message into the user's INBOX (or the named folder: its levels
    // joined by "/", without the "INBOX." prefix) as a new
    // Maildir file; messages take the order in which they were added. Line
    // ends are stored as given. False when it cannot be written.
    bool addMessage(const QString &user, const QByteArray &message,
                    const QString &folder = QString());
    // Removes all mail of the user (folders, index and UID state); call it
    // while no session of the user is open.
    bool clearMail(const QString &user);
    // The user's Maildir.
    QString maildirPath(const QString &user) const;
    // Runs doveadm with the arguments against this server; its output, or
    // null with *failure (when given) saying why it failed.
    QByteArray doveadm(const QStringList &arguments, QString *failure = nullptr) const;
    // The configuration the server runs with (for doveadm -c).
    QString configurationPath() const;

private:
    bool prepare(const QList<User> &users);
    bool start();
    bool ownForMail(const QString &path) const;

    std::unique_ptr<ZTempDir> m_dir;
    std::unique_ptr<ZTestProcess> m_process;
    quint16 m_ports[4] = {0, 0, 0, 0};
    uint m_mailUid = 0;
    uint m_mailGid = 0;
    int m_messageCounter = 0;
    const Names m_names;
    const QString m_sentFolder;
    const QString m_draftsFolder;
    QString m_failure;
};
