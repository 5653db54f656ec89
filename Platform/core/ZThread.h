#pragma once
// Which thread am I on? The main thread is the one that runs the Qt event
// loop (the thread of the QCoreApplication instance).

bool zIsMainThread();
// Aborts in debug builds when called off the main thread; names the caller.
void zAssertMainThread(const char *where);
