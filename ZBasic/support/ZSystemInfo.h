#pragma once
// What the process knows about its user and machine. Any thread.

#include <sys/types.h>

// The login name of the user running the process, or null when the system
// cannot tell (no controlling terminal). Owned by the C library; a later call
// may overwrite it.
const char *z_get_login_name();

// The machine's host name, read once and kept for the life of the process;
// "unknown" when it cannot be read. Not owned by the caller.
const char *z_get_domain_name();

// 1 when the process (0 for the current one) runs natively, 0 when it runs
// translated for another processor, -1 on a failure. This system runs every
// process natively.
int z_is_process_native(pid_t pid);
