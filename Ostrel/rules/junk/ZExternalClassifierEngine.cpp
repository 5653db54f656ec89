/*
 * Runs an outside classifier for training and judging, and turns each run into a verdict or an
 * exception. Single messages go through send, which finds the program, waits for the exchange
 * turn, runs the profile's command and lets the profile read the result, starting the daemon at
 * most once. Lists of new messages go through judgeInBulk, which falls back to send by way of
 * judgeAlone for what a bulk run leaves open. m_lock guards the turn holder, the found program and
 * the complaints already logged, and is not held while a program runs. A turn must be given back
 * before send is called, since send takes its own.
 */
#include "Ostrel/rules/junk/ZExternalClassifierEngine.h"

#include "Ostrel/core/ZExecutableLookup.h"
#include "Ostrel/core/ZProcessRunner.h"
#include "Ostrel/rules/junk/ZClassifierProfile.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZSpamEvent.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The cut comes before isNewComplaint compares texts, so two complaints that agree in their first
// 200 characters count as the same one.
constexpr qsizetype maxClassifierComplaintChars = 200;

// The first line the program wrote to standard error, short and printable:
// it goes into the log as it is.
QString classifierComplaint(const ZProcessResult &result)
{
    const QString text = QString::fromLocal8Bit(result.errors);
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming comes before the control characters are replaced, so the carriage return of a
        // CRLF line vanishes instead of turning into a question mark.
        line = line.trimmed();
        if (line.isEmpty()) continue;
        // A line of 250 characters becomes its first 200 and three dots, 203 in all.
        if (line.size() > maxClassifierComplaintChars) line = line.left(maxClassifierComplaintChars) + QStringLiteral("...");
        for (QChar &c : line)
            if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
        return line;
    }
    // Nothing but blank lines gives a null string; callers then log classifierRunDescription
    // instead.
    return QString();
}

// Gives the rest of a sentence that begins with the engine's name. The exit code is used only for
// a program that exited by itself, as the other outcomes carry their reason in errorText.
QString classifierRunDescription(const ZProcessResult &result)
{
    switch (result.outcome) {
    case ZProcessResult::Outcome::FailedToStart:
        return QStringLiteral("could not be started (%1)").arg(result.errorText);
    case ZProcessResult::Outcome::TimedOut:
        return QStringLiteral("was stopped at the time limit (%1)").arg(result.errorText);
    case ZProcessResult::Outcome::Crashed:
        return QStringLiteral("crashed (%1)").arg(result.errorText);
    case ZProcessResult::Outcome::Exited: break;
    }
    return QStringLiteral("exited with status %1").arg(result.exitCode);
}

} // namespace

