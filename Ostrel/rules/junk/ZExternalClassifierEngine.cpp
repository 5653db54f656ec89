#include "Ostrel/rules/junk/ZExternalClassifierEngine.h"

#include "Ostrel/core/ZExecutableLookup.h"
#include "Ostrel/core/ZProcessRunner.h"
#include "Ostrel/rules/junk/ZClassifierProfile.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZSpamEvent.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <QMessageBox>
#include <QProcess>

namespace {

constexpr qsizetype maxComplaintChars = 200;

// The first line the program wrote to standard error, short and printable:
// it goes into the log as it is.
QString complaintOf(const ZProcessResult &result)
{
    const QString text = QString::fromLocal8Bit(result.errors);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.size() > maxComplaintChars) line = line.left(maxComplaintChars) + QStringLiteral("...");
        for (QChar &c : line)
            if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
        return line;
    }
    return QString();
}

QString runDescription(const ZProcessResult &result)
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

ZExternalClassifierEngine::ZExternalClassifierEngine(std::unique_ptr<ZClassifierProfile> profile)
    : m_profile(std::move(profile))
{}

ZExternalClassifierEngine::~ZExternalClassifierEngine() = default;

std::shared_ptr<ZExternalClassifierEngine> ZExternalClassifierEngine::bogofilterEngine()
{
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

QString ZExternalClassifierEngine::program()
{
    const QString configured = m_profile->configuredProgram();
    ostrel::ZExecutableChoice choice;
    {
        std::lock_guard lock(m_programLock);
        if (m_programKnown && configured == m_configuredProgram) return m_program;
    }
    choice = ostrel::findExecutable(configured, m_profile->programName());
    {
        std::lock_guard lock(m_programLock);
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

bool ZExternalClassifierEngine::isAvailable()
{
    return !program().isNull();
}

void ZExternalClassifierEngine::fail(const char *englishText) const
{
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

bool ZExternalClassifierEngine::send(const ZSpamEvent &event)
{
    const QString path = program();
    if (path.isNull()) fail("%@ could not be found.");

    ZProcessRequest request;
    request.program = path;
    request.arguments = m_profile->arguments(event);
    request.input = event.messageBytes;

    std::lock_guard lock(m_exchangeLock);
    bool daemonStarted = false;
    for (;;) {
        const ZProcessResult result = ZProcessRunner::run(request);
        switch (m_profile->reply(event, result)) {
        case ZClassifierReply::Junk: return true;
        case ZClassifierReply::NotJunk:
        case ZClassifierReply::Trained: return false;
        case ZClassifierReply::Complaint: {
            const QString complaint = complaintOf(result);
            if (!m_complaints.contains(complaint)) {
                m_complaints.insert(complaint);
                ZLog("%@ could not classify a message, which counts as not junk: %@", name(),
                     complaint.isEmpty() ? runDescription(result) : complaint);
            }
            return false;
        }
        case ZClassifierReply::Unreachable: {
            if (daemonStarted) {
                ZLog("%@: the daemon still cannot be reached after it was started", name());
                fail("Failed in communication with %@.");
            }
            QString failure;
            switch (m_profile->startDaemon(path, failure)) {
            case ZClassifierProfile::DaemonStart::Started: daemonStarted = true; continue;
            case ZClassifierProfile::DaemonStart::NotConfigured:
                ZLog("%@: the daemon cannot be reached and %@", name(), failure);
                fail("Failed in communication with %@.");
            case ZClassifierProfile::DaemonStart::NotFound:
                ZLog("%@: %@", name(), failure);
                fail("%@ could not be found.");
            case ZClassifierProfile::DaemonStart::NotLaunched:
                ZLog("%@: %@", name(), failure);
                fail("%@ could not be launched.");
            }
            break;
        }
        case ZClassifierReply::Failed: break;
        }
        const QString complaint = complaintOf(result);
        if (complaint.isEmpty())
            ZLog("%@ %@", name(), runDescription(result));
        else
            ZLog("%@ %@: %@", name(), runDescription(result), complaint);
        fail("Failed in communication with %@.");
    }
}

void ZExternalClassifierEngine::quit()
{
    m_profile->stopDaemon();
}

void ZExternalClassifierEngine::runConfigurationPalette(QWidget *window)
{
    const QStringList command = m_profile->settings()->configurationCommand(name());
    if (!command.isEmpty()) {
        QString why = ostrel::unsafeExecutableReason(command.first());
        if (why.isNull()) {
            if (QProcess::startDetached(command.first(), command.mid(1))) return;
            why = QStringLiteral("could not be started");
        }
        ZLog("Executing %@ failed.  Error information: %@", command.first(), why);
    }
    auto *sheet = new QMessageBox(QMessageBox::Information,
                                  zFormat(ZLocalizedString("JunkSort", "Configure %@"), name()),
                                  m_profile->helpText(), QMessageBox::Ok, window);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        sheet->open();
    else
        sheet->show();
}
