/*
 * Describes two external junk filters, bogofilter and SpamAssassin, in one common form. For a
 * single event arguments() builds the command line and reply() translates the exit status of that
 * run; bogofilter can also judge many files in one run, whose output readBulkAnswer() takes line
 * by line. SpamAssassin needs a daemon besides, which startDaemon() launches and pings until it
 * answers. A daemon command that failed is remembered in m_failedCommand and refused until the
 * settings hold a different one.
 */
#include "Ostrel/rules/junk/ZClassifierProfile.h"

#include "Ostrel/core/ZExecutableLookup.h"
#include "Ostrel/core/ZProcessRunner.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZSpamEvent.h"
#include "Ostrel/rules/junk/ZSpamdDaemon.h"
#include "Platform/bundle/ZBundle.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

// bogofilter's exit statuses.
constexpr int bogofilterSpam = 0;
constexpr int bogofilterHam = 1;
constexpr int bogofilterUnsure = 2;
constexpr int bogofilterError = 3;
// spamc's: "-c" answers 1 for spam, 0 for not; with "-x", EX_UNAVAILABLE
// when spamd cannot be reached.
constexpr int spamcNotSpam = 0;
constexpr int spamcSpam = 1;
constexpr int spamcUnavailable = 69;
// How often a starting spamd is pinged, and how long one ping may take.
constexpr int spamdPingIntervalMs = 100;
constexpr int spamdPingLimitMs = 10 * 1000;

} // namespace

ZClassifierProfile::ZClassifierProfile(std::shared_ptr<ZClassifierProperty> settings)
    : m_settings(std::move(settings))
{}

ZClassifierProfile::~ZClassifierProfile() = default;

// The answer for a profile that has no daemon of its own.
ZClassifierProfile::DaemonStart ZClassifierProfile::startDaemon(const QString &, QString &failure)
{
    failure = QStringLiteral("no daemon to start");
    return DaemonStart::NotConfigured;
}

void ZClassifierProfile::stopDaemon() {}

// Without a bulk mode no line is an answer, and the outputs stay untouched.
bool ZClassifierProfile::readBulkAnswer(const QByteArray &, QString &, bool &) const
{
    return false;
}

// --- bogofilter

QString ZBogofilterProfile::name() const
{
    return QStringLiteral("bogofilter");
}

QString ZBogofilterProfile::programName() const
{
    return QStringLiteral("bogofilter");
}

QString ZBogofilterProfile::configuredProgram() const
{
    return settings()->bogofilterPath();
}

QStringList ZBogofilterProfile::arguments(const ZSpamEvent &event) const
{
    QStringList arguments;
    const QString folder = settings()->bogofilterDirectory();
    // With no folder set, "-d" is left out and bogofilter uses its own default directory.
    if (!folder.isEmpty()) arguments << QStringLiteral("-d") << folder;
    switch (event.id) {
    case ZSpamEvent::Id::TrainJunk: arguments << QStringLiteral("-s"); break;
    case ZSpamEvent::Id::TrainGood: arguments << QStringLiteral("-n"); break;
    // No option is needed: bogofilter classifies unless told to register the message with "-s"
    // (spam) or "-n" (not spam).
    case ZSpamEvent::Id::Classify: break;
    }
    return arguments;
}

ZClassifierReply ZBogofilterProfile::reply(const ZSpamEvent &event, const ZProcessResult &result) const
{
    if (result.outcome != ZProcessResult::Outcome::Exited) return ZClassifierReply::Failed;
    // Training must be told apart before the switch, because status 0 means success there but spam
    // when classifying.
    if (event.isTraining())
        return result.exitCode == 0 ? ZClassifierReply::Trained : ZClassifierReply::Failed;
    switch (result.exitCode) {
    case bogofilterSpam: return ZClassifierReply::Junk;
    case bogofilterHam:
    // Unsure counts as not junk, so only a definite spam answer marks a message.
    case bogofilterUnsure: return ZClassifierReply::NotJunk;
    case bogofilterError: return ZClassifierReply::Complaint;
    default: return ZClassifierReply::Failed;
    }
}