// Holds the turn as a thread id in m_turnHolder, where a default id means that the turn is free.
// m_lock is taken only to change hands, so the holder can run a program for a long time without
// blocking those who need just the lock.
class ZExternalClassifierEngine::ExchangeTurn {
public:
    explicit ExchangeTurn(ZExternalClassifierEngine &engine) : m_engine(engine)
    {
        std::unique_lock lock(m_engine.m_lock);
        // Checked before the wait, because a thread waiting for its own turn would never wake.
        // Raising here leaves the constructor unfinished, so no destructor runs and the outer
        // exchange keeps its turn.
        if (m_engine.m_turnHolder == std::this_thread::get_id())
            zRaiseReentrantLock("ZExternalClassifierEngine exchange");
        // The condition is tested again after each wake-up, as another thread may have taken the
        // turn in between.
        m_engine.m_turnGiven.wait(lock, [this] { return m_engine.m_turnHolder == std::thread::id(); });
        m_engine.m_turnHolder = std::this_thread::get_id();
    }
    ~ExchangeTurn()
    {
        {
            std::lock_guard lock(m_engine.m_lock);
            m_engine.m_turnHolder = std::thread::id();
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        // One wake-up is enough, since only one waiter can take the turn.
        m_engine.m_turnGiven.notify_one();
    }
    ExchangeTurn(const ExchangeTurn &) = delete;
    ExchangeTurn &operator=(const ExchangeTurn &) = delete;

private:
    ZExternalClassifierEngine &m_engine;
};

ZExternalClassifierEngine::ZExternalClassifierEngine(std::unique_ptr<ZClassifierProfile> profile)
    : m_profile(std::move(profile))
{}

// Defined here because destroying m_profile needs the complete ZClassifierProfile, which the
// header only declares.
ZExternalClassifierEngine::~ZExternalClassifierEngine() = default;

std::shared_ptr<ZExternalClassifierEngine> ZExternalClassifierEngine::bogofilterEngine()
{
    // The static is set up once even when several threads ask first. Its pointer is not deleted at
    // exit, so threads still running then do not lose the engine.
    static auto *const engine = new std::shared_ptr<ZExternalClassifierEngine>(
        std::make_shared<ZExternalClassifierEngine>(
            std::make_unique<ZBogofilterProfile>(ZClassifierProperty::sharedProperty())));
    return *engine;
}

std::shared_ptr<ZExternalClassifierEngine> ZExternalClassifierEngine::spamAssassinEngine()
{
    static auto *const engine = new std::shared_ptr<ZExternalClassifierEngine>(
        std::make_shared<ZExternalClassifierEngine>(
            std::make_unique<ZSpamAssassinProfile>(ZClassifierProperty::sharedProperty())));
    return *engine;
}

QString ZExternalClassifierEngine::name() const
{
    return m_profile->name();
}

// Looks the program up outside the lock and keeps the result with the configured value it belongs
// to. A failed lookup is kept too, as a null path, and is not repeated until the configured value
// changes.
QString ZExternalClassifierEngine::program()
{
    const QString configured = m_profile->configuredProgram();
    {
        std::lock_guard lock(m_lock);
        if (m_programKnown && configured == m_configuredProgram) return m_program;
    }
    const ostrel::ZExecutableChoice choice = ostrel::findExecutable(configured, m_profile->programName());
    {
        std::lock_guard lock(m_lock);
        // Two threads may look up the same value at once. The first to get here sees a change and
        // goes on to log a missing program; the second finds the value already known and returns
        // without logging.
        const bool changed = !m_programKnown || configured != m_configuredProgram;
        m_programKnown = true;
        m_configuredProgram = configured;
        m_program = choice.path;
        if (!changed) return m_program;
    }
    if (choice.path.isNull())
        ZLog("%@: the program %@ %@", name(),
             configured.isEmpty() ? m_profile->programName() : configured, choice.reason);
    return choice.path;
}

bool ZExternalClassifierEngine::isNewComplaint(const QString &complaint)
{
    // Test and insertion share one lock, so of two threads with the same complaint just one is
    // told that it is new.
    std::lock_guard lock(m_lock);
    if (m_complaints.contains(complaint)) return false;
    m_complaints.insert(complaint);
    return true;
}

bool ZExternalClassifierEngine::isAvailable()
{
    return !program().isNull();
}

void ZExternalClassifierEngine::fail(const char *englishText) const
{
    // The English text is both the key into the table and a format, whose %@ takes the engine's
    // name after translation.
    throw ZException(NSInternalInconsistencyException,
                     zFormat(ZLocalizedString("JunkSort", englishText), name()));
}

void ZExternalClassifierEngine::markMessageAsJunk(const std::shared_ptr<ZMessage> &message)
{
    send(ZSpamEvent::forMessage(ZSpamEvent::Id::TrainJunk, message));
}

void ZExternalClassifierEngine::markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message)
{
    send(ZSpamEvent::forMessage(ZSpamEvent::Id::TrainGood, message));
}

bool ZExternalClassifierEngine::isJunkMessage(const std::shared_ptr<ZMessage> &message,
                                              ZJunkRecheck recheck)
{
    return send(ZSpamEvent::forMessage(ZSpamEvent::Id::Classify, message, recheck));
}

QList<ZJunkVerdict> ZExternalClassifierEngine::judgeNewMessages(const QList<std::shared_ptr<ZMessage>> &messages)
{
    // A null path covers three cases: fewer than two messages, a profile without a bulk run, and
    // no program. The program is looked up only if the first two do not apply.
    const QString path = messages.size() > 1 && !m_profile->bulkArguments().isEmpty() ? program() : QString();
    if (path.isNull()) return JunkEngine::judgeNewMessages(messages);
    // The bytes are taken as for one message, before any turn; a message
    // whose bytes cannot be had fails as it would alone.
    QList<ZJunkVerdict> verdicts(messages.size());
    // bytes and verdicts are indexed by position in messages, and pending lists the positions
    // still to be judged. If the second of three messages has no bytes, pending is 0, 2 and
    // verdict 1 already holds the failure.
    QList<QByteArray> bytes(messages.size());
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        try {
            bytes[i] = ZSpamEvent::forMessage(ZSpamEvent::Id::Classify, messages.at(i)).messageBytes;
            pending << i;
        } catch (const ZException &exception) {
            verdicts[i] = {false, true, exception.reason()};
        }
    }
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ostrel-junk-XXXXXX"));
    // File names go to the classifier one a line, so a line break in the folder's path would split
    // each name in two.
    if (!folder.isValid() || folder.path().contains(QLatin1Char('\n'))) {
        ZLog("%@: no folder for a bulk run (%@), so new messages are judged one by one", name(),
             folder.errorString());
        for (const qsizetype i : std::as_const(pending)) verdicts[i] = judgeAlone(bytes.at(i));
        return verdicts;
    }
    // 1200 pending messages make runs of 500, 500 and 200; mid stops at the end of the list.
    for (qsizetype from = 0; from < pending.size(); from += bulkRunLimit)
        judgeInBulk(path, folder.path(), pending.mid(from, bulkRunLimit), bytes, verdicts);
    return verdicts;
}

