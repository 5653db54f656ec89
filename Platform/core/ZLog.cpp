/*
 * Delivers each line to the installed sinks, then to standard error and the system log unless a
 * sink has turned echo off. Sinks live in one process-wide, mutex-guarded map that is never
 * destroyed. Tokens only count up, so the map's order is the order of installation.
 */
#include "Platform/core/ZLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {
struct SinkEntry {
    ZLogSink sink;
    ZLogEcho echo;
};

struct Sinks {
    std::mutex mutex;
    std::map<int, std::shared_ptr<SinkEntry>> entries; // guarded by mutex
    int nextToken = 1;                                  // guarded by mutex
};

Sinks &sinks()
{
    static Sinks *s = new Sinks; // lives past static destruction: threads may still log
    return *s;
}

QByteArray programName()
{
    // Leaked on purpose: exit hooks of other libraries still log after static destructors ran.
    static const QByteArray *const name = new QByteArray([] {
        QByteArray n = QFileInfo(QString::fromLocal8Bit(program_invocation_short_name)).fileName().toLocal8Bit();
        return n.isEmpty() ? QByteArray("Ostrel") : n;
    }());
    return *name;
}
} // namespace

void ZLogLine(const QString &line)
{
    // The entries are copied under the lock and called without it, so a sink may add or remove
    // sinks without deadlocking. The shared pointers keep an entry alive if it is removed
    // meanwhile, and it may still receive this line.
    std::vector<std::shared_ptr<SinkEntry>> current;
    {
        Sinks &s = sinks();
        std::lock_guard lock(s.mutex);
        for (const auto &entry : s.entries)
            current.push_back(entry.second);
    }
    bool echo = true;
    for (const auto &entry : current) {
        if (entry->echo == ZLogEcho::No)
            echo = false;
        entry->sink(line);
    }
    const QByteArray text = line.toUtf8();
    if (echo) {
        const QByteArray stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        std::fprintf(stderr, "%s %s[%d:%ld] %s\n", stamp.constData(), programName().constData(),
                     int(getpid()), long(syscall(SYS_gettid)), text.constData());
        std::fflush(stderr);
        // Passed through "%s" so that a '%' in the line is not read as a format.
        syslog(LOG_NOTICE, "%s", text.constData());
    }
}

int zAddLogSink(ZLogSink sink, ZLogEcho echo)
{
    Sinks &s = sinks();
    std::lock_guard lock(s.mutex);
    const int token = s.nextToken++;
    s.entries.emplace(token, std::make_shared<SinkEntry>(SinkEntry{std::move(sink), echo}));
    return token;
}

void zRemoveLogSink(int token)
{
    // Declared before the lock guard and so destroyed after it: destructors of the sink's captures
    // may then use the log themselves.
    std::shared_ptr<SinkEntry> removed;
    Sinks &s = sinks();
    std::lock_guard lock(s.mutex);
    auto it = s.entries.find(token);
    if (it != s.entries.end()) {
        removed = it->second; // freed after the lock is released
        s.entries.erase(it);
    }
}
