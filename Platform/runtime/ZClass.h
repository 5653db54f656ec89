#pragma once
// ZClass: one registered class of the run time: its name, superclass, version
// (archives store it), a factory (archives and plug-ins create objects by class
// name) and its tables of instance and class methods. A ZClass is itself an
// object: used as a target, it answers its class methods. Classes are created
// once and live as long as the process; any thread may look them up. Method
// records are never removed or replaced, so a pointer to one stays valid;
// their implementations may be exchanged (method exchange) only at start-up.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include "Platform/runtime/ZObject.h"

// The implementation of one method: self is null for class methods.
using ZMethodImp = std::function<QVariant(ZObject *self, const QVariantList &args)>;
using ZIMP = std::shared_ptr<const ZMethodImp>;

// One method record. The implementation may be exchanged with another
// record's; the arity and return kind describe the method's signature.
struct ZMethod {
    ZSelector selector;
    int arity = 0;
    bool returnsValue = false;
    ZIMP imp;
};

namespace zruntime {
// Converts a QVariant argument to the parameter type of a registered method.
template <typename T> struct ArgCast {
    static T from(const QVariant &v) { return v.value<T>(); }
};
template <> struct ArgCast<QVariant> {
    static QVariant from(const QVariant &v) { return v; }
};
template <typename T> struct ArgCast<std::shared_ptr<T>> {
    static std::shared_ptr<T> from(const QVariant &v) { return zObject<T>(v); }
};

template <typename R> QVariant toVariant(R &&value)
{
    using D = std::decay_t<R>;
    if constexpr (std::is_same_v<D, QVariant>)
        return value;
    else if constexpr (requires(D d) { zVariant(d); })
        return zVariant(value);
    else
        return QVariant::fromValue(std::forward<R>(value));
}

template <typename F> struct MemberTraits;
template <typename C, typename R, typename... A> struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Return = R;
    using Args = std::tuple<A...>;
};
template <typename C, typename R, typename... A> struct MemberTraits<R (C::*)(A...) const> {
    using Class = C;
    using Return = R;
    using Args = std::tuple<A...>;
};

template <typename F, size_t... I>
QVariant callMember(F f, typename MemberTraits<F>::Class *obj, const QVariantList &args,
                    std::index_sequence<I...>)
{
    using Args = typename MemberTraits<F>::Args;
    if constexpr (std::is_void_v<typename MemberTraits<F>::Return>) {
        (obj->*f)(ArgCast<std::decay_t<std::tuple_element_t<I, Args>>>::from(
            args.value(qsizetype(I)))...);
        return QVariant();
    } else {
        return toVariant((obj->*f)(ArgCast<std::decay_t<std::tuple_element_t<I, Args>>>::from(
            args.value(qsizetype(I)))...));
    }
}

[[noreturn]] void throwWrongReceiver(ZObject *self, const char *expectedClass);

template <typename R, typename... A, size_t... I>
QVariant callStatic(R (*f)(A...), const QVariantList &args, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        f(ArgCast<std::decay_t<A>>::from(args.value(qsizetype(I)))...);
        return QVariant();
    } else {
        return toVariant(f(ArgCast<std::decay_t<A>>::from(args.value(qsizetype(I)))...));
    }
}
} // namespace zruntime

class ZClass final : public ZObject {
public:
    using Factory = std::function<std::shared_ptr<ZObject>()>;
    using Setup = void (*)(ZClass &);

    // Registers a class; called once per class by Z_DEFINE_CLASS. A second
    // class of a name already taken (two plug-ins, or a plug-in and the
    // program) is refused and logged: the class is still made and answered,
    // so the code that defines it keeps working, but the name keeps naming
    // the first class and the refused one is not listed. A loader that must
    // fail on this compares refusedRegistrationsOnThisThread() around it.
    static ZClass *registerClass(const char *name, ZClass *superclass, int version,
                                 Factory factory, Setup setup);
    // How many registrations were refused on the calling thread so far.
    static quint64 refusedRegistrationsOnThisThread();
    // The class registered under name, or null.
    static ZClass *named(const QString &name);
    static QList<ZClass *> allClasses();

    static ZClass *staticClass();
    ZClass *zclass() const override { return const_cast<ZClass *>(this); }
    bool isClassObject() const override { return true; }