QStringList ZBogofilterProfile::bulkArguments() const
{
    QStringList arguments;
    const QString folder = settings()->bogofilterDirectory();
    if (!folder.isEmpty()) arguments << QStringLiteral("-d") << folder;
    // With "-b" the names of the message files are read from standard input, and "-T" asks for the
    // terse answers that readBulkAnswer() takes apart.
    return arguments << QStringLiteral("-b") << QStringLiteral("-T");
}

bool ZBogofilterProfile::readBulkAnswer(const QByteArray &line, QString &file, bool &junk) const
{
    // "NAME LETTER SCORE": read from the right, as the name may hold spaces.
    const qsizetype scoreAt = line.lastIndexOf(' ');
    // For "/tmp/a b S 0.99" the last space is at 10 and the one before it at 8. The distance of 2
    // proves a single letter between them, S at 9, and the left 8 bytes give the name "/tmp/a b".
    // A position of 0 or less would mean an empty name or a missing field.
    if (scoreAt <= 0) return false;
    const qsizetype letterAt = line.lastIndexOf(' ', scoreAt - 1);
    if (letterAt <= 0 || scoreAt - letterAt != 2) return false;
    bool number = false;
    // The score only has to be a number, as proof of a well-formed line; the letter alone decides.
    line.mid(scoreAt + 1).toDouble(&number);
    if (!number) return false;
    switch (line.at(letterAt + 1)) {
    case 'S': junk = true; break;
    case 'H':
    case 'U': junk = false; break;
    default: return false;
    }
    // Both outputs are set only for a line that passed every check, so a false return leaves the
    // caller's values alone.
    file = QFile::decodeName(line.left(letterAt));
    return true;
}

QString ZBogofilterProfile::helpText() const
{
    return ZLocalizedString("JunkSort",
                            "bogofilter learns from the messages you mark as junk or as not junk. "
                            "Its word list and its own settings file are kept outside Ostrel; the "
                            "program and the word-list folder Ostrel uses are in the classifier "
                            "settings.");
}

// --- SpamAssassin

ZSpamAssassinProfile::ZSpamAssassinProfile(std::shared_ptr<ZClassifierProperty> settings)
    : ZClassifierProfile(std::move(settings)), m_daemon(std::make_unique<ZSpamdDaemon>())
{}

ZSpamAssassinProfile::~ZSpamAssassinProfile() = default;

QString ZSpamAssassinProfile::name() const
{
    return QStringLiteral("SpamAssassin");
}

QString ZSpamAssassinProfile::programName() const
{
    return QStringLiteral("spamc");
}

QString ZSpamAssassinProfile::configuredProgram() const
{
    return settings()->spamcPath();
}

QStringList ZSpamAssassinProfile::connectionArguments() const
{
    // One connection try: a daemon that is not listening answers at once
    // instead of after spamc's pauses between tries, so a stopped daemon
    // does not slow every message of a check.
    QStringList arguments{QStringLiteral("-x"), QStringLiteral("--connect-retries=1")};
    const QString host = settings()->spamdHost();
    if (!host.isEmpty()) arguments << QStringLiteral("-d") << host;
    // An empty host or a port of 0 or less leaves the choice to spamc's own default.
    if (const int port = settings()->spamdPort(); port > 0)
        arguments << QStringLiteral("-p") << QString::number(port);
    return arguments;
}

QStringList ZSpamAssassinProfile::arguments(const ZSpamEvent &event) const
{
    // "-L" has spamd learn the message as the given class, while "-c" only checks it and reports
    // through the exit status.
    QStringList arguments = connectionArguments();
    switch (event.id) {
    case ZSpamEvent::Id::TrainJunk: arguments << QStringLiteral("-L") << QStringLiteral("spam"); break;
    case ZSpamEvent::Id::TrainGood: arguments << QStringLiteral("-L") << QStringLiteral("ham"); break;
    case ZSpamEvent::Id::Classify: arguments << QStringLiteral("-c"); break;
    }
    return arguments;
}

