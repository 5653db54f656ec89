/*
 * Isolates each test's settings and counts notifications. The fixture installs a new settings
 * object as the standard one before the test body and takes it out afterwards, so values set by
 * one test do not reach the next. The counter registers with the default center when built and
 * unregisters when destroyed. Its handler and getters share one mutex, because a notification may
 * arrive on a different thread from the one reading the results.
 */
#pragma once
// What the settings tests share: fresh in-memory settings for each test, and
// a counter of one notification for one object, on any thread.

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ZSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    }
    void TearDown() override { ZUserDefaults::setStandardUserDefaults(nullptr); }
    static ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
};

class ZNoticeCounter {
public:
    ZNoticeCounter(const QString &name, const ZObject *object)
    {
        // The handler keeps a pointer to this counter, so the counter cannot be copied and must
        // unregister before it goes.
        ZNotificationCenter::defaultCenter().addObserver(
            this, name, object, [this](const ZNotification &n) {
                std::lock_guard lock(m_mutex);
                m_threads.push_back(std::this_thread::get_id());
                m_userInfo = n.userInfo();
            });
    }
    ~ZNoticeCounter() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    ZNoticeCounter(const ZNoticeCounter &) = delete;
    ZNoticeCounter &operator=(const ZNoticeCounter &) = delete;

    int count() const
    {
        std::lock_guard lock(m_mutex);
        // One thread id is stored per notification, so their number is the count.
        return int(m_threads.size());
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    QVariantMap lastUserInfo() const
    {
        std::lock_guard lock(m_mutex);
        return m_userInfo;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads; // guarded by m_mutex
    QVariantMap m_userInfo;                 // guarded by m_mutex
};
