/*
 * Implements the root class on top of the class registry. The virtual zclass() leads from an
 * instance to its ZClass, and the names, kind tests and selector lookups of instances build on it.
 * Class objects branch off first, because their selectors are in their own class-method table. A
 * performed selector ends in performSelectorWithArguments, which finds the record and runs its
 * current implementation.
 */
#include "Platform/runtime/ZObject.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

ZObject::~ZObject() = default;

ZClass *ZObject::staticClass()
{
    // Registered on first use, so a subclass whose initialiser runs earlier, in another source,
    // still finds its root registered.
    static ZClass *const c = ZClass::registerClass("ZObject", nullptr, 0,
                                                   zFactoryFor<ZObject>(), nullptr);
    return c;
}

[[maybe_unused]] static ZClass *const ZObject_zregistered = ZObject::staticClass();

ZClass *ZObject::zclass() const
{
    return staticClass();
}

QString ZObject::className() const
{
    return zclass()->name();
}

bool ZObject::isKindOfClass(const ZClass *cls) const
{
    if (!cls)
        return false;
    // A class object is of kind ZClass and ZObject, not of the class it stands for.
    if (isClassObject())
        return cls == ZClass::staticClass() || cls == ZObject::staticClass();
    return zclass()->isSubclassOfClass(cls);
}

bool ZObject::isMemberOfClass(const ZClass *cls) const
{
    if (isClassObject())
        return cls == ZClass::staticClass();
    return cls && zclass() == cls;
}

QString ZObject::description() const
{
    return zFormat("<%@: %p>", className(), static_cast<const void *>(this));
}

bool ZObject::respondsToSelector(ZSelector sel) const
{
    if (sel.isNull())
        return false;
    if (isClassObject())
        return static_cast<const ZClass *>(this)->lookupClassMethod(sel) != nullptr;
    return zclass()->lookupInstanceMethod(sel) != nullptr;
}

QVariant ZObject::performSelector(ZSelector sel, const QVariant &a1, const QVariant &a2,
                                  const QVariant &a3)
{
    // Passes three arguments even when fewer were given; methods added through addMethod read just
    // as many as their arity.
    return performSelectorWithArguments(sel, QVariantList{a1, a2, a3});
}

QVariant ZObject::performSelectorWithArguments(ZSelector sel, const QVariantList &args)
{
    const bool isClass = isClassObject();
    ZMethod *method = sel.isNull() ? nullptr
                      : isClass    ? static_cast<ZClass *>(this)->lookupClassMethod(sel)
                                   : zclass()->lookupInstanceMethod(sel);
    if (!method) {
        ZException::raise(NSInvalidArgumentException, "%c[%@ %s]: unrecognized selector sent to %s %p",
                          isClass ? '+' : '-', className(), sel.name(),
                          isClass ? "class" : "instance", static_cast<const void *>(this));
    }
    ZIMP imp = ZClass::implementation(method); // keeps this one alive if exchanged meanwhile
    return (*imp)(isClass ? nullptr : this, args);
}

bool zIsEqual(const QVariant &a, const QVariant &b)
{
    const bool aValid = a.isValid(), bValid = b.isValid();
    if (!aValid || !bValid)
        return aValid == bValid;
    const bool aObject = a.metaType() == QMetaType::fromType<ZObjectRef>();
    const bool bObject = b.metaType() == QMetaType::fromType<ZObjectRef>();
    // An object never equals a plain value; two objects compare through isEqual.
    if (aObject || bObject) {
        if (aObject != bObject)
            return false;
        return a.value<ZObjectRef>() == b.value<ZObjectRef>();
    }
    return a == b;
}
