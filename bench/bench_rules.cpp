// Mail rules over a local folder of 100,000 messages: 50 incoming rules
// (subject and sender string terms, header terms, size and flag terms under
// and, string and header terms under or; each with a label action) matched
// against every message, beside sieve-filter (dovecot-sieve) running the
// same rules as a Sieve script over a Maildir of the same messages.
//
// Both sides match without acting: performing a label action is not built
// yet, so ours opens the folder and asks every active incoming rule's
// criteria about every message (the manager's matching, actions left out),
// and sieve-filter runs in its simulation mode (no -e: every test is
// evaluated, no action performed, the would-be actions printed to
// /dev/null). Before the timed runs, an untimed check runs a copy of the
// script that adds one keyword per rule and counts them: both sides must
// find the same matches, rule by rule. The sides take turns and the ratio is
// taken from their medians. Target: ours at most 1.5x sieve-filter's time.
// OSTREL_BENCH_RULES_COUNT sets another message count.

#include "BenchMailbox.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int messageCount = 100000;
constexpr int ruleCount = 50;
constexpr int rounds = 3;
constexpr int iterationsPerRound = 1;

// Seen on every third message, flagged on every eleventh: what the flag
// terms test.
quint32 systemFlagsOfMessage(int i)
{
    return (i % 3 == 0 ? ZFlags::Seen : 0) | (i % 11 == 0 ? ZFlags::Flagged : 0);
}

// One rule, ours and in Sieve; sieveTest is the test of its if.
struct BenchRule {
    std::shared_ptr<ZRule> rule;
    QString sieveTest;
};

// Rule r, by r % 5: a subject contains; a sender contains; a Received
// header contains; size over a bound and a flag; a subject begins with or
// a To header contains. The numbers spread the matches over the messages.
BenchRule makeRule(int r)
{
    const QString n = QString::number(r * 97 % 5000);
    std::shared_ptr<ZSearchTerm> criteria;
    QString sieve;
    switch (r % 5) {
    case 0:
        criteria = ZSubjectTerm::termWithPattern("report " + n, ZStringTerm::Contains);
        sieve = "header :contains \"subject\" \"report " + n + "\"";
        break;
    case 1: {
        const QString sender = "s" + QString::number(r * 13 % 700) + "@";
        criteria = ZFromStringTerm::termWithPattern(sender, ZStringTerm::Contains);
        sieve = "address :all :contains \"from\" \"" + sender + "\"";
        break;
    }
    case 2:
        criteria = ZHeaderTerm::termWithPattern("id " + QString::number(r * 211), ZStringTerm::Contains,
                                                QStringLiteral("Received"));
        sieve = "header :contains \"received\" \"id " + QString::number(r * 211) + "\"";
        break;
    case 3: {
        const quint64 bound = 450 + quint64(r) * 2;
        const bool seen = r % 2 == 0;
        criteria = ZAndTerm::termWithTerm(
            ZSizeTerm::termWithType(ZComparisonTerm::Greater, bound),
            ZFlagsTerm::termWithFlags(ZFlags::flagsWithSystemFlags(seen ? ZFlags::Seen : ZFlags::Flagged), true));
        sieve = "allof (size :over " + QString::number(bound) + ", hasflag \""
                + (seen ? QStringLiteral("\\\\Seen") : QStringLiteral("\\\\Flagged")) + "\")";
        break;
    }
    default: {
        const QString subject = "Re: Quarterly report " + QString::number(r * 7);
        const QString team = "team-" + QString::number(r % 13) + "@";
        criteria = ZOrTerm::termWithTerm(ZSubjectTerm::termWithPattern(subject, ZStringTerm::BeginsWith),
                                         ZHeaderTerm::termWithPattern(team, ZStringTerm::Contains,
                                                                      QStringLiteral("To")));
        sieve = "anyof (header :matches \"subject\" \"" + subject + "*\", header :contains \"to\" \"" + team
                + "\")";
        break;
    }
    }
    const ZActionList actions{std::make_shared<ZLabelAction>(1 + r % 7)};
    return {std::make_shared<ZRule>("Rule " + QString::number(r), criteria, actions, ZRule::Incoming, false),
            sieve};
}

const QList<BenchRule> &benchRules()
{
    static const QList<BenchRule> rules = [] {
        QList<BenchRule> made;
        for (int r = 0; r < ruleCount; ++r)
            made.append(makeRule(r));
        return made;
    }();
    return rules;
}

// The rules as one Sieve script: each test adds its label keyword, or, for
// the check, a keyword naming the rule.
QByteArray sieveScript(bool ruleKeywords)
{
    QString script = QStringLiteral("require [\"imap4flags\"];\n");
    for (int r = 0; r < ruleCount; ++r) {
        const auto label = std::dynamic_pointer_cast<ZLabelAction>(benchRules().at(r).rule->actions().first());
        const QString keyword = ruleKeywords ? "rule" + QString::number(r) : "$label" + QString::number(label->label());
        script += "if " + benchRules().at(r).sieveTest + " { addflag \"" + keyword + "\"; }\n";
    }
    return script.toUtf8();
}

