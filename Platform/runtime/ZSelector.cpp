#include "Platform/runtime/ZSelector.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace {
// Interned names live as long as the process; the set's nodes never move.
struct SelectorTable {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

SelectorTable &selectorTable()
{
    static SelectorTable *t = new SelectorTable; // never freed: selectors outlive static destruction
    return *t;
}

const char *intern(const char *data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    SelectorTable &t = selectorTable();
    std::lock_guard lock(t.mutex);
    return t.names.emplace(data, size).first->c_str();
}
} // namespace

ZSelector::ZSelector(const char *name) : m_name(name ? intern(name, strlen(name)) : nullptr) {}

ZSelector::ZSelector(const QByteArray &name) : m_name(intern(name.constData(), size_t(name.size()))) {}

ZSelector::ZSelector(const QString &name) : ZSelector(name.toLatin1()) {}

int ZSelector::argumentCount() const
{
    int n = 0;
    for (const char *p = m_name; p && *p; ++p)
        n += (*p == ':');
    return n;
}
