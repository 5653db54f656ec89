/*
 * Swaps the implementations of two methods of a class and finds the class in a superclass chain
 * that a method comes from. The public functions just choose between instance and class methods
 * through Kind and share one path for each job.
 */
#include "ZBasic/support/ZMethodReplacement.h"

#include "Platform/core/ZLog.h"

namespace {
enum class Kind { Instance, Class };

ZMethod *lookup(const ZClass *cls, ZSelector sel, Kind kind)
{
    if (!cls || sel.isNull())
        return nullptr;
    return kind == Kind::Instance ? cls->lookupInstanceMethod(sel) : cls->lookupClassMethod(sel);
}

ZMethod *lookupOrLog(const ZClass *cls, ZSelector sel, Kind kind)
{
    ZMethod *m = lookup(cls, sel, kind);
    if (!m)
        ZLog("%c[%s %s] not found", kind == Kind::Instance ? '-' : '+',
             cls ? cls->name().toLatin1() : QByteArray("(Nil)"),
             sel.isNull() ? "(NULL)" : sel.name());
    return m;
}

ZIMP replace(ZClass *cls, ZSelector replaced, ZSelector replacement, Kind kind)
{
    ZMethod *a = lookupOrLog(cls, replaced, kind);
    if (!a)
        return nullptr;
    ZMethod *b = lookupOrLog(cls, replacement, kind);
    if (!b)
        return nullptr;
    // The exchange gets the two methods, not cls. When one is inherited, the superclass's own
    // method changes, and with it the behaviour of other subclasses that use it.
    return ZClass::exchangeImplementations(a, b);
}

ZClass *definingClass(ZClass *cls, ZSelector sel, Kind kind)
{
    ZMethod *m = lookup(cls, sel, kind);
    if (!m)
        return nullptr;
    // Climbs while the superclass resolves to the very same ZMethod. If B overrides a method of A
    // and C derives from B without overriding it, starting at C moves to B and stops there, since
    // A yields a different ZMethod.
    while (cls->superclass() && lookup(cls->superclass(), sel, kind) == m)
        cls = cls->superclass();
    return cls;
}
} // namespace

ZIMP ZBReplaceInstanceMethod(ZClass *cls, ZSelector replaced, ZSelector replacement)
{
    return replace(cls, replaced, replacement, Kind::Instance);
}

ZIMP ZBReplaceClassMethod(ZClass *cls, ZSelector replaced, ZSelector replacement)
{
    return replace(cls, replaced, replacement, Kind::Class);
}

ZClass *ZBGetClassImplementingInstanceMethod(ZClass *cls, ZSelector sel)
{
    return definingClass(cls, sel, Kind::Instance);
}

ZClass *ZBGetClassImplementingClassMethod(ZClass *cls, ZSelector sel)
{
    return definingClass(cls, sel, Kind::Class);
}