struct Paths {
    QString root;
    QString config() const { return root + "/dovecot.conf"; }
    QString maildir() const { return root + "/Maildir"; }
    QString labelScript() const { return root + "/sieve/rules.sieve"; }
    QString checkScript() const { return root + "/sieve/check.sieve"; }
    QString localRoot() const { return root + "/local"; }
};

void writeFileOrDie(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Dovecot refuses to let uid 0 touch mail: as root, sieve-filter runs as
// nobody, which then owns everything it reads or writes.
constexpr uid_t nobodyId = 65534;

void ownForMail(const QString &path)
{
    if (::geteuid() != 0)
        return;
    if (::chown(QFile::encodeName(path).constData(), nobodyId, nobodyId) != 0)
        std::abort();
}

// The local folder "Inbox" (Folder 0) with a valid index, the Maildir with
// the same messages and flags, the two scripts and a minimal Dovecot
// configuration for sieve-filter.
void writeMail(const Paths &paths)
{
    const QString folder = paths.localRoot() + "/Folder 0";
    const QString messages = folder + "/Message";
    QDir().mkpath(messages);
    auto property = ZFolderProperty::propertyWithDirectoryPath(folder);
    property->setProperty(QStringLiteral("Inbox"), QStringLiteral("Name"));
    property->synchronize();
    ZFolderProperty::removeProperty(property);
    for (const char *sub : {"/cur", "/new", "/tmp"})
        QDir().mkpath(paths.maildir() + sub);
    QDir().mkpath(paths.root + "/sieve");
    ZIndexElements elements;
    elements.reserve(messageCount);
    const auto directory = ZFile::fileWithPath(messages);
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray bytes = bench::mailboxMessageBytes(i);
        const QString name = "1700000000.1_" + QString::number(i);
        writeFileOrDie(messages + "/" + name, bytes);
        auto element = ZIndexElement::elementWithFile(*ZFile::fileWithParentFile(directory.get(), name));
        element->setFlags(ZFlags::flagsWithSystemFlags(systemFlagsOfMessage(i)));
        elements.append(element);
        const quint32 flags = systemFlagsOfMessage(i);
        const QString info = QStringLiteral(":2,") + (flags & ZFlags::Flagged ? "F" : "") + (flags & ZFlags::Seen ? "S" : "");
        writeFileOrDie(paths.maildir() + "/cur/1700000000.M" + QString::number(i) + "P1.bench" + info, bytes);
    }
    if (!ZMessageIndex::synchronizeElements(elements, messages + "/MessageIndexArchive"))
        std::abort();
    // As the writer leaves it: the directory older than its index.
    zlocal::setModificationTimeIntervalSince1970(
        messages, zlocal::modificationTimeIntervalSince1970(messages + "/MessageIndexArchive") - 1);

    writeFileOrDie(paths.labelScript(), sieveScript(false));
    writeFileOrDie(paths.checkScript(), sieveScript(true));
    const bool root = ::geteuid() == 0;
    writeFileOrDie(paths.config(),
                   QStringLiteral("mail_location = maildir:%1\nmail_home = %2\nlog_path = %2/dovecot.log\n"
                                  "mail_uid = %3\nmail_gid = %4\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n")
                       .arg(paths.maildir(), paths.root)
                       .arg(root ? nobodyId : ::getuid())
                       .arg(root ? nobodyId : ::getgid())
                       .toUtf8());
    for (const QString &path : {paths.root, paths.maildir(), paths.maildir() + "/cur", paths.maildir() + "/new",
                                paths.maildir() + "/tmp", paths.root + "/sieve", paths.labelScript(),
                                paths.checkScript()})
        ownForMail(path);
    if (root)
        for (const QString &name : QDir(paths.maildir() + "/cur").entryList(QDir::Files))
            ownForMail(paths.maildir() + "/cur/" + name);
}

const Paths &mail()
{
    static QTemporaryDir temporary;
    static const Paths paths = [] {
        Paths made{temporary.path()};
        bench::inChildProcess([&] { writeMail(made); });
        return made;
    }();
    return paths;
}

QString sieveFilter() { return QStandardPaths::findExecutable(QStringLiteral("sieve-filter")); }

// Runs sieve-filter in simulation mode on INBOX; its report goes to output
// (the null device when empty). False, with the reason on stderr, when it
// failed.
bool runSieveFilter(const QString &script, QByteArray *output)
{
    QProcess process;
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(sieveFilter(), {QStringLiteral("-c"), mail().config(), script, QStringLiteral("INBOX")});
    const bool ran = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
                     && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    if (!ran)
        std::fprintf(stderr, "sieve-filter failed: %s\n", process.readAllStandardError().constData());
    return ran;
}

