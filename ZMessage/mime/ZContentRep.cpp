/*
 * Keeps the ordered registry of representation classes and answers which class handles a content
 * type. Each entry pairs a class with a prototype instance, and lookups ask the prototypes in list
 * order until one accepts. Readers work on a snapshot copied under the lock, so prototype code
 * runs after the lock is released. Registration works out its place on such a snapshot too, then
 * checks a generation counter before inserting.
 */
#include "ZMessage/mime/ZContentRep.h"

#include <mutex>

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessageRFC822Rep.h"
#include "ZMessage/mime/ZMultipartMixedRep.h"
#include "ZMessage/mime/ZTextHTMLRep.h"
#include "ZMessage/mime/ZTextReps.h"

Z_DEFINE_CLASS(ZContentRep, ZObject, 0) {}

namespace {

// One registered class and the instance that answers its class questions.
struct Entry {
    ZClass *cls = nullptr;
    std::shared_ptr<const ZContentRep> prototype;
};

// Checks descent and factory before making the instance, and the cast covers a factory that
// returns nothing or another kind of object. A caller that gets a result can use it without a null
// test.
std::shared_ptr<const ZContentRep> prototypeOf(ZClass *cls)
{
    std::shared_ptr<ZContentRep> rep;
    if (cls && cls->isSubclassOfClass(ZContentRep::staticClass()) && cls->hasFactory())
        rep = std::dynamic_pointer_cast<ZContentRep>(cls->createInstance());
    if (!rep)
        ZException::raise(NSInvalidArgumentException,
                          "*** +[ZContentRep registerContentRepClass:]: %@ is not a content "
                          "representation class",
                          cls ? cls->name() : QStringLiteral("(null)"));
    return rep;
}

struct Registry {
    // Filled, in this order, with the built-in classes.
    Registry()
    {
        // This runs inside the first registry() call, while the static is still being initialised,
        // so the constructors of these classes must not call registry() themselves.
        for (ZClass *cls : {ZTextPlainRep::staticClass(), ZTextHTMLRep::staticClass(),
                            ZTextEnrichedRep::staticClass(), ZMultipartMixedRep::staticClass(),
                            ZMessageRFC822Rep::staticClass()})
            entries.append(Entry{cls, prototypeOf(cls)});
    }

    std::mutex mutex;
    QList<Entry> entries;   // guarded by mutex
    // Each insertion or removal must raise this under the same lock; a missed step would let a
    // registration insert at an index worked out for an older list.
    quint64 generation = 0; // guarded by mutex; counts changes of entries
};

Registry &registry()
{
    static Registry r;
    return r;
}

QList<Entry> snapshot(quint64 *generation = nullptr)
{
    // QList shares its data until one side changes, so the copy is cheap, and a later insertion or
    // removal leaves the snapshot as it was.
    Registry &r = registry();
    const std::lock_guard lock(r.mutex);
    if (generation) *generation = r.generation;
    return r.entries;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a new class goes: in front of the first class of its media type
// that has its subtype or accepts its type; else right after the run of
// classes of its media type; else at the end.
qsizetype insertionIndex(const QList<Entry> &entries, const ZContentRep &rep)
{
    const QString mediaType = rep.mediaType();
    const QString subType = rep.subType();
    const ZContentType type(mediaType, subType);
    bool afterSameMediaType = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ZContentRep &entry = *entries.at(i).prototype;
        if (sameName(entry.mediaType(), mediaType)) {
            if (sameName(entry.subType(), subType) || entry.canInitWithContentType(type)) return i;
            afterSameMediaType = true;
        } else if (afterSameMediaType) {
            return i;
        }
    }
    return entries.size();
}

bool contains(const QList<Entry> &entries, const ZClass *cls)
{
    return std::any_of(entries.begin(), entries.end(),
                       [cls](const Entry &e) { return e.cls == cls; });
}

} // namespace

QString ZContentRep::mimeType() const
{
    return mediaType() + QLatin1Char('/') + subType();
}

void ZContentRep::registerContentRepClass(ZClass *cls)
{
    // Spares making a prototype for a class that is already in the list.
    if (contains(snapshot(), cls)) return;
    const auto prototype = prototypeOf(cls);
    // The placing asks the registered classes, which must not happen under
    // the lock; a registration that slipped in meanwhile makes us look again.
    for (;;) {
        quint64 generation = 0;
        const QList<Entry> entries = snapshot(&generation);
        if (contains(entries, cls)) return;
        const qsizetype at = insertionIndex(entries, *prototype);
        Registry &r = registry();
        const std::lock_guard lock(r.mutex);
        // The index belongs to the snapshot, so any change since then makes it stale. Continuing
        // leaves the scope of the lock guard and releases the mutex before the next round asks the
        // prototypes again.
        if (r.generation != generation) continue;
        r.entries.insert(at, Entry{cls, prototype});
        ++r.generation;
        return;
    }
}

void ZContentRep::unregisterContentRepClass(ZClass *cls)
{
    Registry &r = registry();
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // the prototype's destructor runs with the mutex free.
    std::shared_ptr<const ZContentRep> released;
    const std::lock_guard lock(r.mutex);
    for (qsizetype i = 0; i < r.entries.size(); ++i) {
        if (r.entries.at(i).cls == cls) {
            released = r.entries.at(i).prototype;
            r.entries.removeAt(i);
            ++r.generation;
            return;
        }
    }
}

ZClass *ZContentRep::contentRepClassForContentType(const std::shared_ptr<ZContentType> &type)
{
    const auto asked = type ? type : ZContentType::contentType();
    // The loop holds its own snapshot, so a class unregistered during the search can still be
    // returned.
    for (const Entry &entry : snapshot()) {
        if (entry.prototype->canInitWithContentType(*asked)) return entry.cls;
    }
    return nullptr;
}

std::shared_ptr<ZContentRep>
ZContentRep::contentRepWithContentType(const std::shared_ptr<ZContentType> &type)
{
    ZClass *cls = contentRepClassForContentType(type);
    // The caller gets an instance of its own; the prototype is shared between threads and serves
    // only for questions.
    return cls ? std::dynamic_pointer_cast<ZContentRep>(cls->createInstance()) : nullptr;
}

QList<ZClass *> ZContentRep::contentRepClasses()
{
    QList<ZClass *> classes;
    for (const Entry &entry : snapshot())
        classes.append(entry.cls);
    return classes;
}

void ZContentRep::raiseWrongObject(const QVariant &object) const
{
    ZException::raise(NSInvalidArgumentException, "%@ was given %@ object", className(),
                      objectClassName(object));
}

QString ZContentRep::objectClassName(const QVariant &object)
{
    if (const auto o = zObject(object)) return o->className();
    // A plain value shows its Qt type name, such as "QString"; an invalid variant has none and
    // gives a null string.
    return QString::fromLatin1(object.metaType().name());
}
