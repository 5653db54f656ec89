/*
 * Runs a private Dovecot out of a temporary folder. The constructor first calls prepare, which
 * writes what stays the same between attempts: certificates, users file and empty Maildirs. Then
 * start fills in the configuration template with fresh ports and launches the process, again if
 * need be. The mail uid and gid chosen in prepare are what ownForMail applies later, so prepare
 * has to come first. Messages reach the server as files placed in its Maildirs, and tests see its
 * side through the log file and doveadm.
 */
#include "TestSupport/ZDovecotServer.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <thread>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef OSTREL_TESTSUPPORT_DIR
#error "OSTREL_TESTSUPPORT_DIR must name the TestSupport source folder"
#endif

namespace {
constexpr int startAttempts = 3;
constexpr int startTimeoutMs = 15000;
constexpr int portCount = 4;
// Mail processes run as the mail user; as root that is nobody, since
// Dovecot refuses uid 0 for mail.
constexpr uint nobodyId = 65534;
constexpr qsizetype logTailChars = 2000;

// A completed connect is enough of an answer; the probe sends nothing and closes at once.
bool acceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// WriteOnly truncates an existing file, which start relies on when a further attempt writes the
// configuration again.
bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.setPermissions(permissions);
}

// mkpath also makes missing parents and accepts folders that exist, so calling this again for the
// same path does no harm.
bool makeMaildir(const QString &path)
{
    QDir dir;
    return dir.mkpath(path + QStringLiteral("/cur")) && dir.mkpath(path + QStringLiteral("/new")) &&
           dir.mkpath(path + QStringLiteral("/tmp"));
}
} // namespace

ZDovecotServer::ZDovecotServer(const QList<User> &users, Names names, const QString &sentFolder,
                               const QString &draftsFolder)
    : m_dir(std::make_unique<ZTempDir>()), m_process(std::make_unique<ZTestProcess>()), m_names(names),
      m_sentFolder(sentFolder), m_draftsFolder(draftsFolder)
{
    // The reason is already in m_failure, and no process is started.
    if (!prepare(users))
        return;
    // Each attempt draws new ports, so a port lost to another process costs one attempt, not the
    // server.
    for (int attempt = 0; attempt < startAttempts && !isRunning(); ++attempt)
        start();
    // A reason set by start, such as a missing template, is kept; only without one does the tail
    // of the log stand in.
    if (!isRunning() && m_failure.isEmpty())
        m_failure = QStringLiteral("Dovecot did not start: ") + log().right(logTailChars);
}

ZDovecotServer::~ZDovecotServer()
{
    // The body runs before the members are destroyed, so the server is stopped while its folder
    // still exists.
    m_process->stop();
}

bool ZDovecotServer::isRunning() const
{
    return m_process->isRunning();
}

QString ZDovecotServer::failure() const
{
    return m_failure;
}

QString ZDovecotServer::anchorsPath() const
{
    return m_dir->filePath(QStringLiteral("tls/anchors.pem"));
}

QString ZDovecotServer::log() const
{
    // Read afresh on each call. A log that does not exist yet gives an empty string, so waiting
    // for a line can begin early.
    QFile f(m_dir->filePath(QStringLiteral("log/dovecot.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int ZDovecotServer::failedAuthentications(qsizetype mark, int timeoutMs) const
{
    static const QRegularExpression ended(QStringLiteral("\\(auth failed, (\\d+) attempts"));
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The mark counts characters of the decoded log, as logMark does, so mid cuts at the same
        // place. A line with "(auth failed, 3 attempts" after it gives 3.
        const QRegularExpressionMatch match = ended.match(log().mid(mark));
        if (match.hasMatch())
            return match.captured(1).toInt();
        // Checked after the search, so a timeout of 0 still looks at the log once.
        if (deadline.hasExpired())
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QString ZDovecotServer::maildirPath(const QString &user) const
{
    return m_dir->filePath(QStringLiteral("mail/%1/Maildir").arg(user));
}

QString ZDovecotServer::configurationPath() const
{
    return m_dir->filePath(QStringLiteral("dovecot.conf"));
}

QByteArray ZDovecotServer::doveadm(const QStringList &arguments, QString *failure) const
{
    QProcess process;
    process.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), configurationPath()} + arguments);
    // Without a time limit, waitForFinished also returns false when doveadm could not be started,
    // so that case ends here too.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (failure)
            *failure = QStringLiteral("doveadm %1 failed: %2")
                           .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAllStandardError()));
        return QByteArray();
    }
    const QByteArray output = process.readAllStandardOutput();
    // A null result stands for failure, so a command that succeeds but prints nothing must give an
    // empty array that is not null.
    return output.isNull() ? QByteArray("") : output;
}

