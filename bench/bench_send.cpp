// Send with a 20 MB attachment, as the user meets it: from the Send button
// of a composer (To, Subject, a line of text and the file attached) to the
// composer closing after the SMTP sink's reply to the message (the message
// built, the attachment encoded, delivered over TLS with AUTH PLAIN);
// beside s-nail (scripts/install-deps --bench) sending the same file
// attached to the same sink over TLS with the same login, in the same run,
// the sides taking turns round by round. Offscreen; one POP3 account (never
// receiving) in a temporary data folder; sent mail is not kept. Target: ours
// at most 1.5 times s-nail's median. Peak memory: this process's high-water
// mark and s-nail's, read as it exits. OSTREL_BENCH_SEND_ROUNDS sets
// another number of rounds.
#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZNet/ZCertificateTrust.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype attachmentBytes = qsizetype(20) * 1024 * 1024;
constexpr double targetRatio = 1.5;
int rounds = 5;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "bench_send: %s\n", why);
    std::exit(1);
}

QTemporaryDir &root()
{
    static QTemporaryDir made;
    return made;
}

QString attachmentPath() { return root().filePath(QStringLiteral("attachment.bin")); }
QString anchorsPath() { return root().filePath(QStringLiteral("anchors.pem")); }

struct Peers {
    ZTestIdentity rootIdentity;
    ZTestIdentity leaf;
    std::unique_ptr<ZSMTPSink> sink;
};

Peers &peers()
{
    static Peers made;
    return made;
}

class Pieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

std::shared_ptr<ZAppController> controller;
std::shared_ptr<ZPOP3Account> account;
int delivered = 0;
std::vector<double> oursMs, rivalMs;
double rivalPeak = 0;

void prepare()
{
    ZTestCertificateSpec rootSpec;
    rootSpec.commonName = QStringLiteral("Ostrel Bench Root");
    rootSpec.isCA = true;
    peers().rootIdentity = ZTestIdentity::make(rootSpec);
    ZTestCertificateSpec leafSpec;
    leafSpec.commonName = QStringLiteral("127.0.0.1");
    leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
    peers().leaf = ZTestIdentity::make(leafSpec, &peers().rootIdentity);
    if (!peers().rootIdentity.writeCertificatePEM(anchorsPath())) fail("the test root was not written");
    peers().sink = std::make_unique<ZSMTPSink>(peers().leaf);
    if (!peers().sink->isRunning()) fail("the SMTP sink did not start");

    std::mt19937 random(20);
    QByteArray bytes(attachmentBytes, Qt::Uninitialized);
    for (char &b : bytes) b = char(random() & 0xff);
    QFile file(attachmentPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) fail("the attachment was not written");
    file.close();

    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    qputenv("XDG_DATA_HOME", QFile::encodeName(root().filePath(QStringLiteral("data"))));
    if (!ostrel::prepareApplicationSupportFolder().isNull()) fail("the data folder was not made");
    ZServiceProperty::setKeychain(std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>()));
    ZMiscProperty::sharedProperty()->setUsesKeychain(true);
    ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
    ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, anchorsPath()));
    ZJobCenter::mainThreadCenter();
    controller = ZAppController::create(std::make_shared<Pieces>());
    ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
    // As the program starts: job admission and the progress rows.
    ZProgramWiring::installJobAdmission();
    ZProgramWiring::installJobWindows();
    ZOEditorDocument::installSending();

    auto server = std::make_shared<ZSMTPServer>();
    server->setIdentifier(QStringLiteral("sink"));
    server->setHostName(QStringLiteral("127.0.0.1"));
    server->setPort(peers().sink->tlsPort());
    server->setSSLType(1);
    server->setAuthType(2);
    server->setUsesSameSettingsAsReceiving(false);
    server->setUserName(QStringLiteral("alice"));
    server->setPassword(QStringLiteral("secret1"));
    ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
    account = std::make_shared<ZPOP3Account>(
        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Bench")},
                    {QStringLiteral("Sending"), QVariantMap{{QStringLiteral("EmailAddress"), QStringLiteral("me@example.org")}}}});
    ZAccountManager::sharedAccountManager()->addAccount(account);
    account->setSMTPServer(server);
    account->setOnline(true); // no offline question before Send
    account->sendingProperty()->setKeepsSentMessagesInOutbox(false);
}

