#pragma once
// While it lives, the calling thread checks file permissions the way an
// ordinary user's process does: a privileged user (root, as in containers)
// loses the file-access override capabilities from its effective set, so a
// folder without write permission is not writable for it either. Restored
// when it ends; an unprivileged thread is unchanged.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ZWithoutAccessOverride {
public:
    ZWithoutAccessOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct changed[2] = {m_saved[0], m_saved[1]};
        for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            changed[capability / 32].effective &= ~(1u << (capability % 32));
        m_changed = ::syscall(SYS_capset, &m_header, changed) == 0;
    }
    ~ZWithoutAccessOverride()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    ZWithoutAccessOverride(const ZWithoutAccessOverride &) = delete;
    ZWithoutAccessOverride &operator=(const ZWithoutAccessOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};
