/*
 * Keeps the process-wide table of runtime classes and the methods each class defines.
 * registerClass() enters a class under its name and then runs its setup, which can add methods;
 * lookups afterwards walk from a class up through its superclasses. A single shared mutex guards
 * the names, all method tables and the implementation held in each method record: readers share
 * it, changes take it alone. It is not recursive, so code that holds it must not call another
 * method here that locks.
 */
#include "Platform/runtime/ZClass.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <QHash>
#include <mutex>
#include <shared_mutex>
#include <vector>

struct ZClass::Tables {
    // Records are never removed or moved, so pointers to them stay valid.
    QHash<ZSelector, std::shared_ptr<ZMethod>> instanceMethods;
    QHash<ZSelector, std::shared_ptr<ZMethod>> classMethods;
};

namespace {
struct Registry {
    std::shared_mutex mutex;                          // guards classes and every method table
    QHash<QString, std::shared_ptr<ZClass>> classes;  // guarded by mutex
    // Classes refused for a name already taken; kept alive, since the code
    // that defined them holds on to them, but never found by name.
    std::vector<std::shared_ptr<ZClass>> refused; // guarded by mutex
};

// Counted per thread so that a caller can compare the value before and after its own registration
// without seeing refusals from other threads.
thread_local quint64 t_refusedRegistrations = 0;

Registry &registry()
{
    // Created on first use, so static initialisers can register classes in any order, and
    // deliberately not deleted, so lookups still work while other statics are being destroyed.
    static Registry *r = new Registry; // classes live as long as the process
    return *r;
}

// Does not lock: the caller must hold the registry mutex. The raw pointer stays usable after the
// lock is released because the table keeps owning the record.
ZMethod *findOwn(const QHash<ZSelector, std::shared_ptr<ZMethod>> &table, ZSelector sel)
{
    auto it = table.constFind(sel);
    return it == table.cend() ? nullptr : it->get();
}
} // namespace

namespace zruntime {
void throwWrongReceiver(ZObject *self, const char *expectedClass)
{
    ZException::raise(NSInvalidArgumentException, "method of %s sent to %@", expectedClass,
                      self ? self->description() : QStringLiteral("(null)"));
}
} // namespace zruntime

ZClass::ZClass(const char *name, ZClass *superclass, int version, Factory factory)
    : m_name(QString::fromLatin1(name)), m_superclass(superclass), m_version(version),
      m_factory(std::move(factory)), m_tables(std::make_unique<Tables>())
{}

// Defined here because destroying the unique_ptr needs the complete Tables type.
ZClass::~ZClass() = default;

// Returns a usable class even when the name is taken: the newcomer is kept, gets its setup and can
// be used through the pointer, but named() goes on finding the first one.
ZClass *ZClass::registerClass(const char *name, ZClass *superclass, int version, Factory factory,
                              Setup setup)
{
    auto cls = std::make_shared<ZClass>(name, superclass, version, std::move(factory));
    bool refused = false;
    {
        Registry &r = registry();
        std::unique_lock lock(r.mutex);
        refused = r.classes.contains(cls->m_name);
        if (refused)
            r.refused.push_back(cls);
        else
            r.classes.insert(cls->m_name, cls);
    }
    if (refused) {
        ++t_refusedRegistrations;
        ZLog("class %@ is already registered; a second class of that name is refused",
             cls->m_name);
    }
    // Method registration takes the lock itself.
    if (setup)
        setup(*cls);
    return cls.get();
}

quint64 ZClass::refusedRegistrationsOnThisThread()
{
    return t_refusedRegistrations;
}

ZClass *ZClass::staticClass()
{
    // The superclass is an argument, so ZObject is registered first. With a null factory,
    // createInstance() on this class returns null.
    static ZClass *const c = registerClass("ZClass", ZObject::staticClass(), 0, nullptr, nullptr);
    return c;
}

// Forces registration during static initialisation, so that named("ZClass") works before anyone
// has called staticClass().
[[maybe_unused]] static ZClass *const ZClass_zregistered = ZClass::staticClass();

ZClass *ZClass::named(const QString &name)
{
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.classes.constFind(name);
    return it == r.classes.cend() ? nullptr : it->get();
}