ZClassifierReply ZSpamAssassinProfile::reply(const ZSpamEvent &event, const ZProcessResult &result) const
{
    if (result.outcome != ZProcessResult::Outcome::Exited) return ZClassifierReply::Failed;
    // Tested first because it means the same for training and classifying. It relies on the "-x"
    // from connectionArguments(), which makes spamc exit with an error status instead of falling
    // back quietly.
    if (result.exitCode == spamcUnavailable) return ZClassifierReply::Unreachable;
    if (event.isTraining())
        return result.exitCode == 0 ? ZClassifierReply::Trained : ZClassifierReply::Failed;
    // The reverse of bogofilter: here 0 is not spam and 1 is spam.
    switch (result.exitCode) {
    case spamcSpam: return ZClassifierReply::Junk;
    case spamcNotSpam: return ZClassifierReply::NotJunk;
    default: return ZClassifierReply::Failed;
    }
}

QString ZSpamAssassinProfile::helpText() const
{
    return ZLocalizedString("JunkSort",
                            "SpamAssassin classifies messages through its spamd daemon, which keeps "
                            "its rules and what it learns. Configure spamd itself; the spamc "
                            "program, the daemon's host and port and the command that starts it "
                            "are in the classifier settings.");
}

// Blocks the calling thread until the daemon answers, ends or runs out of time. The program
// parameter is the spamc used for pinging; the daemon's own program is the first word of the
// configured command.
ZClassifierProfile::DaemonStart ZSpamAssassinProfile::startDaemon(const QString &program,
                                                                   QString &failure)
{
    const QStringList command = settings()->spamdCommand();
    if (command.isEmpty()) {
        failure = QStringLiteral("no spamd command is set");
        return DaemonStart::NotConfigured;
    }
    // The whole list is compared, so a changed argument is enough to allow another try.
    if (command == m_failedCommand) {
        failure = QStringLiteral("%1 failed to start before and is not tried again until the command changes")
                      .arg(command.first());
        return DaemonStart::NotLaunched;
    }
    // A null reason means no objection. A refusal here is not stored in m_failedCommand, so the
    // program is looked at again on the next call.
    const QString why = ostrel::unsafeExecutableReason(command.first());
    if (!why.isNull()) {
        failure = QStringLiteral("the spamd program %1 %2").arg(command.first(), why);
        return DaemonStart::NotFound;
    }
    QString error;
    if (!m_daemon->start(command.first(), command.mid(1), error)) {
        m_failedCommand = command;
        failure = QStringLiteral("%1 could not be started: %2").arg(command.first(), error);
        return DaemonStart::NotLaunched;
    }
    // Ready when spamc's ping is answered; a daemon that ends first failed.
    ZProcessRequest ping;
    // The ping uses the same host and port options as real messages, so a daemon listening
    // elsewhere does not pass as ready.
    ping.program = program;
    ping.arguments = connectionArguments() << QStringLiteral("-K");
    ping.timeLimitMs = spamdPingLimitMs;
    const QDeadlineTimer deadline(daemonReadyLimitMs);
    // The deadline is tested only between pings, so one begun just before it can add up to its own
    // 10 s limit to the wait.
    while (!deadline.hasExpired()) {
        // Comes before the ping, since another spamd at the same address could otherwise answer
        // for the one that has ended.
        if (!m_daemon->isRunning()) {
            m_failedCommand = command;
            failure = QStringLiteral("%1 ended before it answered").arg(command.first());
            return DaemonStart::NotLaunched;
        }
        if (ZProcessRunner::run(ping).exitedWith(0)) return DaemonStart::Started;
        QThread::msleep(spamdPingIntervalMs);
    }
    // The process is still running but silent, so it is stopped before the failure is reported and
    // not left behind.
    m_daemon->stop();
    m_failedCommand = command;
    failure = QStringLiteral("%1 did not answer within %2 s").arg(command.first()).arg(daemonReadyLimitMs / 1000);
    return DaemonStart::NotLaunched;
}

void ZSpamAssassinProfile::stopDaemon()
{
    // Leaves m_failedCommand as it is, so stopping does not make a failed command eligible again.
    m_daemon->stop();
}

qint64 ZSpamAssassinProfile::daemonProcessId() const
{
    return m_daemon->processId();
}
