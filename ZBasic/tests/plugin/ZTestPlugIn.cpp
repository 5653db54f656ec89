// A plug-in program for the bundle tests: one class and one exported function.
#include "Platform/runtime/ZClass.h"

class ZTestPlugInPrincipal : public ZObject {
    Z_OBJECT(ZTestPlugInPrincipal)
public:
    QString greeting() const { return QStringLiteral("hello from the plug-in"); }
};

Z_DEFINE_CLASS(ZTestPlugInPrincipal, ZObject, 0)
{
    cls.addMethod("greeting", &ZTestPlugInPrincipal::greeting);
}

extern "C" int ZTestPlugInAnswer()
{
    return 42;
}
