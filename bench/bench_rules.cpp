// Mail rules, beside sieve-filter (dovecot-sieve) running the same rules as a
// Sieve script, in two parts.
//
// Matching: 50 incoming rules (subject and sender string terms, header
// terms, size and flag terms under and, string and header terms under or)
// asked about every message of a local folder of 100,000 messages; beside
// it sieve-filter in its simulation mode (no -e: every test evaluated, the
// would-be actions printed to /dev/null) over a Maildir of the same
// messages. Before the timed runs an untimed check counts each rule's
// matches on both sides; they must agree rule by rule. Target: ours at most
// 1.5x sieve-filter's time.
//
// Acting: the same rules with actions, over 10,000 of those messages: the
// rules of every fifth kind move the message to "Archive" or "Lists" and
// stop, the others set a label (which clears the other labels). Ours: a
// fresh local folder each round, opened and run through the manual-rule
// command with the program's performer installed (a fresh rule manager
// whose moves name that round's targets). Theirs: sieve-filter -e -W on a
// fresh Maildir copy each round, removeflag/addflag for the label, fileinto
// for the move, discarded messages expunged. After each round the folders
// are counted (messages, Seen, Flagged, each label, per folder); a round
// that differs from the first, or sides that differ, fail the program.
// Target: ours at most 1.0x sieve-filter's time.
//
// The sides take turns and the ratios are taken from their medians.
// OSTREL_BENCH_RULES_COUNT and OSTREL_BENCH_RULES_ACT_COUNT set other
// message counts.

#include "BenchMailbox.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/actions/ZRuleActionPerformer.h"
#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZActionPerformer.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/store/ZStore.h"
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

#include <QCoreApplication>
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
#include <map>
#include <numeric>
#include <thread>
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

// --- Acting: label and move actions performed on both sides.

int actCount = 10000;
int actRound = 0;
std::vector<double> actSamples[2];

// The same 50 rules acting: those of r % 5 == 4 move the message to
// "Archive" (r even) or "Lists" and stop; every other one sets label
// 1 + r % 7, which clears the other labels (Label1 .. Label7).
bool movesTo(int r, QString *target)
{
    if (r % 5 != 4)
        return false;
    *target = r % 2 == 0 ? QStringLiteral("Archive") : QStringLiteral("Lists");
    return true;
}

QByteArray actScript()
{
    QString script = QStringLiteral("require [\"imap4flags\", \"fileinto\"];\n");
    for (int r = 0; r < ruleCount; ++r) {
        QString target;
        QString body;
        if (movesTo(r, &target)) {
            body = "fileinto \"" + target + "\"; stop;";
        } else {
            const int label = 1 + r % 7;
            QStringList others;
            for (int n = 1; n <= 7; ++n)
                if (n != label)
                    others << "\"Label" + QString::number(n) + "\"";
            body = "removeflag [" + others.join(", ") + "]; addflag \"Label" + QString::number(label) + "\";";
        }
        script += "if " + benchRules().at(r).sieveTest + " { " + body + " }\n";
    }
    return script.toUtf8();
}

struct ActPaths {
    QString root;
    QString config() const { return root + "/act.conf"; }
    QString templateMaildir() const { return root + "/ActTemplate"; }
    QString maildir() const { return root + "/ActMaildir"; }
    QString script() const { return root + "/sieve/act.sieve"; }
    QString data() const { return root + "/data"; }
};

// The Maildir template with messages 0 .. actCount - 1 (flags as above)
// in INBOX and empty "Archive" and "Lists"; the acting script and its
// configuration.
void writeActMail(const ActPaths &paths)
{
    QStringList directories{paths.templateMaildir(), paths.root + "/sieve"};
    for (const QString &box : {QString(), QStringLiteral("/.Archive"), QStringLiteral("/.Lists")})
        for (const char *sub : {"/cur", "/new", "/tmp"})
            directories << paths.templateMaildir() + box + sub;
    directories << paths.templateMaildir() + "/.Archive" << paths.templateMaildir() + "/.Lists";
    for (const QString &directory : directories)
        QDir().mkpath(directory);
    writeFileOrDie(paths.templateMaildir() + "/.Archive/maildirfolder", {});
    writeFileOrDie(paths.templateMaildir() + "/.Lists/maildirfolder", {});
    writeFileOrDie(paths.templateMaildir() + "/subscriptions", "Archive\nLists\n");
    for (int i = 0; i < actCount; ++i) {
        const quint32 flags = systemFlagsOfMessage(i);
        const QString info = QStringLiteral(":2,") + (flags & ZFlags::Flagged ? "F" : "") + (flags & ZFlags::Seen ? "S" : "");
        writeFileOrDie(paths.templateMaildir() + "/cur/1700000000.M" + QString::number(i) + "P1.bench" + info,
                       bench::mailboxMessageBytes(i));
    }
    writeFileOrDie(paths.script(), actScript());
    const bool root = ::geteuid() == 0;
    writeFileOrDie(paths.config(),
                   QStringLiteral("mail_location = maildir:%1\nmail_home = %2\nlog_path = %2/dovecot.log\n"
                                  "mail_uid = %3\nmail_gid = %4\nfirst_valid_uid = 1\nfirst_valid_gid = 1\n")
                       .arg(paths.maildir(), paths.root)
                       .arg(root ? nobodyId : ::getuid())
                       .arg(root ? nobodyId : ::getgid())
                       .toUtf8());
    if (root) {
        ownForMail(paths.root);
        ownForMail(paths.script());
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(nobodyId),
                                                    paths.templateMaildir(), paths.root + "/sieve"});
    }
}

