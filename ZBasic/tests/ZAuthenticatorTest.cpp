// The password request road: questions from job threads are answered on the
// main thread, one at a time, and an aborted job's question ends.
#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZAuthenticator.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// Stands in for the password panel: each question runs a nested event loop,
// as a modal dialog does, until the test answers it, it times out (a guard
// that fails the test), or abortPasswordInfo closes it.
class ZAtPanel : public ZAuthenticator {
    Z_OBJECT(ZAtPanel)
public:
    ZAtPanel() = default;

    // Main thread only, as the questions.
    std::vector<std::string> journal;
    bool offMainThread = false;
    int inside = 0;
    int mostInside = 0;
    int answerAfterMs = 30;
    std::function<void()> whileShown;

protected:
    std::shared_ptr<ZPasswordInfo> passwordInfo() override
    {
        offMainThread = offMainThread || !zIsMainThread();
        mostInside = std::max(mostInside, ++inside);
        const QString shown = title();
        journal.push_back("show " + shown.toStdString());
        QEventLoop loop;
        m_loop = &loop;
        m_aborted = false;
        QTimer::singleShot(answerAfterMs, &loop, &QEventLoop::quit);
        if (whileShown)
            QTimer::singleShot(0, &loop, std::exchange(whileShown, nullptr));
        loop.exec();
        m_loop = nullptr;
        --inside;
        if (m_aborted)
            zb::raise(ZUserAbortException, nullptr, "Cancel");
        return ZPasswordInfo::passwordInfoWithUserName(userName(), QStringLiteral("pw-") + shown, false);
    }
    void abortPasswordInfo() override
    {
        offMainThread = offMainThread || !zIsMainThread();
        journal.push_back("abort " + title().toStdString());
        m_aborted = true;
        if (m_loop)
            m_loop->quit();
    }

private:
    QEventLoop *m_loop = nullptr; // the question on screen, while passwordInfo runs
    bool m_aborted = false;
};

// Asks for a password on its job's thread and keeps the outcome.
class ZAtAsker : public ZObject {
    Z_OBJECT(ZAtAsker)
public:
    std::shared_ptr<ZAuthenticator> authenticator;
    QString title;

    std::atomic<bool> asking{false};

    void ask()
    {
        asking = true;
        std::string result;
        try {
            const auto info = authenticator->requestPasswordInfoForURL(
                ZURL::fromString(QStringLiteral("imap://ann@mail.example.org")), title,
                QStringLiteral("Password?"), false);
            result = info ? info->password().toStdString() : "nil";
        } catch (const ZException &e) {
            result = (e.name() + QLatin1Char(' ') + e.reason()).toStdString();
        }
        std::lock_guard lock(m_mutex);
        m_outcome = result;
    }
    std::string outcome() const
    {
        std::lock_guard lock(m_mutex);
        return m_outcome;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_outcome; // guarded by m_mutex; empty until answered
};

std::shared_ptr<ZAtAsker> asker(const std::shared_ptr<ZAuthenticator> &authenticator, const char *title)
{
    auto a = std::make_shared<ZAtAsker>();
    a->authenticator = authenticator;
    a->title = QString::fromLatin1(title);
    return a;
}
} // namespace

Z_DEFINE_CLASS(ZAtPanel, ZAuthenticator, 0) {}
Z_DEFINE_CLASS(ZAtAsker, ZObject, 0)
{
    cls.addMethod("ask", &ZAtAsker::ask);
}

