/*
 * Registers a log sink for the object's lifetime and gathers the lines under a mutex, which the
 * readers take too.
 */
#include "TestSupport/ZLogCapture.h"

#include "Platform/core/ZLog.h"

ZLogCapture::ZLogCapture()
{
    m_token = zAddLogSink(
        [this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        },
        ZLogEcho::No);
}

ZLogCapture::~ZLogCapture()
{
    zRemoveLogSink(m_token);
}

QStringList ZLogCapture::lines() const
{
    // The copy is made under the lock, so callers can walk it while other threads go on logging.
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool ZLogCapture::contains(const QString &text) const
{
    std::lock_guard lock(m_mutex);
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

int ZLogCapture::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_lines.size());
}

void ZLogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}
