#pragma once
// Which thread am I on? The main thread is the one that runs the Qt event
// loop (the thread of the QCoreApplication instance).

bool zIsMainThread();
// Aborts in debug builds when called off the main thread; names the caller.
void zAssertMainThread(const char *where);
// Aborts in debug builds when called on the main thread (work that may wait
// for a lock held elsewhere or for a server); names the caller.
void zAssertNotMainThread(const char *where);