    const QString &name() const { return m_name; }
    ZClass *superclass() const { return m_superclass; }
    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }
    // True when this is cls or inherits from it.
    bool isSubclassOfClass(const ZClass *cls) const;
    // A new instance, or null when the class has no factory (abstract classes).
    std::shared_ptr<ZObject> createInstance() const;
    bool hasFactory() const { return bool(m_factory); }
    // The class as a shared object, for use as a job target or argument.
    std::shared_ptr<ZClass> sharedClass() const;

    QString description() const override { return m_name; }

    // Method records along the superclass chain, or null when none.
    ZMethod *lookupInstanceMethod(ZSelector sel) const;
    ZMethod *lookupClassMethod(ZSelector sel) const;
    // Records defined in this very class.
    ZMethod *ownInstanceMethod(ZSelector sel) const;
    ZMethod *ownClassMethod(ZSelector sel) const;

    // Registration of methods (inside the Z_DEFINE_CLASS block).
    template <typename F> void addMethod(const char *selector, F f)
    {
        using T = zruntime::MemberTraits<F>;
        constexpr size_t arity = std::tuple_size_v<typename T::Args>;
        addInstanceMethod(ZSelector(selector), int(arity), !std::is_void_v<typename T::Return>,
                          [f](ZObject *self, const QVariantList &args) -> QVariant {
                              auto *obj = dynamic_cast<typename T::Class *>(self);
                              if (!obj)
                                  zruntime::throwWrongReceiver(self, typeid(typename T::Class).name());
                              return zruntime::callMember(f, obj, args,
                                                          std::make_index_sequence<arity>{});
                          });
    }
    template <typename R, typename... A> void addClassMethod(const char *selector, R (*f)(A...))
    {
        addClassMethodImp(ZSelector(selector), int(sizeof...(A)), !std::is_void_v<R>,
                          [f](ZObject *, const QVariantList &args) -> QVariant {
                              return zruntime::callStatic(f, args, std::index_sequence_for<A...>{});
                          });
    }
    // Adds a method record. A selector this very class already defines keeps
    // its record (callers may hold a pointer to it): the addition is refused,
    // logged, and answers false. Records are never removed or replaced.
    bool addInstanceMethod(ZSelector sel, int arity, bool returnsValue, ZMethodImp imp);
    bool addClassMethodImp(ZSelector sel, int arity, bool returnsValue, ZMethodImp imp);

    // Exchanges the implementations of two records; answers the first
    // record's previous implementation.
    static ZIMP exchangeImplementations(ZMethod *a, ZMethod *b);
    // The record's current implementation, read under the table lock.
    static ZIMP implementation(const ZMethod *m);

    ZClass(const char *name, ZClass *superclass, int version, Factory factory);
    ~ZClass() override;

private:
    enum class Kind { Instance, Class };
    bool addMethodRecord(Kind kind, ZSelector sel, int arity, bool returnsValue, ZMethodImp imp);

    struct Tables;
    QString m_name;
    ZClass *m_superclass;
    int m_version;
    Factory m_factory;
    std::unique_ptr<Tables> m_tables;
};

// Default factory: a new T when T can be made without arguments.
template <typename T> ZClass::Factory zFactoryFor()
{
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        return [] { return std::static_pointer_cast<ZObject>(std::make_shared<T>()); };
    else
        return nullptr;
}

// Defines Name::staticClass() and Name::zclass(), registers the class when the
// library loads, and opens the block that fills its method table:
//   Z_DEFINE_CLASS(ZFoo, ZObject, 1) { cls.addMethod("invoke", &ZFoo::invoke); }
#define Z_DEFINE_CLASS(Name, Super, Version)                                                       \
    static void Name##_zsetup(ZClass &cls);                                                        \
    ZClass *Name::staticClass()                                                                    \
    {                                                                                              \
        static ZClass *const c = ZClass::registerClass(#Name, Super::staticClass(), Version,       \
                                                       zFactoryFor<Name>(), &Name##_zsetup);       \
        return c;                                                                                  \
    }                                                                                              \
    ZClass *Name::zclass() const { return staticClass(); }                                         \
    [[maybe_unused]] static ZClass *const Name##_zregistered = Name::staticClass();               \
    static void Name##_zsetup([[maybe_unused]] ZClass &cls)
