/*
 * Lets a test hold a command's work at a known point and see when it ends. run() waits for
 * release() or an abort, unless blocking is switched off, and then performs the step that was set.
 * One mutex and condition variable serve the waiting work and the waiting test alike, so wake-ups
 * notify all waiters.
 */
#include "ZTestCommands.h"

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"

#include <chrono>

ZTcAccount::ZTcAccount(const QString &name, std::shared_ptr<ZObject> server, const QString &identifier)
    : m_name(name), m_identifier(identifier.isNull() ? name : identifier), m_server(std::move(server))
{
}

bool ZTcAccount::isEqual(const ZObject &other) const
{
    const auto *account = dynamic_cast<const ZTcAccount *>(&other);
    return account && account->m_identifier == m_identifier;
}

size_t ZTcAccount::hash() const
{
    return qHash(m_identifier);
}

void ZTcWork::release()
{
    std::lock_guard guard(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

void ZTcWork::wake()
{
    std::lock_guard guard(m_mutex);
    m_changed.notify_all();
}

void ZTcWork::setStep(std::function<void()> step)
{
    std::lock_guard guard(m_mutex);
    m_step = std::move(step);
}

void ZTcWork::setBlocks(bool blocks)
{
    std::lock_guard guard(m_mutex);
    m_blocks = blocks;
}

bool ZTcWork::waitUntilFinished(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished.load(); });
}

void ZTcWork::run(const ZCommand &command)
{
    std::function<void()> step;
    {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.wait(lock, [&] { return !m_blocks || m_released || command.hasAborted(); });
        // Copied so that the step runs without the mutex and may itself call release() or
        // setStep().
        step = m_step;
    }
    // Its destructor runs on a throw as well, so waitUntilFinished also sees work that was aborted
    // or whose step raised.
    struct Finish {
        ZTcWork &work;
        ~Finish()
        {
            std::lock_guard guard(work.m_mutex);
            work.m_finished = true;
            work.m_changed.notify_all();
        }
    } finish{*this};
    if (command.hasAborted())
        throw ZException(ZUserAbortException, QStringLiteral("Aborted"));
    if (step)
        step();
}
