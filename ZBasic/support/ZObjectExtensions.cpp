/*
 * Works with objects and numbers whose type is known at run time. The cast and the selector call
 * question the object first, so a null or unsuitable receiver gives null or false. The three
 * raising functions share describe, which turns the receiver into a class name and a kind for
 * their messages. The number readers branch on the type stored in the variant.
 */
#include "ZBasic/support/ZObjectExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZInvocation.h"

namespace {
struct Receiver {
    QByteArray className;
    // Points to a string literal, so nothing owns or frees it.
    const char *kind;
};

// Null gets a description too, so the raising functions can report a null receiver without
// dereferencing it.
Receiver describe(const ZObject *self)
{
    if (!self)
        return {"nil", "instance"};
    return {self->className().toLatin1(), self->isClassObject() ? "class" : "instance"};
}
} // namespace

namespace zb {

std::shared_ptr<ZObject> becomeObjectOfClass(const std::shared_ptr<ZObject> &object,
                                             const ZClass *cls)
{
    return object && object->isKindOfClass(cls) ? object : nullptr;
}

bool tryToPerformSelector(ZObject *object, ZSelector sel, const QVariant &arg1,
                          const QVariant &arg2, QVariant *returnValue)
{
    if (!object || !object->respondsToSelector(sel))
        return false;
    // The method record supplies the arity and whether a value comes back. A class object is
    // itself the ZClass to search, for class methods.
    const ZMethod *method = object->isClassObject()
                                ? static_cast<ZClass *>(object)->lookupClassMethod(sel)
                                : object->zclass()->lookupInstanceMethod(sel);
    QVariantList args;
    // Surplus arguments are dropped: with arity 1, arg2 is never passed.
    if (method->arity >= 1)
        args << arg1;
    if (method->arity >= 2)
        args << arg2;
    QVariant result = object->performSelectorWithArguments(sel, args);
    // For a method without a return value, *returnValue keeps what the caller put there.
    if (returnValue && method->returnsValue)
        *returnValue = result;
    return true;
}

void subclassResponsibility(const ZObject *self, ZSelector sel)
{
    const Receiver r = describe(self);
    ZException::raise(NSGenericException, "subclass %s (%s) should override %s", r.className,
                      r.kind, sel.name());
}

void notImplemented(const ZObject *self, ZSelector sel)
{
    const Receiver r = describe(self);
    ZException::raise(NSGenericException, "method %s not implemented in %s (%s)", sel.name(),
                      r.className, r.kind);
}

void shouldNotImplement(const ZObject *self, ZSelector sel)
{
    const Receiver r = describe(self);
    ZException::raise(NSGenericException, "%s (%s) should not implement %s", r.className, r.kind,
                      sel.name());
}

bool ZB_isSubclassOfClass(const ZClass *cls, const ZClass *other)
{
    return cls && other && cls->isSubclassOfClass(other);
}

qint64 ZB_integerValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return qint64(number.toDouble());
    case QMetaType::Bool:
        return number.toBool() ? 1 : 0;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Values above the signed maximum wrap: 2^64-1 becomes -1.
        return qint64(number.toULongLong());
    default:
        return number.canConvert<qint64>() ? number.toLongLong() : 0;
    }
}

quint64 ZB_unsignedIntegerValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = number.toDouble();
        // C++ leaves converting a negative real straight to unsigned undefined, so it goes through
        // qint64: -1.5 becomes -1, then 2^64-1.
        return d < 0 ? quint64(qint64(d)) : quint64(d);
    }
    case QMetaType::Bool:
        return number.toBool() ? 1 : 0;
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int:
        return quint64(number.toLongLong());
    default:
        return number.canConvert<quint64>() ? number.toULongLong() : 0;
    }
}

} // namespace zb