const ActPaths &actMail()
{
    static QTemporaryDir temporary;
    static const ActPaths paths = [] {
        ActPaths made{temporary.path()};
        bench::inChildProcess([&] { writeActMail(made); });
        return made;
    }();
    return paths;
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_rules: %s\n", qPrintable(why));
    std::exit(1);
}

// What a side left: per folder, its messages (not marked deleted) and how
// many carry Seen, Flagged and each label.
using Outcome = std::map<QString, qint64>;

void printOutcome(const char *side, const Outcome &outcome)
{
    std::printf("%s:", side);
    for (const auto &[key, count] : outcome)
        std::printf(" %s=%lld", qPrintable(key), static_cast<long long>(count));
    std::printf("\n");
}

// A fresh copy of the Maildir template; sieve-filter acting on it.
void freshMaildir()
{
    QDir(actMail().maildir()).removeRecursively();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), actMail().templateMaildir(),
                                                 actMail().maildir()}) != 0)
        fail(QStringLiteral("the Maildir was not copied"));
}

bool runSieveFilterActing()
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(sieveFilter(), {QStringLiteral("-c"), actMail().config(), QStringLiteral("-e"), QStringLiteral("-W"),
                                  actMail().script(), QStringLiteral("INBOX"), QStringLiteral("expunge")});
    const bool ran = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
                     && process.exitCode() == 0;
    if (!ran)
        std::fprintf(stderr, "sieve-filter failed: %s\n", process.readAllStandardError().constData());
    return ran;
}

Outcome maildirOutcome()
{
    Outcome outcome;
    const QList<std::pair<QString, QString>> boxes{{QStringLiteral("Inbox"), QString()},
                                                   {QStringLiteral("Archive"), QStringLiteral("/.Archive")},
                                                   {QStringLiteral("Lists"), QStringLiteral("/.Lists")}};
    for (const auto &[name, sub] : boxes) {
        const QString box = actMail().maildir() + sub;
        QMap<int, QString> keywords;
        QFile keywordFile(box + "/dovecot-keywords");
        if (keywordFile.open(QIODevice::ReadOnly))
            for (const QByteArray &line : keywordFile.readAll().split('\n'))
                if (const QList<QByteArray> parts = line.trimmed().split(' '); parts.size() == 2)
                    keywords[parts.at(0).toInt()] = QString::fromLatin1(parts.at(1));
        outcome[name] = 0;
        for (const char *part : {"/cur", "/new"})
            for (const QString &file : QDir(box + part).entryList(QDir::Files)) {
                const qsizetype at = file.indexOf(QStringLiteral(":2,"));
                const QString info = at < 0 ? QString() : file.mid(at + 3);
                if (info.contains(u'T'))
                    continue;
                ++outcome[name];
                for (const QChar c : info) {
                    if (c == u'S')
                        ++outcome[name + " Seen"];
                    else if (c == u'F')
                        ++outcome[name + " Flagged"];
                    else if (c >= u'a' && c <= u'z')
                        ++outcome[name + " " + keywords.value(c.unicode() - 'a', QStringLiteral("?"))];
                }
            }
    }
    return outcome;
}

// Ours: settings in memory, a data folder of its own, the local account,
// the program's performer.
std::shared_ptr<ZLocalAccount> localAccount()
{
    static const std::shared_ptr<ZLocalAccount> account = [] {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        qputenv("XDG_DATA_HOME", QFile::encodeName(actMail().data()));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail(QStringLiteral("the data folder was not made"));
        ZJobCenter::mainThreadCenter();
        auto made = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(made);
        ZActionPerformer::setSharedPerformer(std::make_shared<ZRuleActionPerformer>());
        return made;
    }();
    return account;
}

struct OurRound {
    QString suffix;
    std::shared_ptr<ZFolder> source;
};

