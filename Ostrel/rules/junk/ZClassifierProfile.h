#pragma once
// ZClassifierProfile: what differs between the outside classifiers the
// program drives: the program and its arguments for each kind of event, how
// its exit is read, and, for a classifier that works through a daemon, how
// that daemon is started when it cannot be reached and stopped again.
//
// ZBogofilterProfile: bogofilter, run once per message, or once for many new
// messages: "-b -T" reads the names of files, one a line, on standard
// input and prints "NAME S|H|U SCORE" for each it judged, in order,
// stopping at one it cannot read (S is junk, H and U are not, as the exits
// 0, 1 and 2 of a single run). "-s" trains as junk,
// "-n" as good, no flag classifies (never "-u": a classification does not
// train); "-d DIR" first when a word-list folder is set. Classifying, exit 0
// is junk, 1 (good) and 2 (unsure) are not, and 3 is bogofilter's complaint
// (an untrained word list gives it too): not junk, logged once per distinct
// complaint by the engine.
//
// ZSpamAssassinProfile: spamc talking to spamd, always with "-x" so an
// unreachable daemon is reported (exit 69) instead of passing the message
// through; "-c" classifies (exit 1 junk, 0 not), "-L spam" and "-L ham"
// train; "-d HOST" and "-p PORT" when set. When the daemon cannot be
// reached it may start the configured spamd command once in the foreground
// (its own process group, output discarded), wait until spamc's ping
// answers, and stop that daemon, and only that one, when asked. A command
// that failed to start is not tried again until it changes, so a broken
// daemon costs one wait, not one per message.
//
// The answers of reply() depend only on the event and the run's result.
// Profiles read their settings at each call (changes apply to the next
// exchange). The engine calls them during its exchange turn (one thread at
// a time, no lock held), except stopDaemon, which the daemon guards itself.

#include <QString>
#include <QStringList>
#include <memory>

class ZClassifierProperty;
class ZSpamdDaemon;
struct ZProcessResult;
struct ZSpamEvent;

enum class ZClassifierReply {
    Junk,        // classified as junk
    NotJunk,     // classified as not junk
    Trained,     // a training event was taken
    Unreachable, // the daemon could not be reached
    Complaint,   // the classifier complained; the message counts as not junk
    Failed,      // anything else: the exchange failed
};

class ZClassifierProfile {
public:
    enum class DaemonStart { NotConfigured, NotFound, NotLaunched, Started };

    explicit ZClassifierProfile(std::shared_ptr<ZClassifierProperty> settings);
    virtual ~ZClassifierProfile();

    virtual QString name() const = 0;
    // The usual program name looked up on PATH, and the configured path
    // (empty for none).
    virtual QString programName() const = 0;
    virtual QString configuredProgram() const = 0;
    virtual QStringList arguments(const ZSpamEvent &event) const = 0;
    virtual ZClassifierReply reply(const ZSpamEvent &event, const ZProcessResult &result) const = 0;
    // The arguments of one run that classifies many messages, given as
    // the names of files holding them, one a line on standard input; empty
    // when the classifier has no such run.
    virtual QStringList bulkArguments() const { return {}; }
    // One line of that run's output: true when it is an answer, with the
    // file it is about and whether that message is junk.
    virtual bool readBulkAnswer(const QByteArray &line, QString &file, bool &junk) const;
    // The configuration help the engine's sheet shows.
    virtual QString helpText() const = 0;

    // Starts the daemon behind the classifier, given the classifier's own
    // program (for its readiness check). Profiles without one answer
    // NotConfigured. failure receives the reason to log when not Started.
    virtual DaemonStart startDaemon(const QString &program, QString &failure);
    // Stops a daemon this profile started; nothing otherwise. Any thread.
    virtual void stopDaemon();

    const std::shared_ptr<ZClassifierProperty> &settings() const { return m_settings; }

private:
    std::shared_ptr<ZClassifierProperty> m_settings;
};

class ZBogofilterProfile : public ZClassifierProfile {
public:
    using ZClassifierProfile::ZClassifierProfile;
    QString name() const override;
    QString programName() const override;
    QString configuredProgram() const override;
    QStringList arguments(const ZSpamEvent &event) const override;
    ZClassifierReply reply(const ZSpamEvent &event, const ZProcessResult &result) const override;
    QStringList bulkArguments() const override;
    bool readBulkAnswer(const QByteArray &line, QString &file, bool &junk) const override;
    QString helpText() const override;
};

class ZSpamAssassinProfile : public ZClassifierProfile {
public:
    // How long a started spamd has to answer spamc's ping.
    static constexpr int daemonReadyLimitMs = 60 * 1000;

    explicit ZSpamAssassinProfile(std::shared_ptr<ZClassifierProperty> settings);
    ~ZSpamAssassinProfile() override;

    QString name() const override;
    QString programName() const override;
    QString configuredProgram() const override;
    QStringList arguments(const ZSpamEvent &event) const override;
    ZClassifierReply reply(const ZSpamEvent &event, const ZProcessResult &result) const override;
    QString helpText() const override;
    DaemonStart startDaemon(const QString &program, QString &failure) override;
    void stopDaemon() override;

    // The process id of the daemon this profile started and that still
    // runs; 0 for none.
    qint64 daemonProcessId() const;

private:
    QStringList connectionArguments() const;

    std::unique_ptr<ZSpamdDaemon> m_daemon;
    QStringList m_failedCommand; // touched only during the engine's exchange turn
};
