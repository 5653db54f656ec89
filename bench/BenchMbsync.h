#pragma once
// mbsync (isync, scripts/install-deps --bench) beside our IMAP side: its
// configuration for alice's INBOX on the private Dovecot and a Maildir of
// its own, a run of one of its channels, and the messages the Maildir holds.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace bench {

// The mbsync program; empty when it is not installed.
inline QString mbsyncPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("mbsync"));
}

// Writes <root>/mbsyncrc: the far side is alice's INBOX on the server at
// port, the near side <root>/mail/INBOX (made when missing), the sync state
// kept in the Maildir; one channel per entry of channels, "<name>" and
// its Sync line ("pull" -> "Pull"; further lines of the channel may follow
// after a "\n", as "Pull\nExpunge Near"). Returns the file's path.
inline QString writeMbsyncConfig(const QString &root, quint16 port,
                                 const QList<std::pair<QString, QString>> &channels)
{
    const QString maildir = root + QStringLiteral("/mail");
    QDir().mkpath(maildir);
    QString text = QStringLiteral("IMAPAccount a\nHost 127.0.0.1\nPort %1\nUser alice\nPass secret1\n"
                                  "SSLType None\nAuthMechs LOGIN\n\nIMAPStore r\nAccount a\n\n"
                                  "MaildirStore l\nPath %2/\nInbox %2/INBOX\n")
                       .arg(port)
                       .arg(maildir);
    for (const auto &[name, sync] : channels)
        text += QStringLiteral("\nChannel %1\nFar :r:INBOX\nNear :l:INBOX\nCreate Near\nSync %2\nSyncState *\n")
                    .arg(name, sync);
    const QString config = root + QStringLiteral("/mbsyncrc");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        std::abort();
    return config;
}

// The near side's INBOX folder under root.
inline QString mbsyncInbox(const QString &root)
{
    return root + QStringLiteral("/mail/INBOX");
}

// Runs the channel quietly; empty when it succeeded, else what it said.
inline QByteArray runMbsync(const QString &mbsync, const QString &config, const QString &channel)
{
    QProcess process;
    process.start(mbsync, {QStringLiteral("-q"), QStringLiteral("-c"), config, channel});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray said = process.readAllStandardError();
        return said.isEmpty() ? QByteArrayLiteral("mbsync failed") : "mbsync failed: " + said;
    }
    return {};
}

// The messages of a Maildir folder (its cur and new).
inline qsizetype maildirMessageCount(const QString &folder)
{
    const auto files = QDir::Files | QDir::NoDotAndDotDot;
    return QDir(folder + QStringLiteral("/cur")).entryList(files).size()
           + QDir(folder + QStringLiteral("/new")).entryList(files).size();
}

} // namespace bench
