/*
 * Compares the current thread with the one the application object belongs to, and builds debug
 * assertions on that answer.
 */
#include "Platform/core/ZThread.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

bool zIsMainThread()
{
    // Without an application object the answer is false on every thread, so in debug builds
    // zAssertMainThread() aborts then.
    QCoreApplication *app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : false;
}

void zAssertMainThread([[maybe_unused]] const char *where)
{
#ifndef NDEBUG
    if (!zIsMainThread()) {
        std::fprintf(stderr, "%s called off the main thread\n", where);
        std::abort();
    }
#endif
}

void zAssertNotMainThread([[maybe_unused]] const char *where)
{
#ifndef NDEBUG
    if (zIsMainThread()) {
        std::fprintf(stderr, "%s called on the main thread\n", where);
        std::abort();
    }
#endif
}
