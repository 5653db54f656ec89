#pragma once
// ZObject: the root of every non-UI class. It gives each object a registered
// class (ZClass) that names it, tells its kind and answers which selectors it
// implements, so that jobs, archives, key-binding files and plug-ins can name
// classes and methods as data. Objects are owned through std::shared_ptr.
//
// A class joins the run time with Z_OBJECT(Name) in its body and
// Z_DEFINE_CLASS(Name, Super, version) { ...method table... } in its source.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

#include "Platform/runtime/ZSelector.h"

class ZClass;

class ZObject : public std::enable_shared_from_this<ZObject> {
public:
    ZObject() = default;
    ZObject(const ZObject &) = delete;
    ZObject &operator=(const ZObject &) = delete;
    virtual ~ZObject();

    static ZClass *staticClass();
    // The registered class of the object's dynamic type.
    virtual ZClass *zclass() const;
    // Class objects (ZClass) answer true; their selectors are class methods.
    virtual bool isClassObject() const { return false; }

    QString className() const;
    bool isKindOfClass(const ZClass *cls) const;
    bool isMemberOfClass(const ZClass *cls) const;

    // Identity by default; value classes override both together.
    virtual bool isEqual(const ZObject &other) const { return this == &other; }
    virtual size_t hash() const { return size_t(quintptr(this)); }
    // Text for "%@": "<ClassName: 0x...>" unless overridden.
    virtual QString description() const;

    bool respondsToSelector(ZSelector sel) const;
    // Calls the method registered for sel with the given arguments (missing
    // ones are empty). Raises NSInvalidArgumentException when the object does
    // not implement sel. Exceptions of the method pass through unchanged.
    QVariant performSelector(ZSelector sel, const QVariant &a1 = {}, const QVariant &a2 = {},
                             const QVariant &a3 = {});
    QVariant performSelectorWithArguments(ZSelector sel, const QVariantList &args);

    // shared_from_this that answers null instead of throwing when the object
    // is not (or no longer) owned by a shared_ptr.
    std::shared_ptr<ZObject> sharedSelf() { return weak_from_this().lock(); }
    std::shared_ptr<const ZObject> sharedSelf() const { return weak_from_this().lock(); }
};

// A ZObject carried inside a QVariant (user info, arguments, mixed lists).
// Two references are equal when both are null or the objects are isEqual.
struct ZObjectRef {
    std::shared_ptr<ZObject> object;

    friend bool operator==(const ZObjectRef &a, const ZObjectRef &b)
    {
        if (a.object == b.object)
            return true;
        if (!a.object || !b.object)
            return false;
        return a.object->isEqual(*b.object);
    }
    friend bool operator!=(const ZObjectRef &a, const ZObjectRef &b) { return !(a == b); }
};
Q_DECLARE_METATYPE(ZObjectRef)

// Wraps an object for a QVariant; a null pointer gives an empty QVariant.
template <typename T> QVariant zVariant(const std::shared_ptr<T> &object)
{
    if (!object)
        return QVariant();
    return QVariant::fromValue(ZObjectRef{std::static_pointer_cast<ZObject>(object)});
}

// The object inside a QVariant when it is a T, else null.
template <typename T = ZObject> std::shared_ptr<T> zObject(const QVariant &value)
{
    if (!value.isValid() || value.metaType() != QMetaType::fromType<ZObjectRef>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<ZObjectRef>().object);
}

// Equality of two QVariants the way the design compares objects: ZObjects
// with isEqual, everything else with QVariant's own comparison. Two empty
// values are equal; an empty value never equals an object.
bool zIsEqual(const QVariant &a, const QVariant &b);

#define Z_OBJECT(Name)                                                                             \
public:                                                                                            \
    static ZClass *staticClass();                                                                  \
    ZClass *zclass() const override;                                                               \
                                                                                                   \
private:
