// A plug-in program for the bundle tests that names one of its classes as a
// class of the program is named, so its load must fail.
#include "Platform/runtime/ZClass.h"

namespace {
class ZFile : public ZObject {
    Z_OBJECT(ZFile)
};

class ZClashingPlugInPrincipal : public ZObject {
    Z_OBJECT(ZClashingPlugInPrincipal)
};
} // namespace

Z_DEFINE_CLASS(ZFile, ZObject, 0) {}
Z_DEFINE_CLASS(ZClashingPlugInPrincipal, ZObject, 0) {}

extern "C" int ZTestPlugInAnswer()
{
    return 43;
}
