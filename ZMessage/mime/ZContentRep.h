#pragma once
// ZContentRep is a content representation: for the content types it accepts
// it turns a body (a ZContent) into an object and an object back into body
// bytes. The representation classes sit in one process-wide ordered
// registry, and the first class that accepts a type is used; a class
// registered later goes in front of the general class of its media type that
// would otherwise take its type, so the viewer's own HTML and
// multipart/related classes win over the built-in ones.
//
// The class questions (canInitWithContentType, mediaType, subType) are
// virtual members; the registry asks one instance it keeps of each class.
// The registry may be used from any thread; its lock guards only the list,
// and no representation code runs while it is held. Representation
// instances belong to one thread at a time.

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZContent;
class ZContentType;
class ZStream;

class ZContentRep : public ZObject {
    Z_OBJECT(ZContentRep)
public:
    // Whether the class converts bodies of the type (case ignored).
    virtual bool canInitWithContentType(const ZContentType &type) const = 0;
    virtual QString mediaType() const = 0;
    // May be "*" for a class that takes every subtype of its media type.
    virtual QString subType() const = 0;
    // "mediaType/subType".
    QString mimeType() const;

    // The object of the content; empty for a null content or null bytes.
    virtual QVariant objectWithContent(const std::shared_ptr<ZContent> &content) = 0;
    // Writes the object's bytes; nothing for an empty object or a null
    // stream. An object of the wrong kind raises NSInvalidArgumentException
    // "<class> was given <object class> object".
    virtual void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                             const std::shared_ptr<ZContentType> &type) = 0;

    // Adds a class (a registered ZContentRep subclass that can be made
    // without arguments; anything else raises NSInvalidArgumentException).
    // A class already registered stays where it is.
    static void registerContentRepClass(ZClass *cls);
    // Removes the class; an absent one is ignored.
    static void unregisterContentRepClass(ZClass *cls);
    // The first registered class accepting the type; a null type asks for
    // text/plain; charset=us-ascii. Null when none accepts it.
    static ZClass *contentRepClassForContentType(const std::shared_ptr<ZContentType> &type);
    // A new instance of that class, or null.
    static std::shared_ptr<ZContentRep>
    contentRepWithContentType(const std::shared_ptr<ZContentType> &type);
    // The registry in order.
    static QList<ZClass *> contentRepClasses();

protected:
    // Raises NSInvalidArgumentException "%@ was given %@ object" with this
    // class's name and the object's.
    [[noreturn]] void raiseWrongObject(const QVariant &object) const;
    // The class name of an object as the exception texts show it.
    static QString objectClassName(const QVariant &object);
};