std::shared_ptr<ZFolder> makeFolder(const QString &name)
{
    auto folder = localAccount()->localStore()->folderForName(name);
    if (!folder || (!folder->exists() && !folder->createWithType(ZFolder::HoldsMessages)))
        fail("the folder " + name + " was not made");
    return folder;
}

// A fresh local folder copy for the round (its own names, so that no
// target of an earlier round is taken), the messages appended with their
// flags and the folder closed, and a fresh rule manager whose moves name
// this round's targets.
OurRound prepareOurRound()
{
    OurRound round{" " + QString::number(++actRound), nullptr};
    round.source = makeFolder("Inbox" + round.suffix);
    const auto archive = makeFolder("Archive" + round.suffix);
    const auto lists = makeFolder("Lists" + round.suffix);
    round.source->openWithMode(ZFolder::ReadWrite);
    ZMessageList messages;
    for (int i = 0; i < actCount; ++i) {
        auto message = std::make_shared<ZMessage>(nullptr, bench::mailboxMessageBytes(i));
        message->addSystemFlags(systemFlagsOfMessage(i));
        messages << message;
    }
    round.source->appendMessages(messages);
    round.source->close(false);
    auto manager = std::make_shared<ZRuleManager>(QString(), std::make_shared<ZFilterAttributes>(QVariantMap()));
    const QString account = localAccount()->identifier();
    for (int r = 0; r < ruleCount; ++r) {
        QString target;
        ZActionList actions;
        const bool moves = movesTo(r, &target);
        if (moves)
            actions << std::make_shared<ZTransferAction>(account, (target == "Archive" ? archive : lists)->fullName());
        else
            actions << std::make_shared<ZLabelAction>(1 + r % 7);
        manager->addRule(std::make_shared<ZRule>("Rule " + QString::number(r), benchRules().at(r).rule->criteria(),
                                                 actions, ZRule::ManualAll, moves));
    }
    ZRuleManager::setSharedRuleManager(manager);
    return round;
}

// Opens the source and applies the rules to its every message through the
// manual-rule command, as a job on a thread of its own, then writes every
// index; the reason when it failed.
QString applyOurRules(const OurRound &round)
{
    round.source->openWithMode(ZFolder::ReadWrite);
    const ZMessageList messages = round.source->messages();
    if (messages.size() != actCount)
        return QStringLiteral("the source folder does not hold every message");
    const auto job = ZCommand::jobWithCommand(std::make_shared<ZManualRuleCommand>(
        messages, ZFolderList{round.source}, nullptr));
    QString reason;
    std::thread thread([&] {
        try {
            job->invoke();
        } catch (const ZException &e) {
            reason = e.reason();
        } catch (...) {
            reason = QStringLiteral("an unknown exception");
        }
    });
    thread.join();
    round.source->close(false);
    // Every index written now, as sieve-filter's are when it ends: the
    // targets' would otherwise follow a little later, off the clock.
    ZMessageIndex::synchronizeMessageIndices();
    return reason;
}

Outcome ourOutcome(const OurRound &round)
{
    Outcome outcome;
    for (const QString &name : {QStringLiteral("Inbox"), QStringLiteral("Archive"), QStringLiteral("Lists")}) {
        auto folder = localAccount()->localStore()->folderForName(name + round.suffix);
        folder->openWithMode(ZFolder::ReadOnly);
        outcome[name] = 0;
        for (const auto &message : folder->messages()) {
            if (message->isExpunged() || message->containsSystemFlags(ZFlags::Deleted))
                continue;
            ++outcome[name];
            if (message->containsSystemFlags(ZFlags::Seen))
                ++outcome[name + " Seen"];
            if (message->containsSystemFlags(ZFlags::Flagged))
                ++outcome[name + " Flagged"];
            for (int n = 1; n <= 7; ++n)
                if (message->containsUserFlag("Label" + QString::number(n)))
                    ++outcome[name + " Label" + QString::number(n)];
        }
        folder->close(false);
    }
    return outcome;
}

Outcome lastOutcome[2];

// Each round's outcome must be the first one's, on both sides.
void checkOutcome(int side, const Outcome &outcome)
{
    if (lastOutcome[side].empty())
        lastOutcome[side] = outcome;
    else if (lastOutcome[side] != outcome) {
        printOutcome(side == Ours ? "ours, first round" : "sieve-filter, first round", lastOutcome[side]);
        printOutcome(side == Ours ? "ours, this round" : "sieve-filter, this round", outcome);
        std::fflush(stdout);
        fail(QStringLiteral("a round left another outcome than the first"));
    }
    const Outcome &other = lastOutcome[side == Ours ? Rival : Ours];
    if (!other.empty() && other != outcome) {
        printOutcome("ours", side == Ours ? outcome : other);
        printOutcome("sieve-filter", side == Ours ? other : outcome);
        std::fflush(stdout);
        fail(QStringLiteral("the two sides did not label and move the same messages"));
    }
}