// What the composer says instead of closing: its alerts and sheets.
QStringList shownAlerts()
{
    QStringList shown;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            shown << box->text() + QLatin1Char(' ') + box->informativeText();
    return shown;
}

// The sink's next message arrived whole (untimed).
void expectDelivery()
{
    QJsonObject envelope;
    QByteArray data;
    if (!peers().sink->message(++delivered, &envelope, &data, 120000)) fail("the sink did not receive the message");
    if (data.size() < attachmentBytes) fail("the message arrived without its attachment");
}

void BM_Send_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ZOEditorDocument *composer = ZOEditorDocument::withMessage(nullptr, account);
        composer->makeWindow();
        composer->showWindows();
        composer->headerView()->setToHeaderValue(QStringLiteral("Bob <bob@example.org>"));
        composer->headerView()->setSubjectHeaderValue(QStringLiteral("The file"));
        QTextCursor cursor(composer->undoDocument());
        cursor.insertText(QStringLiteral("Here is the file.\n"));
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          zak::textAttachmentWithFileWrapper(ZFileWrapper::fileWrapperWithPath(attachmentPath())));
        composer->checkSendable();
        QCoreApplication::processEvents();
        QPointer<ZOEditorDocument> watched(composer);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        composer->sendMessage(nullptr);
        zServeUntil([&] { return !watched || watched->isClosed() || !shownAlerts().isEmpty(); }, 300000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (watched && !watched->isClosed()) {
            for (const QString &alert : shownAlerts())
                std::fprintf(stderr, "bench_send: shown: %s\n", qPrintable(alert));
            fail("the composer did not close: the send failed");
        }
        oursMs.push_back(ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        expectDelivery();
        state.ResumeTiming();
    }
}

void BM_Send_SNail(benchmark::State &state)
{
    const QString snail = QStandardPaths::findExecutable(QStringLiteral("s-nail"));
    if (snail.isEmpty()) {
        state.SkipWithError("s-nail is not installed (scripts/install-deps --bench)");
        return;
    }
    const QByteArray mta = "mta=smtps://alice:secret1@127.0.0.1:" + QByteArray::number(peers().sink->tlsPort());
    const QByteArray caFile = "tls-ca-file=" + QFile::encodeName(anchorsPath());
    const QByteArray attachment = QFile::encodeName(attachmentPath());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int pipeFds[2];
        if (pipe(pipeFds) != 0) fail("no pipe for s-nail");
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeFds[0], 0);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const QByteArray program = QFile::encodeName(snail);
            execl(program.constData(), "s-nail", "-:/", "-S", "v15-compat", "-S", mta.constData(), "-S",
                  "smtp-auth=plain", "-S", caFile.constData(), "-S", "tls-ca-no-defaults", "-S", "tls-verify=strict",
                  "-S", "from=me@example.org", "-S", "hostname=example.org", "-S", "sendwait", "-s", "The file",
                  "-a", attachment.constData(), "-.", "bob@example.org", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[0]);
        static const char body[] = "Here is the file.\n";
        if (write(pipeFds[1], body, sizeof body - 1) != qint64(sizeof body - 1)) fail("s-nail took no body");
        close(pipeFds[1]);
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("s-nail failed");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        rivalMs.push_back(ms);
        rivalPeak = std::max(rivalPeak, double(usage.ru_maxrss) / 1024.0);
        expectDelivery();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object: the composer reaches the
    // application's controller (which posts the send job) through it.
    ZApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_SEND_ROUNDS"); !count.isEmpty())
        rounds = std::max(1, count.toInt());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    bench::registerRounds(rounds, 1, {{"BM_Send_SNail", BM_Send_SNail}, {"BM_Send_Ours", BM_Send_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "s-nail";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(rivalMs), mine = bench::median(oursMs);
    if (mine > 0)
        std::printf("Send with a 20 MB attachment, medians of %zu runs: s-nail %.0f ms, ours %.0f ms, ours / s-nail "
                    "%.2f (target at most %.2f); peak resident: ours %.1f MB, s-nail %.1f MB\n",
                    oursMs.size(), rival, mine, rival > 0 ? mine / rival : 0.0, targetRatio, bench::peakMegabytes(),
                    rivalPeak);
    account.reset();
    ZAccountManager::setSharedAccountManager(nullptr);
    ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
    controller.reset();
    peers().sink.reset();
    ZCertificateTrust::setShared(nullptr);
    ZServiceProperty::setKeychain(nullptr);
    benchmark::Shutdown();
    return 0;
}
