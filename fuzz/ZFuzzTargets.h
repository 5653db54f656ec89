#pragma once
// The replay program holds every fuzz target at once: each target's entry
// point is compiled under a name of its own, and the build lists them here.
#include <cstddef>
#include <cstdint>

struct ZFuzzTarget {
    const char *name;
    int (*entry)(const uint8_t *data, size_t size);
};

// Ends with a row whose name is null.
extern const ZFuzzTarget ZFuzzTargets[];
