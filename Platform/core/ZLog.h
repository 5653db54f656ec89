#pragma once
// The one logging function: a single line to standard error and the system
// log. Tests capture the lines through a sink. Never log a password or an
// authentication exchange. Any thread.

#include <QString>
#include <functional>

#include "Platform/core/ZFormat.h"

// Writes one line.
void ZLogLine(const QString &line);

// Formats with the safe formatter and writes one line.
template <typename... Args> void ZLog(const char *format, const Args &...args)
{
    ZLogLine(zFormat(format, args...));
}

// A sink receives every line logged while it is installed, on the logging
// thread. While at least one sink is installed with EchoToStandardError::No,
// lines are not written to standard error (tests keep their output quiet).
enum class ZLogEcho { Yes, No };
using ZLogSink = std::function<void(const QString &line)>;
// Returns a token for zRemoveLogSink.
int zAddLogSink(ZLogSink sink, ZLogEcho echo = ZLogEcho::Yes);
void zRemoveLogSink(int token);
