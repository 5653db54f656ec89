#pragma once
// The bytes the process holds on the heap now, for tests that bound memory:
// the sanitizer's own count under AddressSanitizer or ThreadSanitizer (their
// allocator replaces the C library's), else the C library's. Counts every
// thread's allocations. Any thread.

#include <QtGlobal>

quint64 zAllocatedBytes();
