/*
 * Runs a spamd with its own configuration and Bayes folder on a loopback port. prepare() builds
 * the folders, writes local.cf and picks the port once; command() turns them into the argument
 * list; start() calls prepare(), launches that command and pings it with spamc until it answers.
 * Failures return false and leave their reason in m_failure. After stop(), another start() uses
 * the same folders and port, so learned Bayes data stays.
 */
#include "TestSupport/ZSpamdServer.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace {

constexpr uid_t nobodyId = 65534;
const char *const systemSiteConfig = "/etc/spamassassin";

QString spamdProgram()
{
    // The folders are named because sbin is often missing from a user's PATH; given a list,
    // findExecutable searches only there.
    return QStandardPaths::findExecutable(QStringLiteral("spamd"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")});
}

} // namespace

ZSpamdServer::ZSpamdServer() : m_dir(std::make_unique<ZTempDir>()), m_process(std::make_unique<ZTestProcess>()) {}

ZSpamdServer::~ZSpamdServer() = default;

QString ZSpamdServer::spamcPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("spamc"));
}

bool ZSpamdServer::prepare()
{
    if (m_prepared) return true;
    if (spamdProgram().isEmpty() || spamcPath().isEmpty()) {
        m_failure = QStringLiteral("spamd or spamc is not installed (scripts/install-deps)");
        return false;
    }
    const QString site = m_dir->filePath(QStringLiteral("site"));
    const QString bayes = m_dir->filePath(QStringLiteral("bayes"));
    if (!QDir().mkpath(site) || !QDir().mkpath(bayes)) {
        m_failure = QStringLiteral("cannot make the configuration folders");
        return false;
    }
    // The plug-in loaders must be there: without them spamd cannot scan.
    const QDir system(QString::fromLatin1(systemSiteConfig));
    for (const QString &name : system.entryList({QStringLiteral("*.pre")}, QDir::Files))
        QFile::copy(system.filePath(name), site + QLatin1Char('/') + name);
    QFile local(site + QStringLiteral("/local.cf"));
    if (!local.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write local.cf");
        return false;
    }
    // bayes_path is a file name prefix, not a folder: SpamAssassin appends _toks and _seen, giving
    // bayes/bayes_toks. With automatic learning off, a plain scan does not train the database.
    local.write(QStringLiteral("use_bayes 1\nbayes_auto_learn 0\nbayes_path %1/bayes\n"
                               "lock_method flock\n")
                    .arg(bayes)
                    .toUtf8());
    local.close();
    if (::geteuid() == 0) {
        // spamd's children run as nobody: they must reach the Bayes folder.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ExeGroup | QFile::ExeOther);
        // The execute bits set above let nobody pass through the parent folder without listing it;
        // creating the database files also needs write access to this one, which ownership gives.
        if (::chown(QFile::encodeName(bayes).constData(), nobodyId, nobodyId) != 0) {
            m_failure = QStringLiteral("cannot give the Bayes folder to nobody");
            return false;
        }
    }
    m_port = zRefusingLoopbackPort();
    // Set last, so a prepare() that failed half way runs again on the next call.
    m_prepared = true;
    return true;
}

QStringList ZSpamdServer::command() const
{
    // The port and the site folder come from prepare(), so the list is usable only after it.
    // --local turns off network tests, and --allow-tell lets clients teach messages to the Bayes
    // database.
    return {spamdProgram(),
            QStringLiteral("--listen=127.0.0.1:%1").arg(m_port),
            QStringLiteral("--siteconfigpath=") + m_dir->filePath(QStringLiteral("site")),
            QStringLiteral("--nouser-config"),
            QStringLiteral("--local"),
            QStringLiteral("--allow-tell"),
            QStringLiteral("--max-children=1"),
            QStringLiteral("--syslog=stderr")};
}

bool ZSpamdServer::start()
{
    if (!prepare()) return false;
    std::vector<QByteArray> arguments;
    for (const QString &item : command()) arguments.push_back(QFile::encodeName(item));
    const QString spamc = spamcPath();
    const QString port = QString::number(m_port);
    const bool started = m_process->start(
        arguments, m_dir->filePath(QStringLiteral("spamd.log")),
        [&] {
            // The only child loads its rules on the first connection, slowly on a busy machine;
            // a ping killed early keeps it busy with a dead connection.
            QProcess ping;
            // -K only pings. -x matters: without it spamc hides a failed connection behind exit
            // code 0, and the check below would take a dead server for a ready one.
            ping.start(spamc, {QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-p"), port, QStringLiteral("--connect-retries=1"),
                               QStringLiteral("-K")});
            ping.closeWriteChannel();
            return ping.waitForFinished(15000) && ping.exitStatus() == QProcess::NormalExit &&
                   ping.exitCode() == 0;
        },
        startTimeoutMs);
    if (!started) m_failure = QStringLiteral("spamd did not start: ") + m_process->output().right(2000);
    return started;
}

void ZSpamdServer::stop()
{
    m_process->stop();
}

bool ZSpamdServer::isRunning() const
{
    return m_process->isRunning();
}
