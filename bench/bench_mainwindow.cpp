// A fresh start of the program to the first rows of its main window: the
// process is started as the program is (the wiring, the launch pieces, the
// application controller's launch), over a data folder whose local account
// has an Inbox of 100,000 messages left chosen in the folder tree, threaded
// and sorted by date, with one message selected and so previewed; the clock
// runs from the start of the process until the list shows every row, the
// message is in the message pane and both are painted. Beside it, a bare Qt
// program started alike: a QTreeView of the store's folders and a plain
// QTableView of the Inbox read from the same store (every message's Subject,
// From and Date), date-sorted, painted. Offscreen; the sides take turns,
// each a new process, and the ratio is taken from their medians; each
// process's peak resident memory is printed too.
// Targets: under 1 s, at most 1.5 times the bare program.
// "--messages=N" gives the Inbox N messages instead (10000: the start of a
// folder of ten thousand, which is to be under 1 s too).
//
// The same executable is each side's process: "--ours" and "--bare" run one
// start and print "ready" on standard output when it is painted.
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/mainwindow/window/ZMainWindowController.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZURL.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The Inbox's size: "--messages=N" on the command line, handed to the
// sides' processes in the environment.
constexpr const char *messageCountVariable = "OSTREL_BENCH_MESSAGES";
int messageCount = 100000;
constexpr int rounds = 5;
constexpr QSize windowSize(1100, 720);
constexpr int startLimitMs = 120000;

// Where the store's root is written for the bare side.
QString storeRootRecord()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/bench-store-root");
}

QByteArray messageBytes(int i, std::mt19937 &random)
{
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char *const words[] = {"meeting", "invoice", "quarterly", "report", "lunch",  "draft",
                                        "release", "notes",   "question",  "budget", "plan", "review"};
    static const char *const tags[] = {"[dev] ", "[users] ", "(announce) ", "", "", ""};
    static const char *const names[] = {"Ann Lee <ann@example.org>", "bob@example.org",
                                        "Carla Okafor <carla@example.net>", "\"Nguyen, Dieter\" <dn@x.de>"};
    QByteArray subject = tags[pick(6)];
    QByteArray headers;
    if (i > 0 && pick(10) < 3) {
        const int parent = i - 1 - pick(std::min(i, 500));
        subject += "Re: ";
        headers += "In-Reply-To: <m" + QByteArray::number(parent) + "@bench>\r\n";
    }
    for (int w = 0, n = 2 + pick(4); w < n; ++w)
        subject += QByteArray(w ? " " : "") + words[pick(12)];
    const qint64 seconds = 1577836800 + qint64(i) * 600 + pick(3600);
    return headers + "Message-ID: <m" + QByteArray::number(i) + "@bench>\r\nSubject: " + subject
           + "\r\nFrom: " + names[pick(4)] + "\r\nTo: me@example.org\r\nDate: "
           + QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(Qt::RFC2822Date).toLatin1()
           + "\r\n\r\nBody of message " + QByteArray::number(i) + "\r\n";
}

// The folder "Inbox" in that directory with the messages, a valid index
// and the list's settings: threaded, by date.
void fillFolder(const QString &folder)
{
    const QString messages = folder + "/Message";
    QDir().mkpath(messages);
    auto property = ZFolderProperty::propertyWithDirectoryPath(folder);
    property->setProperty(QStringLiteral("Inbox"), QStringLiteral("Name"));
    property->setProperty(QStringLiteral("Date"), QStringLiteral("SortID"));
    property->setProperty(true, QStringLiteral("Thread"));
    property->synchronize();
    ZFolderProperty::removeProperty(property);
    ZIndexElements elements;
    elements.reserve(messageCount);
    const auto directory = ZFile::fileWithPath(messages);
    std::mt19937 random(4711);
    for (int i = 0; i < messageCount; ++i) {
        const QString name = "1700000000.1_" + QString::number(i);
        QFile file(messages + "/" + name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(messageBytes(i, random));
        file.close();
        elements.append(ZIndexElement::elementWithFile(*ZFile::fileWithParentFile(directory.get(), name)));
    }
    if (!ZMessageIndex::synchronizeElements(elements, messages + "/MessageIndexArchive"))
        std::abort();
    zlocal::setModificationTimeIntervalSince1970(
        messages, zlocal::modificationTimeIntervalSince1970(messages + "/MessageIndexArchive") - 1);
}

ZMainWindowController *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ZMainWindowController *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// The whole message list shown with the selected message in the pane.
bool windowIsReady(ZMainWindowController *window)
{
    ZMessageTableController *list = window->messageTableController();
    return list->sortedMessages().size() == messageCount && !list->isLoading()
           && !window->messageView()->string().isEmpty();
}

// Runs the program as its main does (without the instance channel and the
// scripting service), calling step on every turn of the loop until it
// returns true.
int runProgram(int argc, char **argv, const std::function<bool()> &step)
{
    ZApplication application(argc, argv);
    if (!ZProgramWiring::wire())
        return 1;
    ZProgramPieces program;
    QTimer poll;
    QElapsedTimer limit;
    limit.start();
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (limit.elapsed() > startLimitMs) {
            std::fprintf(stderr, "the main window was not ready in %d s\n", startLimitMs / 1000);
            _exit(2);
        }
        if (step())
            poll.stop();
    });
    poll.start(1);
    std::shared_ptr<ZAppController> controller = ZAppController::create(program.launchPieces());
    const int status = controller->run();
    ZJobCenter::quitAllCenters(std::chrono::seconds(10));
    controller->applicationWillTerminate();
    return status;
}