// Works from bytes already taken, so the message is not asked for them again. A ZException becomes
// a failed verdict, which lets the rest of the list go on.
ZJunkVerdict ZExternalClassifierEngine::judgeAlone(const QByteArray &bytes)
{
    ZSpamEvent event;
    event.id = ZSpamEvent::Id::Classify;
    event.messageBytes = bytes;
    try {
        return {send(event), false, QString()};
    } catch (const ZException &exception) {
        return {false, true, exception.reason()};
    }
}

// Writes the messages to files, then repeats bulk runs over those still open. Each pass takes the
// leading answers and settles the message that stopped the run, so next grows with each pass that
// does not end the loop.
void ZExternalClassifierEngine::judgeInBulk(const QString &program, const QString &folder,
                                            const QList<qsizetype> &indices, const QList<QByteArray> &bytes,
                                            QList<ZJunkVerdict> &verdicts)
{
    // The files of this run; a message whose file cannot be written is
    // judged alone.
    QHash<QString, qsizetype> byFile;
    QList<qsizetype> written;
    for (const qsizetype i : indices) {
        const QString file = folder + QLatin1Char('/') + QString::number(i);
        QFile out(file);
        // flush is part of the test because write may only fill a buffer, and a full disk can show
        // up first when that is emptied. A short file would otherwise be judged as if it were the
        // message.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes.at(i)) == bytes.at(i).size()
            && out.flush()) {
            byFile.insert(file, i);
            written << i;
        } else {
            verdicts[i] = judgeAlone(bytes.at(i));
        }
    }
    qsizetype next = 0;
    while (next < written.size()) {
        // A bulk run for one message saves nothing, and send reports its failure or complaint in
        // full.
        if (written.size() - next == 1) {
            verdicts[written.at(next)] = judgeAlone(bytes.at(written.at(next)));
            break;
        }
        ZProcessRequest request;
        request.program = program;
        request.arguments = m_profile->bulkArguments();
        // Built exactly as the keys of byFile, since the answers are matched by name.
        for (qsizetype k = next; k < written.size(); ++k)
            request.input += QFile::encodeName(folder + QLatin1Char('/') + QString::number(written.at(k))) + '\n';
        // The output repeats the names, so the cap grows with them. With 500 names of 40 bytes,
        // line ends included, it is at least 2 * 20000 + 64 * 500 = 72000 bytes.
        request.outputCapBytes = std::max(request.outputCapBytes, 2 * request.input.size() + 64 * written.size());
        ZProcessResult result;
        {
            // The scope ends with the run: judgeAlone below takes a turn through send, which would
            // raise if this thread still held one.
            const ExchangeTurn turn(*this);
            result = ZProcessRunner::run(request);
        }
        QHash<qsizetype, bool> answers;
        for (const QByteArray &line : result.output.split('\n')) {
            QString file;
            bool junk = false;
            if (m_profile->readBulkAnswer(line, file, junk) && byFile.contains(file))
                answers.insert(byFile.value(file), junk);
        }
        const qsizetype first = next;
        // Stops at the first gap, even if later files have answers. With files 0 to 3 and answers
        // for 0, 1 and 3, the first two are settled, 2 is judged alone and 3 is taken up again
        // after it.
        while (next < written.size() && answers.contains(written.at(next))) {
            verdicts[written.at(next)] = {answers.value(written.at(next)), false, QString()};
            ++next;
        }
        if (next == written.size()) break;
        ZSpamEvent classify;
        classify.id = ZSpamEvent::Id::Classify;
        if (next == first && m_profile->reply(classify, result) == ZClassifierReply::Complaint) {
            // Nothing judged and a complaint (the word list cannot be read):
            // each would complain alone; not junk, logged once.
            const QString complaint = classifierComplaint(result);
            if (isNewComplaint(complaint))
                ZLog("%@ could not classify a message, which counts as not junk: %@", name(),
                     complaint.isEmpty() ? classifierRunDescription(result) : complaint);
            break;
        }
        verdicts[written.at(next)] = judgeAlone(bytes.at(written.at(next)));
        ++next;
    }
}