// The process's peak resident memory in MB since the last reset (VmHWM);
// 0 when unreadable.
double peakSinceReset()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Sets the peak back to the resident size now (Linux: "5" to clear_refs),
// so that the acting runs' peak is not the matching's.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

std::vector<double> actPeaks;

void BM_Act_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const OurRound round = prepareOurRound();
        resetPeak();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const QString reason = applyOurRules(round);
        actSamples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        actPeaks.push_back(peakSinceReset());
        if (!reason.isEmpty())
            fail("applying the rules failed: " + reason);
        state.PauseTiming();
        checkOutcome(Ours, ourOutcome(round));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * actCount);
    state.counters["peak_MB"] = actPeaks.empty() ? 0 : actPeaks.back();
}

void BM_Act_sieve_filter(benchmark::State &state)
{
    if (sieveFilter().isEmpty()) {
        state.SkipWithError("sieve-filter not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        freshMaildir();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (!runSieveFilterActing())
            fail(QStringLiteral("sieve-filter failed"));
        actSamples[Rival].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        checkOutcome(Rival, maildirOutcome());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * actCount);
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

// Wall-clock time: the rival runs in another process, ours on a thread.
int main(int argc, char **argv)
{
    if (const QByteArray count = qgetenv("OSTREL_BENCH_RULES_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    if (const QByteArray count = qgetenv("OSTREL_BENCH_RULES_ACT_COUNT"); !count.isEmpty())
        actCount = count.toInt();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    std::printf("load average before: %s\n", loadAverage().constData());
    std::printf("Matching: ours asks the rules' criteria; sieve-filter runs in simulation mode.\n");
    if (!sidesAgree()) {
        std::fprintf(stderr, "the two sides do not find the same matches\n");
        return 1;
    }
    std::printf("Acting: %d messages, the same rules with label and move actions: ours through the "
                "manual-rule command and the program's performer on a fresh local folder, sieve-filter -e -W "
                "(discarded messages expunged) on a fresh Maildir copy, each round.\n",
                actCount);
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Rules_sieve_filter", BM_Rules_sieve_filter},
                           {"BM_Rules_Ours", BM_Rules_Ours},
                           {"BM_Act_sieve_filter", BM_Act_sieve_filter},
                           {"BM_Act_Ours", BM_Act_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "sieve-filter";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), ours = bench::median(samples[Ours]);
    if (ours > 0)
        std::printf("matching: %d messages, %d rules, medians of %zu runs: sieve-filter %.0f ms (%.0f messages/s), "
                    "ours %.0f ms (%.0f messages/s), ours / sieve-filter %.2f (target at most 1.50)\n",
                    messageCount, ruleCount, samples[Ours].size(), rival,
                    rival > 0 ? messageCount / (rival / 1000) : 0.0, ours, messageCount / (ours / 1000),
                    rival > 0 ? ours / rival : 0.0);
    if (!lastOutcome[Ours].empty()) {
        printOutcome("acting, ours", lastOutcome[Ours]);
        if (!lastOutcome[Rival].empty()) {
            printOutcome("acting, sieve-filter", lastOutcome[Rival]);
            if (lastOutcome[Ours] != lastOutcome[Rival]) {
                std::fprintf(stderr, "bench_rules: the two sides did not label and move the same messages\n");
                return 1;
            }
            std::printf("acting: both sides labelled and moved the same messages\n");
        }
    }
    const double actRival = bench::median(actSamples[Rival]), actOurs = bench::median(actSamples[Ours]);
    if (actOurs > 0)
        std::printf("acting: %d messages, %d rules, medians of %zu runs: sieve-filter %.0f ms (%.0f messages/s), "
                    "ours %.0f ms (%.0f messages/s), ours / sieve-filter %.2f (target at most 1.00); peak resident "
                    "of ours while acting (the folder open, the rules applied), largest of the runs: %.1f MB\n",
                    actCount, ruleCount, actSamples[Ours].size(), actRival,
                    actRival > 0 ? actCount / (actRival / 1000) : 0.0, actOurs, actCount / (actOurs / 1000),
                    actRival > 0 ? actOurs / actRival : 0.0, *std::max_element(actPeaks.begin(), actPeaks.end()));
    reporter.printRatio("acting, messages/s in round 1", "BM_Act_Ours/round:1/iterations:1/real_time",
                        "BM_Act_sieve_filter/round:1/iterations:1/real_time");
    // Before the temporary folders go.
    ZMessageIndex::synchronizeMessageIndices();
    std::printf("peak resident of the whole run (the matching's folder the largest) %.1f MB; load average after: %s\n", bench::peakMegabytes(), loadAverage().constData());
    benchmark::Shutdown();
    return 0;
}
