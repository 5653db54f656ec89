#pragma once
// Shared set-up of the socket tests: fresh in-memory user defaults and a test
// resolver with a clean address cache for each test.

#include <QDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZTestResolver.h"

class ZNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        ZHostLookup::setClock([this] { return m_now.load(); });
    }
    void TearDown() override { ZUserDefaults::setStandardUserDefaults(nullptr); }

    ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
    void advanceClock(double seconds) { m_now = m_now.load() + seconds; }

    std::atomic<double> m_now{1000.0};
    std::shared_ptr<ZTestResolver> m_resolver = std::make_shared<ZTestResolver>();
    ZTestResolverScope m_resolverScope{m_resolver};
};

// Runs f on a thread of its own and returns its outcome: the exception it
// raised, or none.
struct ZOutcome {
    bool raised = false;
    ZException exception;
};
inline std::future<ZOutcome> zRunAsync(std::function<void()> f)
{
    return std::async(std::launch::async, [f = std::move(f)] {
        ZOutcome outcome;
        try {
            f();
        } catch (const ZException &e) {
            outcome.raised = true;
            outcome.exception = e;
        }
        return outcome;
    });
}

// The outcome of f, or a failure when it did not end within 10 seconds.
inline ZOutcome zOutcomeOf(std::future<ZOutcome> &future)
{
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the operation did not end";
        future.wait();
    }
    return future.get();
}

inline int zOpenDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}
