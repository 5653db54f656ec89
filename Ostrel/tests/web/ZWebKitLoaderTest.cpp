// The web-view plug-in loads only as the one loading rule allows: from
// inside its bundle, with nothing from the module up to the plug-ins folder
// writable by group or others; otherwise HTML takes the text path, logged.
// Each case runs in a child (this executable, ZWebViewTestMain.cpp's probe):
// a process tries the plug-in once.
#include "TestSupport/ZTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What a child reports: loaded stands for a normal end with exit code 0, and log holds what it
// wrote to standard error, or a note that it did not end in time.
struct Probe {
    bool loaded = false;
    QString log;
};

Probe probe(const QString &plugInsFolder)
{
    QProcess child;
    // Starts from this process's own environment, so the child inherits the platform and engine
    // settings made in main(); the added variable turns its run into a probe.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OSTREL_WEB_LOADER_PROBE"), plugInsFolder);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    // A child that hangs counts as not loaded, but its note has none of the wording the refused
    // rows look for, so it cannot pass for a refusal.
    if (!child.waitForFinished(60000))
        return {false, QStringLiteral("the probe did not end")};
    // The exit status is checked as well as the code, so a crash while loading is not taken for
    // success.
    return {child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            QString::fromUtf8(child.readAllStandardError())};
}

TEST(ZWebKitLoaderTest, RefusesAPlugInOthersCouldReplace)
{
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/PlugIns/ZWebKit");
    ASSERT_TRUE(QFile::exists(built + QStringLiteral("/ZWebKit")));
    // Each row spoils one thing in a good copy of the bundle. The logged text is looked for in
    // refused rows alone, so the first row leaves it empty.
    struct Row {
        const char *name;
        std::function<void(const QString &bundle)> change;
        bool loads;
        const char *logged;
    };
    const Row rows[] = {
        {"as installed", [](const QString &) {}, true, ""},
        {"module writable by its group", [](const QString &bundle) { ::chmod(QFile::encodeName(bundle + "/ZWebKit"), 0775); },
         false, "is writable by its group or by others"},
        {"bundle writable by others", [](const QString &bundle) { ::chmod(QFile::encodeName(bundle), 0777); }, false,
         "is writable by its group or by others"},
        {"module outside its bundle",
         [&built](const QString &bundle) {
             // The link leads to the same working module, so loading would succeed; what must stop
             // it is that the real file lies elsewhere.
             QFile::remove(bundle + "/ZWebKit");
             QFile::link(built + "/ZWebKit", bundle + "/ZWebKit");
         },
         false, "lies outside its bundle"},
        {"no plug-in", [](const QString &bundle) { QDir(bundle).removeRecursively(); }, false, "is not in"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so one row's change cannot affect the next, and the built
        // plug-in itself is never altered.
        ZTempDir folder;
        const QString bundle = folder.path() + QStringLiteral("/ZWebKit");
        ASSERT_TRUE(QDir().mkpath(bundle));
        ::chmod(QFile::encodeName(bundle), 0755);
        // The modes are set outright around the copying, so the starting state does not depend on
        // the umask or on the modes in the build folder. From there, 0775 adds write access for
        // the group and 0777 for others too.
        for (const char *file : {"ZWebKit", "Info.plist"})
            ASSERT_TRUE(QFile::copy(built + u'/' + QLatin1String(file), bundle + u'/' + QLatin1String(file)));
        ::chmod(QFile::encodeName(bundle + "/ZWebKit"), 0755);
        ::chmod(QFile::encodeName(bundle + "/Info.plist"), 0644);
        // Comes after the modes are set, which would otherwise undo it.
        row.change(bundle);
        const Probe result = probe(folder.path());
        EXPECT_EQ(result.loaded, row.loads) << qPrintable(result.log);
        if (!row.loads) {
            // Being refused is not enough: the log must give this row's reason, or a plug-in that
            // fails for another cause would pass every refused row.
            EXPECT_TRUE(result.log.contains(QLatin1String(row.logged))) << qPrintable(result.log);
            EXPECT_TRUE(result.log.contains(QLatin1String("HTML is shown as text"))) << qPrintable(result.log);
        }
    }
}

} // namespace
