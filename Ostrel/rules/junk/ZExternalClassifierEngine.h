#pragma once
// ZExternalClassifierEngine: a junk engine that runs an outside classifier
// (bogofilter by default, SpamAssassin as the second): each training or
// classification becomes a ZSpamEvent, its profile turns the event into a
// program run (ZProcessRunner: no shell, the message on standard input,
// capped output, a 60 s limit), and the run's exit into an answer.
//
// The program is found once for each configured value (an absolute path
// that passes ostrel::unsafeExecutableReason, else the usual name on PATH);
// without one the engine is not available. Failures raise
// NSInternalInconsistencyException with the localized texts of the table
// "JunkSort": "%@ could not be found." (no program, or a daemon command
// that may not be run), "%@ could not be launched." (the daemon did not
// start or answer), "Failed in communication with %@." (anything else,
// time limit included), after logging what happened. A classifier's
// complaint while classifying answers "not junk" and is logged once per
// distinct complaint.
//
// New messages judged together go to a classifier that has a bulk run
// (bogofilter) in runs of up to bulkRunLimit messages, each written to a
// file of a private temporary folder: one process for the lot instead of
// one each, with the same verdicts. A run that stops before its last answer
// leaves the first unanswered message to a run of its own (so it fails,
// complains or answers exactly as alone) and the rest to the next bulk run;
// a run that answers nothing and complains (an untrained word list)
// complains for all, logged once as alone.
//
// Any thread (isThreadSafe is true). Exchanges take turns, one at a time
// (training and classifying share one word list): a thread waits for its
// turn on a condition, holding no lock, and the program runs (a daemon start
// included) with no lock of the engine held, so the program lookup, the
// complaint list, quit() and every other caller only ever wait for m_lock's
// short spans. Logging and raising come after the turn is given back. A
// thread that starts an exchange inside its own gets
// NSInternalInconsistencyException, never a hang. The engines are never
// freed.

#include <QSet>
#include <QString>
#include <condition_variable>
#include <memory>
#include <thread>

#include "Ostrel/rules/junk/JunkEngine.h"
#include "Platform/core/ZLock.h"

class ZClassifierProfile;
class ZClassifierProperty;
struct ZSpamEvent;

class ZExternalClassifierEngine : public JunkEngine {
public:
    explicit ZExternalClassifierEngine(std::unique_ptr<ZClassifierProfile> profile);
    ~ZExternalClassifierEngine() override;

    // The process's two engines, reading ZClassifierProperty::sharedProperty().
    static std::shared_ptr<ZExternalClassifierEngine> bogofilterEngine();
    static std::shared_ptr<ZExternalClassifierEngine> spamAssassinEngine();

    QString name() const override;
    bool isAvailable() override;
    bool isConfigurable() const override { return true; }
    // Runs the engine's configuration command when one is set (detached, no
    // shell); otherwise, or when it cannot be started (logged), shows the
    // help sheet on the window.
    void runConfigurationPalette(QWidget *window) override;
    void quit() override;
    bool isThreadSafe() const override { return true; }
    void markMessageAsJunk(const std::shared_ptr<ZMessage> &message) override;
    void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &message) override;
    bool isJunkMessage(const std::shared_ptr<ZMessage> &message, ZJunkRecheck recheck) override;
    QList<ZJunkVerdict> judgeNewMessages(const QList<std::shared_ptr<ZMessage>> &messages) override;

    static constexpr qsizetype bulkRunLimit = 500;

    // One exchange; true when the classifier answered junk (false for
    // training). Raises as described above.
    virtual bool send(const ZSpamEvent &event);

    ZClassifierProfile &profile() const { return *m_profile; }

private:
    // The calling thread's turn for one exchange, given back when it goes.
    class ExchangeTurn;

    // The program to run; null when none may be (logged once per value).
    QString program();
    // True the first time this complaint is seen.
    bool isNewComplaint(const QString &complaint);
    [[noreturn]] void fail(const char *englishText) const;
    // The messages whose bytes are in files (folder/index) judged by bulk
    // runs, verdicts set by index.
    void judgeInBulk(const QString &program, const QString &folder, const QList<qsizetype> &indices,
                     const QList<QByteArray> &bytes, QList<ZJunkVerdict> &verdicts);
    // The single exchange for one message's bytes, its failure kept.
    ZJunkVerdict judgeAlone(const QByteArray &bytes);

    const std::unique_ptr<ZClassifierProfile> m_profile;
    ZLock m_lock{"ZExternalClassifierEngine"};
    std::condition_variable_any m_turnGiven;
    std::thread::id m_turnHolder;  // guarded by m_lock: the thread whose exchange runs
    QString m_configuredProgram;   // guarded by m_lock
    QString m_program;             // guarded by m_lock
    bool m_programKnown = false;   // guarded by m_lock
    QSet<QString> m_complaints;    // guarded by m_lock
};
