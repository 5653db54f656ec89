#pragma once
// For the other processes of tests (the children ZTestChild starts): one
// line to standard output. A short line goes in one write, which a pipe
// takes whole, so a kill never leaves half of it. A child that cannot write
// ends with status 3.

#include <QByteArray>
#include <cstdlib>
#include <unistd.h>

inline void zTestChildReport(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    qsizetype at = 0;
    while (at < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.constData() + at, size_t(out.size() - at));
        if (n <= 0)
            std::_Exit(3);
        at += n;
    }
}
