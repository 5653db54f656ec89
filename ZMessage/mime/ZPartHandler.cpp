/*
 * Flattens a MIME tree with a stack of open multiparts in place of recursion. walk() takes one
 * body part at a time and gives it to offer(), which either passes it to the subclass's
 * processPart or pushes a frame for its body parts; those are finished before the enclosing
 * multipart goes on. A false from processPart ends the whole walk, and process() still counts it
 * as done.
 */
#include "ZMessage/mime/ZPartHandler.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPart.h"

Z_DEFINE_CLASS(ZPartHandler, ZObject, 0) {}

struct ZPartHandler::Frame {
    std::shared_ptr<ZMultipart> multipart;
    std::shared_ptr<ZContentType> type;
    qint64 next = 0;
    qint64 count = 0;
};

ZPartHandler::ZPartHandler(std::shared_ptr<ZPart> part)
    : ZPartHandler(std::move(part), {QStringLiteral("appledouble"), QStringLiteral("x-folder")})
{
}

ZPartHandler::ZPartHandler(std::shared_ptr<ZPart> part, const QStringList &undividedSubTypes)
    : _part(std::move(part)), _undividedSubTypes(undividedSubTypes)
{
}

void ZPartHandler::process()
{
    if (_parse) return;
    walk();
    _parse = true;
}

void ZPartHandler::reset()
{
    _parse = false;
    _multiparts.clear();
}

void ZPartHandler::checkIndex(qint64 index, qint64 count, const char *selector) const
{
    if (index < 0 || index >= count)
        ZException::raise(NSRangeException, "*** -[%@ %@]: index (%ld) beyond bounds (%ld)",
                          className(), selector, index, count);
}

bool ZPartHandler::offer(const std::shared_ptr<ZPart> &part,
                         const std::shared_ptr<ZContentType> &enclosingType, QList<Frame> &stack)
{
    if (!part) return false;
    const auto type = part->contentType();
    if (!type || !type->isMediaType(ZMediaTypeMultipart) ||
        _undividedSubTypes.contains(type->subType(), Qt::CaseInsensitive))
        return processPart(part, enclosingType);
    // Null where parts are no longer opened: the structure stays data.
    const auto multipart = zObject<ZMultipart>(part->contentObject());
    // True, so the walk goes on with the next sibling; a multipart that is not opened or is empty
    // is passed over without reaching processPart.
    if (!multipart) return true;
    const qint64 count = multipart->numberOfBodyParts();
    if (count == 0) return true;
    _multiparts.append(multipart);
    stack.append(Frame{multipart, type, 0, count});
    return true;
}

bool ZPartHandler::walk()
{
    QList<Frame> stack;
    if (!offer(_part, nullptr, stack)) return false;
    while (!stack.isEmpty()) {
        Frame &top = stack.last();
        if (top.next >= top.count) {
            stack.removeLast();
            continue;
        }
        // next moves on before offer() runs, because that call may append to the stack and move
        // its frames, after which top dangles. The type is copied out for the same reason.
        const std::shared_ptr<ZPart> bodyPart = top.multipart->bodyPartAtIndex(top.next++);
        const std::shared_ptr<ZContentType> enclosingType = top.type;
        if (!offer(bodyPart, enclosingType, stack)) return false;
    }
    return true;
}
