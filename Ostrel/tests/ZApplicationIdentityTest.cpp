// The program's names and version text from its bundle, and the X-Mailer
// bytes made from them.
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(ZApplicationIdentityTest, NamesAndVersionFollowTheBundle)
{
    // The expected fallback is taken from the running test binary, so the rows hold whatever that
    // file is called.
    const QString processName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The rows show the order of fallbacks: the display name falls back to the executable name,
    // and that one to the process name. An empty text counts as absent, and the number 7 is not
    // turned into "7".
    const struct {
        const char *name;
        QVariantMap info;
        QString executable;
        QString display;
        QString version;
    } cases[] = {
        {"everything given",
         {{"CFBundleExecutable", "Ostrel"}, {"CFBundleName", "Ostrel Mail"}, {"CFBundleShortVersionString", "2.1"}},
         "Ostrel", "Ostrel Mail", "Ostrel version 2.1"},
        {"no version", {{"CFBundleExecutable", "Ostrel"}}, "Ostrel", "Ostrel", "Ostrel"},
        {"empty version and name",
         {{"CFBundleExecutable", "Ostrel"}, {"CFBundleName", ""}, {"CFBundleShortVersionString", ""}},
         "Ostrel", "Ostrel", "Ostrel"},
        {"no executable", {{"CFBundleShortVersionString", "2.1"}}, processName, processName,
         processName + " version 2.1"},
        {"an executable that is no text",
         {{"CFBundleExecutable", 7}, {"CFBundleShortVersionString", "2.1"}}, processName, processName,
         processName + " version 2.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps one row's Info.plist from being read for the next. The
        // file has to be written before the bundle is made from the path.
        ZTempDir dir;
        ZPropertyList::writeFile(c.info, dir.filePath(QStringLiteral("Info.plist")), ZPropertyList::Format::XML);
        const std::shared_ptr<ZBundle> bundle = ZBundle::bundleWithPath(dir.path());
        ASSERT_TRUE(bundle);
        EXPECT_EQ(ostrel::executableName(*bundle), c.executable);
        EXPECT_EQ(ostrel::displayName(*bundle), c.display);
        // The version text starts with the executable name, not the display name: the first row
        // expects "Ostrel version 2.1" although its display name is "Ostrel Mail".
        EXPECT_EQ(ostrel::productVersionString(*bundle), c.version);
    }
}

TEST(ZApplicationIdentityTest, TheProgramsOwnBundleNamesIt)
{
    // The tests run beside the program, in its bundle.
    EXPECT_EQ(ZApplicationExecutableName(), QStringLiteral("Ostrel"));
    EXPECT_EQ(ZApplicationDisplayName(), QStringLiteral("Ostrel"));
    // Just the start is compared, so a new version number needs no change here.
    EXPECT_TRUE(ZProductVersionString().startsWith(QStringLiteral("Ostrel version ")));
    EXPECT_EQ(ZXMailerHeaderData(), ZProductVersionString().toLatin1());
}

TEST(ZApplicationIdentityTest, XMailerBytesAreAsciiAndALossIsLogged)
{
    const struct {
        QString text;
        QByteArray bytes;
        bool logged;
    } cases[] = {
        {QStringLiteral("Ostrel version 2.1"), "Ostrel version 2.1", false},
        {QStringLiteral("Ostrel version 2.1\u03B2"), "Ostrel version 2.1?", true},
        // One character outside the basic plane is one "?", not two.
        {QStringLiteral("Ostrel \U0001F426 2"), "Ostrel ? 2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ZLogCapture log;
        EXPECT_EQ(ostrel::xMailerHeaderData(c.text), c.bytes);
        // The missing space after the closing quote belongs to the message; adding one here would
        // make the search fail.
        const QString line = QStringLiteral("Could not convert X-Mailer string '%1'without losing some information.")
                                 .arg(c.text);
        EXPECT_EQ(log.contains(line), c.logged) << log.lines().join(QLatin1Char('\n')).toStdString();
        // The count also shows that a lossless text logs nothing at all, and that a loss is
        // reported once.
        EXPECT_EQ(log.count(), c.logged ? 1 : 0);
    }
}

TEST(ZApplicationIdentityTest, FirstCallsFromManyThreadsAgreeOnTheVersionText)
{
    constexpr int threadCount = 8;
    std::atomic<int> ready{0};
    // The vector has its full size before the threads start, so each thread writes an element of
    // its own and no lock is needed.
    std::vector<QByteArray> answers(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The index is captured by value because the loop goes on changing it. The other locals
        // are taken by reference, which holds because the threads are joined before the test
        // returns.
        threads.emplace_back([&, i] {
            ++ready;
            // Each thread waits until all eight have started, so that their calls fall as close
            // together as possible.
            while (ready < threadCount)
                std::this_thread::yield();
            answers[size_t(i)] = ZXMailerHeaderData();
        });
    }
    // The answers may be read just after the joins, which make the threads' writes visible here.
    for (std::thread &t : threads)
        t.join();
    for (const QByteArray &answer : answers)
        EXPECT_EQ(answer, ZProductVersionString().toLatin1());
}

} // namespace
