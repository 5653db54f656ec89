#pragma once
// Commands and accounts for the tests of commands, job admission, the
// progress panel and failure reports. A test command belongs to any family
// (ZTcCommand<ZPOP3CheckMailCommand>...); its work waits until the test
// releases it or the command is aborted (a cancel then raises
// ZUserAbortException "Aborted", as an aborted service would), then does
// what the test set (raise, run a step). An account has a name, an
// identifier it is compared by, and an optional outgoing server.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/core/ZPostedCommand.h"
#include "Platform/runtime/ZObject.h"

class ZTcAccount : public ZObject, public ZCommandAccount {
public:
    explicit ZTcAccount(const QString &name, std::shared_ptr<ZObject> server = nullptr,
                        const QString &identifier = QString());

    QString name() const override { return m_name; }
    std::shared_ptr<ZObject> outgoingServer() const override { return m_server; }
    // Equal when the identifiers are (the name when none was given).
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

private:
    QString m_name;
    QString m_identifier;
    std::shared_ptr<ZObject> m_server;
};

// The work of a test command; any thread.
class ZTcWork {
public:
    // Lets waiting work go on (and later work not wait at all).
    void release();
    // Ends a wait because the command was aborted.
    void wake();
    // What the work does after its wait; nothing by default.
    void setStep(std::function<void()> step);
    // Whether the work waits for release() first (default yes).
    void setBlocks(bool blocks);

    bool hasStarted() const { return m_started; }
    bool hasFinished() const { return m_finished; }
    // Blocks the calling thread (without serving its event loop) until the
    // work has finished or the time passed; true when it finished.
    bool waitUntilFinished(int timeoutMs = 5000);

    void run(const ZCommand &command);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;     // guarded by m_mutex
    bool m_blocks = true;        // guarded by m_mutex
    std::function<void()> m_step; // guarded by m_mutex
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
};

template <typename Family> class ZTcCommand : public Family {
public:
    template <typename... Args> explicit ZTcCommand(Args &&...args) : Family(std::forward<Args>(args)...) {}

    ZTcWork work;
    QString title; // the error title when not empty
    std::atomic<double> progress{-1};

    QString errorTitle() const override { return title.isEmpty() ? Family::errorTitle() : title; }
    double progressValue() const override { return progress; }
    void abort() override
    {
        Family::abort();
        work.wake();
    }

protected:
    void doInvoke() override { work.run(*this); }
};

template <typename Family, typename... Args> std::shared_ptr<ZTcCommand<Family>> zTcCommand(Args &&...args)
{
    return std::make_shared<ZTcCommand<Family>>(std::forward<Args>(args)...);
}