// The program's first start: a local account is made and kept; then,
// with the program gone, its Inbox is written into the account's store in
// a folder directory of its own, as a store found on disk.
int prepareAccount(int argc, char **argv)
{
    QString root;
    const int status = runProgram(argc, argv, [&] {
        if (!shownMainWindow())
            return false;
        auto account = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        if (!ZAccountManager::sharedAccountManager()->saveChanges())
            std::abort();
        root = std::dynamic_pointer_cast<ZLocalStore>(account->localStore())->directoryFile()->path();
        ZUserDefaults::standardUserDefaults().synchronize();
        QCoreApplication::quit();
        return true;
    });
    if (status != 0 || root.isEmpty())
        return 1;
    int number = 0;
    while (QFileInfo::exists(root + "/Folder " + QString::number(number)))
        ++number;
    fillFolder(root + "/Folder " + QString::number(number));
    QFile record(storeRootRecord());
    if (!record.open(QIODevice::WriteOnly))
        return 1;
    record.write(root.toUtf8());
    return 0;
}

// The second start: the Inbox chosen in the tree and one message selected,
// which the window keeps for the next start; quits.
int prepareSelection(int argc, char **argv)
{
    enum { Folder, Row, Shown } stage = Folder;
    return runProgram(argc, argv, [&] {
        ZMainWindowController *window = shownMainWindow();
        if (!window)
            return false;
        switch (stage) {
        case Folder: {
            ZFolderTreeController *tree = window->folderTreeController();
            static_cast<QTreeView *>(tree->folderTree())->expandAll();
            const auto account = ZAccountManager::sharedAccountManager()->accounts().value(0);
            const auto inbox = account ? account->localStore()->folderForName(QStringLiteral("Inbox")) : nullptr;
            const auto node = inbox ? tree->nodeForFolder(*inbox) : nullptr;
            if (!node)
                return false;
            tree->folderTree()->selectionModel()->select(tree->model()->indexForNode(node.get()),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            stage = Row;
            return false;
        }
        case Row: {
            ZMessageTableController *list = window->messageTableController();
            if (list->sortedMessages().size() != messageCount || list->isLoading())
                return false;
            list->messageTable()->selectRow(10);
            stage = Shown;
            return false;
        }
        case Shown:
            if (!windowIsReady(window))
                return false;
            window->close();
            ZUserDefaults::standardUserDefaults().synchronize();
            QCoreApplication::quit();
            return true;
        }
        return true;
    });
}

void reportReady()
{
    std::printf("ready\n");
    std::fflush(stdout);
    // The clock has stopped: the end of the process is not measured.
    _exit(0);
}

int startOurs(int argc, char **argv)
{
    return runProgram(argc, argv, [] {
        ZMainWindowController *window = shownMainWindow();
        if (!window || !windowIsReady(window))
            return false;
        window->messageTableController()->messageTable()->viewport()->repaint();
        window->messagePane()->viewport()->repaint();
        reportReady();
        return true;
    });
}

// A plain table of the folder: subject, sender, date.
class PlainModel : public QAbstractTableModel {
public:
    struct Row {
        QString subject, from;
        double date;
    };
    std::vector<Row> rows;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Row &row = rows[size_t(index.row())];
        switch (index.column()) {
        case 0: return row.subject;
        case 1: return row.from;
        default: return QDateTime::fromSecsSinceEpoch(qint64(row.date)).toString(Qt::ISODate);
        }
    }
};

int startBare(int argc, char **argv)
{
    QApplication application(argc, argv);
    QFile record(storeRootRecord());
    if (!record.open(QIODevice::ReadOnly))
        return 1;
    auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(QString::fromUtf8(record.readAll())));
    store->connect();
    QStandardItemModel folders;
    // An empty (not null) name is the root.
    if (const std::shared_ptr<ZFolder> root = store->folderForName(QStringLiteral("")))
        for (const auto &folder : root->folders())
            folders.appendRow(new QStandardItem(folder->name()));
    const std::shared_ptr<ZFolder> inbox = store->folderForName(QStringLiteral("Inbox"));
    inbox->openWithMode(ZFolder::ReadOnly);
    PlainModel model;
    model.rows.reserve(messageCount);
    for (const auto &message : inbox->messages()) {
        double seconds = 0;
        message->getSentTimeIntervalSince1970(&seconds, nullptr);
        model.rows.push_back({message->subject(), QString::fromUtf8(message->headerForName(QStringLiteral("From"))),
                              seconds});
    }
    std::stable_sort(model.rows.begin(), model.rows.end(),
                     [](const PlainModel::Row &a, const PlainModel::Row &b) { return a.date < b.date; });
    QSplitter window;
    auto *tree = new QTreeView(&window);
    tree->setModel(&folders);
    auto *table = new QTableView(&window);
    table->setModel(&model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    window.resize(windowSize);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        table->viewport()->repaint();
        reportReady();
    });
    return application.exec();
}