bool ZDovecotServer::ownForMail(const QString &path) const
{
    // Without root the mail uid is the user's own, so new files already have the right owner.
    if (::geteuid() != 0)
        return true;
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), m_mailUid, m_mailGid) == 0;
}

bool ZDovecotServer::prepare(const QList<User> &users)
{
    if (!m_dir->isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    // Settled before the folders and the users file, since both are made with these ids.
    const bool root = ::geteuid() == 0;
    m_mailUid = root ? nobodyId : ::getuid();
    m_mailGid = root ? nobodyId : ::getgid();
    // The mail processes must pass through the folder to their mail.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ExeGroup | QFile::ExeOther);
    QDir base(m_dir->path());
    for (const char *sub : {"run", "state", "log", "tls", "mail"})
        if (!base.mkpath(QLatin1String(sub))) {
            m_failure = QStringLiteral("cannot make the folders");
            return false;
        }

    ZTestCertificateSpec rootSpec;
    rootSpec.commonName = QStringLiteral("Ostrel Dovecot Test Root");
    rootSpec.isCA = true;
    const ZTestIdentity rootIdentity = ZTestIdentity::make(rootSpec);
    ZTestCertificateSpec leafSpec;
    leafSpec.commonName = QStringLiteral("127.0.0.1");
    leafSpec.dnsNames = {QStringLiteral("localhost")};
    leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
    const ZTestIdentity leaf = ZTestIdentity::make(leafSpec, &rootIdentity);
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // The leaf comes first and its chain after it, the order a PEM chain file needs. The root goes
    // to a file of its own, for clients to trust.
    if (!writeFile(m_dir->filePath(QStringLiteral("tls/cert.pem")),
                   leaf.certificatePEM() + leaf.chainPEM(), readable) ||
        !leaf.writeKeyPEM(m_dir->filePath(QStringLiteral("tls/key.pem"))) ||
        !rootIdentity.writeCertificatePEM(anchorsPath())) {
        m_failure = QStringLiteral("cannot write the certificates");
        return false;
    }

    QByteArray userLines;
    for (const User &user : users) {
        const QString home = m_dir->filePath(QStringLiteral("mail/") + user.name);
        // The users file is colon-separated: a password that holds a colon
        // goes in Base64 (still plain text to Dovecot, so APOP works).
        const QString password =
            user.password.contains(QLatin1Char(':'))
                ? QStringLiteral("{PLAIN.BASE64}") + QString::fromLatin1(user.password.toUtf8().toBase64())
                : QStringLiteral("{PLAIN}") + user.password;
        // For alice with secret1 and ids 1000 this gives "alice:{PLAIN}secret1:1000:1000::", then
        // the home and "::"; the empty fields are ones the passwd format has and this server does
        // not use. A password "a:b" appears as "{PLAIN.BASE64}YTpi".
        userLines += QStringLiteral("%1:%2:%3:%4::%5::\n")
                         .arg(user.name, password)
                         .arg(m_mailUid)
                         .arg(m_mailGid)
                         .arg(home)
                         .toUtf8();
        // The home is handed over here because clearMail changes the owner of only the Maildir and
        // its three subfolders.
        if (!base.mkpath(home) || !ownForMail(home) || !clearMail(user.name)) {
            m_failure = QStringLiteral("cannot make the mail folder of ") + user.name;
            return false;
        }
    }
    if (!writeFile(m_dir->filePath(QStringLiteral("users")), userLines, readable)) {
        m_failure = QStringLiteral("cannot write the users file");
        return false;
    }
    return true;
}

bool ZDovecotServer::start()
{
    QFile templateFile(QStringLiteral(OSTREL_TESTSUPPORT_DIR "/dovecot/dovecot.conf.in"));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_failure = QStringLiteral("no configuration template: ") + templateFile.fileName();
        return false;
    }
    QString config = QString::fromUtf8(templateFile.readAll());

    // Free ports are found by binding and letting go, so another process may
    // take one first: the caller tries again with new ones.
    QSet<quint16> taken;
    for (quint16 &port : m_ports) {
        // Each probe lets its port go before the next one is drawn, so the same number can come
        // back; drawing repeats until the four differ.
        do {
            port = zRefusingLoopbackPort();
        } while (taken.contains(port));
        taken.insert(port);
    }
    QString runAs;
    QString chroot;
    // Only root can switch users or chroot, so otherwise Dovecot's own users are set to the
    // current account and chroot is emptied. As root both texts stay empty.
    if (::geteuid() != 0) {
        const passwd *pw = ::getpwuid(::getuid());
        const group *gr = ::getgrgid(::getgid());
        // An account can lack a passwd or group entry, as in some containers; there is then no
        // name to put into the configuration.
        if (!pw || !gr) {
            m_failure = QStringLiteral("cannot name the user the tests run as");
            return false;
        }
        runAs = QStringLiteral("default_login_user = %1\ndefault_internal_user = %1\n"
                               "default_internal_group = %2")
                    .arg(QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(gr->gr_name));
        chroot = QStringLiteral("chroot =");
    }
    // With DotBelowInbox a folder Work/Old is seen by clients as INBOX.Work.Old, with Slash as
    // Work/Old. Only the names change, not where addMessage puts the files.
    config.replace(QLatin1String("@DIR@"), m_dir->path())
        .replace(QLatin1String("@RUN_AS@"), runAs)
        .replace(QLatin1String("@CHROOT@"), chroot)
        .replace(QLatin1String("@SEPARATOR@"), m_names == Names::Slash ? QStringLiteral("/") : QStringLiteral("."))
        .replace(QLatin1String("@PREFIX@"), m_names == Names::Slash ? QString() : QStringLiteral("INBOX."))
        .replace(QLatin1String("@SENT@"), m_sentFolder)
        .replace(QLatin1String("@DRAFTS@"), m_draftsFolder)
        .replace(QLatin1String("@IMAP_PORT@"), QString::number(imapPort()))
        .replace(QLatin1String("@IMAPS_PORT@"), QString::number(imapsPort()))
        .replace(QLatin1String("@POP3_PORT@"), QString::number(pop3Port()))
        .replace(QLatin1String("@POP3S_PORT@"), QString::number(pop3sPort()));
    const QString configPath = configurationPath();
    if (!writeFile(configPath, config.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        m_failure = QStringLiteral("cannot write the configuration");
        return false;
    }
    // The -F option keeps Dovecot in the foreground, so the process held by m_process is the
    // master itself and not a parent that exits at once.
    return m_process->start({"dovecot", "-F", "-c", QFile::encodeName(configPath)},
                            m_dir->filePath(QStringLiteral("log/master.out")),
                            [this] {
                                // The server counts as ready when all four ports accept, so a
                                // listener that comes up late does not refuse a test's first
                                // connection.
                                for (quint16 port : m_ports)
                                    if (!acceptsConnections(port))
                                        return false;
                                return true;
                            },
                            startTimeoutMs);
}

bool ZDovecotServer::clearMail(const QString &user)
{
    const QString home = m_dir->filePath(QStringLiteral("mail/") + user);
    const QString maildir = maildirPath(user);
    // A missing Maildir is no error: prepare calls this for users who have none yet.
    if (QDir(maildir).exists() && !QDir(maildir).removeRecursively())
        return false;
    if (!makeMaildir(maildir))
        return false;
    // As root the new folders belong to root, yet the mail processes must create and rename files
    // in them.
    for (const QString &path : {maildir, maildir + QStringLiteral("/cur"),
                                maildir + QStringLiteral("/new"), maildir + QStringLiteral("/tmp")})
        if (!ownForMail(path))
            return false;
    return QDir(home).exists();
}

bool ZDovecotServer::addMessage(const QString &user, const QByteArray &message, const QString &folder)
{
    QString maildir = maildirPath(user);
    if (!folder.isEmpty()) {
        // Maildir++ keeps every level in one name, joined by dots.
        maildir += QStringLiteral("/.") + QString(folder).replace(QLatin1Char('/'), QLatin1Char('.'));
        // The folder is made at its first message: Work/Old becomes ".Work.Old" inside the
        // Maildir. Handing over the subfolders again for later messages changes nothing.
        if (!QDir(maildir).exists() && (!makeMaildir(maildir) || !ownForMail(maildir)))
            return false;
        for (const char *sub : {"/cur", "/new", "/tmp"})
            if (!ownForMail(maildir + QLatin1String(sub)))
                return false;
    }
    // Delivered as Maildir asks: written under tmp/, then renamed into new/.
    // Names that sort in the order of adding give Dovecot that order.
    const QString name = QStringLiteral("%1.M%2P%3.ostrel")
                             .arg(1700000000 + m_messageCounter)
                             .arg(m_messageCounter, 6, 10, QLatin1Char('0'))
                             .arg(::getpid());
    // Counter 0 names the file 1700000000.M000000P<pid>.ostrel and counter 1 names it
    // 1700000001.M000001P<pid>.ostrel. One counter serves all users and folders, so names do not
    // repeat within this object, and it moves on even if the write below fails.
    ++m_messageCounter;
    const QString temporary = maildir + QStringLiteral("/tmp/") + name;
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    // Owner and mode are set while the file is under tmp/, so Dovecot does not find a message in
    // new/ that it cannot open yet.
    return writeFile(temporary, message, permissions) && ownForMail(temporary) &&
           QFile::rename(temporary, maildir + QStringLiteral("/new/") + name);
}
