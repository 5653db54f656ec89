#include "Ostrel/viewer/html/ZOWebSupport.h"

namespace ostrel {

bool ZLoadWebKitPlugin()
{
    return false;
}

bool ZShouldUseWebKit()
{
    return ZLoadWebKitPlugin();
}

ZClass *ZWebViewClass()
{
    return nullptr;
}

} // namespace ostrel