struct Start {
    double milliseconds = 0;
    double peakMegabytes = 0;
    // User and system time of the process (all its threads): what a quiet
    // machine would leave of the start, less the time spent waiting for
    // the disk or overlapped by threads.
    double cpuMilliseconds = 0;
};

// Starts this program with the argument and waits for its "ready".
Start startProcess(const char *self, const char *argument)
{
    int out[2];
    if (pipe(out) != 0)
        std::abort();
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(self, self, argument, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[64] = {};
    size_t got = 0;
    while (got < sizeof buffer - 1) {
        const ssize_t n = read(out[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0 || std::strchr(buffer, '\n'))
            break;
        got += size_t(n);
    }
    Start start;
    start.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || !std::strstr(buffer, "ready")) {
        std::fprintf(stderr, "%s did not start (status %d)\n", argument, status);
        std::abort();
    }
    start.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    start.cpuMilliseconds = ms(usage.ru_utime) + ms(usage.ru_stime);
    return start;
}

const char *s_self = nullptr;

struct Times {
    std::vector<double> start, peak, cpu;
} ours, bare;

void measure(benchmark::State &state, const char *argument, Times &times)
{
    for (auto _ : state) {
        const Start start = startProcess(s_self, argument);
        times.start.push_back(start.milliseconds);
        times.peak.push_back(start.peakMegabytes);
        times.cpu.push_back(start.cpuMilliseconds);
        state.SetIterationTime(start.milliseconds / 1000.0);
    }
}

void BM_MainWindow_Ours(benchmark::State &state)
{
    measure(state, "--ours", ours);
}

void BM_MainWindow_BareQt(benchmark::State &state)
{
    measure(state, "--bare", bare);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (const int count = qEnvironmentVariableIntValue(messageCountVariable); count > 0)
        messageCount = count;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--messages=", 11) != 0)
            continue;
        messageCount = std::atoi(argv[i] + 11);
        if (messageCount <= 10) {
            std::fprintf(stderr, "--messages wants a count above 10\n");
            return 1;
        }
        qputenv(messageCountVariable, QByteArray::number(messageCount));
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }
    if (argc == 2 && std::strcmp(argv[1], "--ours") == 0)
        return startOurs(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--bare") == 0)
        return startBare(argc, argv);
    for (const auto &[name, step] : {std::pair{"--prepare-account", &prepareAccount},
                                     std::pair{"--prepare-selection", &prepareSelection}}) {
        if (argc == 2 && std::strcmp(argv[1], name) == 0) {
            const int status = step(argc, argv);
            if (status == 0)
                std::printf("ready\n");
            return status;
        }
    }

    // The program's data and settings, kept out of the user's own; the
    // sides' processes inherit them.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toLocal8Bit());
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    s_self = "/proc/self/exe";
    const QByteArray self = QFile::symLinkTarget(QString::fromLocal8Bit(s_self)).toLocal8Bit();
    s_self = self.constData();
    const Start account = startProcess(s_self, "--prepare-account");
    const Start selection = startProcess(s_self, "--prepare-selection");
    std::printf("%d messages written in %.0f s; first choice of the folder %.0f s\n", messageCount,
                account.milliseconds / 1000.0, selection.milliseconds / 1000.0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        for (const bench::Side &side : {bench::Side{"BM_MainWindow_BareQt", BM_MainWindow_BareQt},
                                        bench::Side{"BM_MainWindow_Ours", BM_MainWindow_Ours}})
            benchmark::RegisterBenchmark((side.name + suffix).c_str(), side.function)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
    }
    bench::RatioReporter reporter;
    reporter.rival = "bare Qt";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double oursStart = bench::median(ours.start), bareStart = bench::median(bare.start);
    if (bareStart > 0)
        std::printf("start to the first rows (median of %d): ours %.0f ms, bare Qt %.0f ms, ratio %.2f (target at "
                    "most 1.5, and under 1000 ms)\n",
                    rounds, oursStart, bareStart, oursStart / bareStart);
    std::printf("processor time of the start (median): ours %.0f ms, bare Qt %.0f ms\n", bench::median(ours.cpu),
                bench::median(bare.cpu));
    std::printf("peak resident (median): ours %.1f MB, bare Qt %.1f MB\n", bench::median(ours.peak),
                bench::median(bare.peak));
    benchmark::Shutdown();
    return 0;
}
