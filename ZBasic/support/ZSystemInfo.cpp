#include "ZBasic/support/ZSystemInfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr size_t hostNameBytes = 512;
}

const char *z_get_login_name()
{
    return getlogin();
}

const char *z_get_domain_name()
{
    // Never destroyed: callers may keep the pointer until the very end.
    static const std::string *const name = new std::string([] {
        char buffer[hostNameBytes + 1] = {};
        if (gethostname(buffer, hostNameBytes) != 0) {
            const int error = errno;
            std::fprintf(stderr, "gethostname: %s\n", std::strerror(error));
            return std::string("unknown");
        }
        // gethostname need not terminate a truncated name.
        buffer[hostNameBytes] = '\0';
        return std::string(buffer);
    }());
    return name->c_str();
}

int z_is_process_native(pid_t)
{
    // There is no translation layer to ask: the control that would tell is
    // absent, and an absent control means "native".
    return 1;
}
