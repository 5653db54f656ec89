/*
 * Finds classes by name through one replaceable function and asks the run time's own table while
 * that function is empty.
 */
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

namespace zpane {

namespace {
ClassLookup &lookup()
{
    // Made on first use, so it does not depend on the order in which static objects are built.
    static ClassLookup s_lookup;
    return s_lookup;
}
} // namespace

ZClass *classNamed(const QString &name)
{
    ZClass *found = lookup() ? lookup()(name) : ZClass::named(name);
    if (!found)
        ZLog("Could not find class %@", name);
    return found;
}

void setClassLookup(ClassLookup replacement)
{
    lookup() = std::move(replacement);
}

} // namespace zpane
