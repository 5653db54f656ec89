/*
 * Keeps the text parts offered to processPart, with their types, in two parallel lists. The
 * accessors call process() first, so the lists are filled on demand. Changing a filter empties
 * them, which makes indexes obtained earlier stale.
 */
#include "ZMessage/mime/ZTextHandler.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZPart.h"

Z_DEFINE_CLASS(ZTextHandler, ZPartHandler, 0) {}

ZTextHandler::ZTextHandler(std::shared_ptr<ZPart> part) : ZPartHandler(std::move(part)) {}

std::shared_ptr<ZTextHandler> ZTextHandler::handlerWithPart(std::shared_ptr<ZPart> part)
{
    return std::make_shared<ZTextHandler>(std::move(part));
}

void ZTextHandler::setSubTypes(const QStringList &subTypes)
{
    _subTypes = subTypes;
    reset();
}

void ZTextHandler::setIgnoresAttachment(bool ignores)
{
    // Setting the same value keeps the collected parts; only a real change discards them.
    if (ignores == _ignoresAttachment) return;
    _ignoresAttachment = ignores;
    reset();
}

void ZTextHandler::reset()
{
    ZPartHandler::reset();
    _parts.clear();
    _contentTypes.clear();
}

qint64 ZTextHandler::numberOfParts()
{
    process();
    return _parts.size();
}

std::shared_ptr<ZPart> ZTextHandler::partAtIndex(qint64 index)
{
    process();
    checkIndex(index, _parts.size(), "partAtIndex:");
    return _parts.at(index);
}

std::shared_ptr<ZContentType> ZTextHandler::contentTypeAtIndex(qint64 index)
{
    process();
    // The size of _parts bounds _contentTypes too, since processPart appends to both together.
    checkIndex(index, _parts.size(), "contentTypeAtIndex:");
    return _contentTypes.at(index);
}

QVariant ZTextHandler::textAtIndex(qint64 index)
{
    const QVariant object = partAtIndex(index)->contentObject();
    if (object.metaType() == QMetaType::fromType<QString>() || zObject<ZAttributedString>(object))
        return object;
    return QVariant();
}

// True covers skipped and collected parts alike; only a null part gives false.
bool ZTextHandler::processPart(const std::shared_ptr<ZPart> &part,
                               const std::shared_ptr<ZContentType> &enclosingType)
{
    Q_UNUSED(enclosingType);
    if (!part) return false;
    const auto type = part->contentType();
    // An untyped part bypasses the filters and is stored with a null type.
    if (type) {
        if (!type->isMediaType(ZMediaTypeText)) return true;
        if (!_subTypes.isEmpty() && !_subTypes.contains(type->subType(), Qt::CaseInsensitive))
            return true;
        // Both a file name and the disposition are needed: an attachment named notes.txt is
        // skipped, an unnamed one is collected.
        if (_ignoresAttachment && !part->fileName().isNull() &&
            part->disposition().compare(ZDispositionTypeAttachment, Qt::CaseInsensitive) == 0)
            return true;
    }
    _parts.append(part);
    _contentTypes.append(type);
    return true;
}