// Every active incoming rule's criteria asked about every message of the
// opened folder; the number of matches, -1 when the folder does not hold
// every message. perRule, when given, gets each rule's matches.
qint64 matchFolder(const QString &root, QList<qint64> *perRule = nullptr)
{
    auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(root));
    store->connect();
    auto folder = std::dynamic_pointer_cast<ZLocalFolder>(store->folderForName(QStringLiteral("Inbox")));
    folder->openWithMode(ZFolder::ReadOnly);
    QList<std::shared_ptr<ZRule>> rules;
    for (const BenchRule &rule : benchRules())
        rules.append(rule.rule);
    if (perRule)
        perRule->fill(0, rules.size());
    qint64 matches = 0;
    const ZMessageList messages = folder->messages();
    for (const auto &message : messages)
        for (qsizetype r = 0; r < rules.size(); ++r)
            if (rules.at(r)->isActive() && rules.at(r)->isTypeIncoming() && rules.at(r)->matchesMessage(message)) {
                ++matches;
                if (perRule)
                    ++(*perRule)[r];
            }
    if (messages.size() != messageCount)
        matches = -1;
    folder->close(false);
    return matches;
}

enum Side { Rival, Ours };
std::vector<double> samples[2];

void BM_Rules_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const qint64 matches = matchFolder(mail().localRoot());
        samples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(matches);
        if (matches < 0)
            state.SkipWithError("the folder does not hold every message");
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = bench::peakMegabytes();
}

void BM_Rules_sieve_filter(benchmark::State &state)
{
    if (sieveFilter().isEmpty()) {
        state.SkipWithError("sieve-filter not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!runSieveFilter(mail().labelScript(), nullptr)) {
            state.SkipWithError("sieve-filter failed");
            break;
        }
        samples[Rival].push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// The untimed check: each rule's matches on both sides, counted; it also
// leaves Dovecot's index of the Maildir and the compiled scripts in place,
// as our folder's index is. False when a rule's counts differ or
// sieve-filter failed.
bool sidesAgree()
{
    QList<qint64> ours;
    const qint64 ourTotal = matchFolder(mail().localRoot(), &ours);
    if (sieveFilter().isEmpty()) {
        std::printf("check: ours %lld matches (no sieve-filter)\n", static_cast<long long>(ourTotal));
        return ourTotal >= 0;
    }
    QByteArray report;
    if (!runSieveFilter(mail().checkScript(), &report) || !runSieveFilter(mail().labelScript(), nullptr))
        return false;
    static const QRegularExpression keyword(QStringLiteral("\\brule(\\d+)\\b"));
    QList<qint64> theirs(ruleCount, 0);
    for (const QByteArray &line : report.split('\n')) {
        if (!line.contains("add IMAP flags:"))
            continue;
        for (const auto &match : keyword.globalMatch(QString::fromLatin1(line)))
            if (const int r = match.captured(1).toInt(); r < ruleCount)
                ++theirs[r];
    }
    const qint64 theirTotal = std::accumulate(theirs.begin(), theirs.end(), qint64(0));
    const auto matching = std::count_if(ours.begin(), ours.end(), [](qint64 n) { return n > 0; });
    std::printf("check: %d messages x %d rules, matches: ours %lld, sieve-filter %lld; %lld rules match, "
                "each as often on both sides: %s\n",
                messageCount, ruleCount, static_cast<long long>(ourTotal), static_cast<long long>(theirTotal),
                static_cast<long long>(matching), ours == theirs ? "yes" : "no");
    return ours == theirs;
}

} // namespace

// Wall-clock time: the rival runs in another process.
int main(int argc, char **argv)
{
    if (const QByteArray count = qgetenv("OSTREL_BENCH_RULES_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("Matching only, on both sides: label actions are not performed (ours asks the rules' "
                "criteria; sieve-filter runs in simulation mode).\n");
    if (!sidesAgree()) {
        std::fprintf(stderr, "the two sides do not find the same matches\n");
        return 1;
    }
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Rules_sieve_filter", BM_Rules_sieve_filter}, {"BM_Rules_Ours", BM_Rules_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "sieve-filter";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), ours = bench::median(samples[Ours]);
    if (ours > 0)
        std::printf("%d messages, %d rules, medians of %zu runs: sieve-filter %.0f ms (%.0f messages/s), ours %.0f "
                    "ms (%.0f messages/s), ours / sieve-filter %.2f (target at most 1.50); peak resident %.1f MB\n",
                    messageCount, ruleCount, samples[Ours].size(), rival,
                    rival > 0 ? messageCount / (rival / 1000) : 0.0, ours, messageCount / (ours / 1000),
                    rival > 0 ? ours / rival : 0.0, bench::peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