// The request is built before the turn and used unchanged for a second run after a daemon start.
// The loop runs at most twice.
bool ZExternalClassifierEngine::send(const ZSpamEvent &event)
{
    const QString path = program();
    if (path.isNull()) fail("%@ could not be found.");

    ZProcessRequest request;
    request.program = path;
    request.arguments = m_profile->arguments(event);
    request.input = event.messageBytes;

    // Decided during the turn, logged and raised after it.
    bool junk = false;
    const char *failure = nullptr;
    QStringList logLines;
    {
        const ExchangeTurn turn(*this);
        // Allows one daemon start per exchange; without it, a daemon that starts but stays
        // unreachable would keep the loop going.
        bool daemonStarted = false;
        bool again = true;
        while (again) {
            again = false;
            const ZProcessResult result = ZProcessRunner::run(request);
            const QString complaint = classifierComplaint(result);
            switch (m_profile->reply(event, result)) {
            case ZClassifierReply::Junk: junk = true; break;
            case ZClassifierReply::NotJunk:
            case ZClassifierReply::Trained: break;
            case ZClassifierReply::Complaint:
                if (isNewComplaint(complaint)) {
                    logLines << zFormat("%@ could not classify a message, which counts as not junk: %@", name(),
                                        complaint.isEmpty() ? classifierRunDescription(result) : complaint);
                }
                break;
            case ZClassifierReply::Unreachable: {
                // Set first as the answer for the cases below that give no text of their own, such
                // as NotConfigured.
                failure = "Failed in communication with %@.";
                if (daemonStarted) {
                    logLines << zFormat("%@: the daemon still cannot be reached after it was started", name());
                    break;
                }
                QString why;
                switch (m_profile->startDaemon(path, why)) {
                case ZClassifierProfile::DaemonStart::Started:
                    daemonStarted = true;
                    again = true;
                    // Cleared so that the second run alone decides how the exchange ends.
                    failure = nullptr;
                    break;
                case ZClassifierProfile::DaemonStart::NotConfigured:
                    logLines << zFormat("%@: the daemon cannot be reached and %@", name(), why);
                    break;
                case ZClassifierProfile::DaemonStart::NotFound:
                    logLines << zFormat("%@: %@", name(), why);
                    failure = "%@ could not be found.";
                    break;
                case ZClassifierProfile::DaemonStart::NotLaunched:
                    logLines << zFormat("%@: %@", name(), why);
                    failure = "%@ could not be launched.";
                    break;
                }
                break;
            }
            case ZClassifierReply::Failed:
                failure = "Failed in communication with %@.";
                logLines << (complaint.isEmpty() ? zFormat("%@ %@", name(), classifierRunDescription(result))
                                                 : zFormat("%@ %@: %@", name(), classifierRunDescription(result), complaint));
                break;
            }
        }
    }
    // Logged before fail, which throws and would skip these lines.
    for (const QString &line : logLines) ZLogLine(line);
    if (failure) fail(failure);
    return junk;
}

void ZExternalClassifierEngine::quit()
{
    // Takes no exchange turn, so it need not wait for a running exchange to end.
    m_profile->stopDaemon();
}

void ZExternalClassifierEngine::runConfigurationPalette(QWidget *window)
{
    const QStringList command = m_profile->settings()->configurationCommand(name());
    if (!command.isEmpty()) {
        // A null reason means that the program may be run. A refusal and a failed start both leave
        // their reason in why, are logged, and go on to the help sheet.
        QString why = ostrel::unsafeExecutableReason(command.first());
        if (why.isNull()) {
            QProcess configuration;
            configuration.setProgram(command.first());
            configuration.setArguments(command.mid(1));
            configuration.setStandardInputFile(QProcess::nullDevice());
            // The program is detached and not waited for, so success here means that it started,
            // not that it did its work.
            if (configuration.startDetached()) return;
            why = QStringLiteral("could not be started");
        }
        ZLog("Executing %@ failed.  Error information: %@", command.first(), why);
    }
    const QString title = zFormat(ZLocalizedString("JunkSort", "Configure %@"), name());
    auto *sheet = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, window);
    // Plain text shows angle brackets in the help as they are, instead of reading them as markup.
    sheet->setTextFormat(Qt::PlainText);
    sheet->setInformativeText(m_profile->helpText());
    // open and show both return at once, so the sheet must outlive this method and frees itself
    // when closed. Without a window it has no parent that could free it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        sheet->open();
    else
        sheet->show();
}