TEST(ZAuthenticator, OtherThreadsQuestionsAreAnsweredOnTheMainThreadOneAtATime)
{
    // Three threads ask at once; each question runs a nested loop, in which
    // the other questions' wake-ups arrive and must not open a second one.
    auto panel = std::make_shared<ZAtPanel>();
    std::vector<std::shared_ptr<ZAtAsker>> askers{asker(panel, "1"), asker(panel, "2"), asker(panel, "3")};
    std::vector<std::thread> threads;
    for (const auto &a : askers)
        threads.emplace_back([a] { a->ask(); });
    const bool answered = zWaitUntil([&] {
        return std::all_of(askers.begin(), askers.end(), [](const auto &a) { return !a->outcome().empty(); });
    });
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(answered);
    for (const auto &a : askers)
        EXPECT_EQ(a->outcome(), "pw-" + a->title.toStdString());
    EXPECT_FALSE(panel->offMainThread);
    EXPECT_EQ(panel->mostInside, 1);
    EXPECT_EQ(panel->journal.size(), 3u);
    EXPECT_EQ(panel->userName(), QStringLiteral("ann"));
}

TEST(ZAuthenticator, AbortingTheAskingJobsEndsTheirWaitsAndClosesTheQuestion)
{
    // Two jobs ask; one question is on screen, the other waits its turn.
    // Aborting the jobs, while the question's nested loop runs, closes the
    // one on screen and drops the other unseen.
    auto panel = std::make_shared<ZAtPanel>();
    panel->answerAfterMs = 20000; // the test fails before this answer comes
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::create();
    auto first = asker(panel, "A");
    auto second = asker(panel, "B");
    // Once both jobs run and ask (the second one's question may still be on
    // its way to the queue: then its job's abort stops it there).
    std::function<void()> abortWhenBothAsk = [&] {
        if (first->asking && second->asking)
            center->abortAllRunningJobs();
        else
            QTimer::singleShot(5, abortWhenBothAsk);
    };
    panel->whileShown = [&] { abortWhenBothAsk(); };
    ASSERT_TRUE(center->postJob(ZJob::jobWithTarget(first, zsel("ask"))));
    ASSERT_TRUE(center->postJob(ZJob::jobWithTarget(second, zsel("ask"))));
    const bool ended =
        zWaitUntil([&] { return !first->outcome().empty() && !second->outcome().empty(); }, 20000);
    center->shutdown();
    ASSERT_TRUE(ended);
    EXPECT_EQ(first->outcome(), "ZUserAbortException Aborted");
    EXPECT_EQ(second->outcome(), "ZUserAbortException Aborted");
    ASSERT_TRUE(zWaitUntil([&] { return panel->inside == 0; }));
    ASSERT_EQ(panel->journal.size(), 2u);
    EXPECT_EQ(panel->journal[0].substr(5), panel->journal[1].substr(6));
    EXPECT_EQ(panel->journal[1].substr(0, 6), "abort ");
    EXPECT_FALSE(panel->offMainThread);
}

TEST(ZAuthenticator, MainThreadQuestionWhileAnotherIsOnScreenFailsLoudly)
{
    // While a job thread's question runs its nested loop, main-thread code
    // asks too: it cannot wait for the question below it on its own stack.
    auto panel = std::make_shared<ZAtPanel>();
    std::string nested;
    panel->whileShown = [&] {
        try {
            panel->requestPasswordInfoForURL(ZURL::fromString(QStringLiteral("pop://bob@pop.example.org")),
                                             QStringLiteral("nested"), QString(), false);
            nested = "answered";
        } catch (const ZException &e) {
            nested = (e.name() + QLatin1Char(' ') + e.reason()).toStdString();
        }
    };
    auto a = asker(panel, "outer");
    std::thread t([a] { a->ask(); });
    const bool answered = zWaitUntil([&] { return !a->outcome().empty(); });
    t.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(nested, "NSInternalInconsistencyException A password question is already being "
                      "answered on the main thread");
    EXPECT_EQ(a->outcome(), "pw-outer");
    EXPECT_EQ(panel->journal, std::vector<std::string>{"show outer"});

    // On the main thread, with nothing on screen, a question is answered at once.
    const auto info = panel->requestPasswordInfoForURL(ZURL::fromString(QStringLiteral("pop://bob@pop.example.org")),
                                                       QStringLiteral("direct"), QString(), false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->password(), QStringLiteral("pw-direct"));
    EXPECT_EQ(info->userName(), QStringLiteral("bob"));
}