// A snapshot in no particular order; refused classes are not in it.
QList<ZClass *> ZClass::allClasses()
{
    Registry &r = registry();
    std::shared_lock lock(r.mutex);
    QList<ZClass *> all;
    for (const auto &c : r.classes)
        all << c.get();
    return all;
}

// A class counts as a subclass of itself. Identity is the pointer, not the name, and a null
// argument gives false.
bool ZClass::isSubclassOfClass(const ZClass *cls) const
{
    for (const ZClass *c = this; c; c = c->m_superclass)
        if (c == cls)
            return true;
    return false;
}

std::shared_ptr<ZObject> ZClass::createInstance() const
{
    return m_factory ? m_factory() : nullptr;
}

std::shared_ptr<ZClass> ZClass::sharedClass() const
{
    // This very class: a refused one shares its name with another.
    return std::static_pointer_cast<ZClass>(std::const_pointer_cast<ZObject>(sharedSelf()));
}

ZMethod *ZClass::ownInstanceMethod(ZSelector sel) const
{
    std::shared_lock lock(registry().mutex);
    return findOwn(m_tables->instanceMethods, sel);
}

ZMethod *ZClass::ownClassMethod(ZSelector sel) const
{
    std::shared_lock lock(registry().mutex);
    return findOwn(m_tables->classMethods, sel);
}

// The nearest definition wins, which is how a subclass overrides. One lock covers the whole walk;
// calling ownInstanceMethod() in the loop would lock the mutex a second time on the same thread,
// which is undefined.
ZMethod *ZClass::lookupInstanceMethod(ZSelector sel) const
{
    std::shared_lock lock(registry().mutex);
    for (const ZClass *c = this; c; c = c->m_superclass)
        if (ZMethod *m = findOwn(c->m_tables->instanceMethods, sel))
            return m;
    return nullptr;
}

ZMethod *ZClass::lookupClassMethod(ZSelector sel) const
{
    std::shared_lock lock(registry().mutex);
    for (const ZClass *c = this; c; c = c->m_superclass)
        if (ZMethod *m = findOwn(c->m_tables->classMethods, sel))
            return m;
    return nullptr;
}

// The first definition of a selector stays: a second one in the same table is logged and gives
// false. Instance and class methods have separate tables, so the same selector may appear once in
// each.
bool ZClass::addMethodRecord(Kind kind, ZSelector sel, int arity, bool returnsValue,
                             ZMethodImp imp)
{
    auto m = std::make_shared<ZMethod>(
        ZMethod{sel, arity, returnsValue, std::make_shared<const ZMethodImp>(std::move(imp))});
    bool added;
    {
        std::unique_lock lock(registry().mutex);
        auto &table = kind == Kind::Instance ? m_tables->instanceMethods : m_tables->classMethods;
        added = !table.contains(sel);
        if (added)
            table.insert(sel, std::move(m));
    }
    // Logged after the lock is released, so that the logging code does not run under the registry
    // mutex.
    if (!added)
        ZLog("%c[%@ %s] is already defined; the new method is refused",
             kind == Kind::Instance ? '-' : '+', m_name, sel.name());
    return added;
}

bool ZClass::addInstanceMethod(ZSelector sel, int arity, bool returnsValue, ZMethodImp imp)
{
    return addMethodRecord(Kind::Instance, sel, arity, returnsValue, std::move(imp));
}

bool ZClass::addClassMethodImp(ZSelector sel, int arity, bool returnsValue, ZMethodImp imp)
{
    return addMethodRecord(Kind::Class, sel, arity, returnsValue, std::move(imp));
}

// Swaps only the implementations; selector, arity and returnsValue stay with their records, so
// pointers obtained from earlier lookups see the change. Returns what a had before, or null
// without any change if either argument is null.
ZIMP ZClass::exchangeImplementations(ZMethod *a, ZMethod *b)
{
    if (!a || !b)
        return nullptr;
    std::unique_lock lock(registry().mutex);
    ZIMP previous = a->imp;
    std::swap(a->imp, b->imp);
    return previous;
}

// Returns a shared copy taken under the lock, so the caller can go on using it after an exchange
// has put another implementation in the record.
ZIMP ZClass::implementation(const ZMethod *m)
{
    if (!m)
        return nullptr;
    std::shared_lock lock(registry().mutex);
    return m->imp;
}
