#pragma once
// Kind-tested casts, calls made only when the receiver implements them, the
// raising operations of abstract and forbidden methods, and number readers.

#include <QVariant>
#include <memory>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

namespace zb {

// The object when it is a kind of cls (an instance of it or of a subclass),
// else null. A class object is a kind of ZClass and ZObject only.
std::shared_ptr<ZObject> becomeObjectOfClass(const std::shared_ptr<ZObject> &object,
                                             const ZClass *cls);
template <typename T> std::shared_ptr<T> becomeObjectOfClass(const std::shared_ptr<ZObject> &object)
{
    return std::dynamic_pointer_cast<T>(becomeObjectOfClass(object, T::staticClass()));
}

// False when the object does not implement sel; otherwise calls it with up to
// two object arguments (as many as the method takes), stores a returned value
// in *returnValue when given and the method returns one, and answers true.
bool tryToPerformSelector(ZObject *object, ZSelector sel, const QVariant &arg1,
                          const QVariant &arg2, QVariant *returnValue);
inline bool tryToPerformSelector(ZObject *object, ZSelector sel, QVariant *returnValue)
{
    return tryToPerformSelector(object, sel, QVariant(), QVariant(), returnValue);
}
inline bool tryToPerformSelector(ZObject *object, ZSelector sel, const QVariant &arg1,
                                 QVariant *returnValue)
{
    return tryToPerformSelector(object, sel, arg1, QVariant(), returnValue);
}

// Always raise NSGenericException naming the class, "class" or "instance",
// and the selector ("(null)" for the null selector).
[[noreturn]] void subclassResponsibility(const ZObject *self, ZSelector sel);
[[noreturn]] void notImplemented(const ZObject *self, ZSelector sel);
[[noreturn]] void shouldNotImplement(const ZObject *self, ZSelector sel);

// True when cls is other or inherits from it.
bool ZB_isSubclassOfClass(const ZClass *cls, const ZClass *other);

// The number as a signed or unsigned 64-bit integer; reals are truncated
// toward zero, booleans are 0 or 1, anything else 0.
qint64 ZB_integerValue(const QVariant &number);
quint64 ZB_unsignedIntegerValue(const QVariant &number);

} // namespace zb
