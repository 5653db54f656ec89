/*
 * Collects the attachments of a message into three lists that run in parallel: part, content type
 * and file name. The getters call process() before they look at the lists, and processPart judges
 * one part at a time and adds to them through collect. Unnamed parts are also searched for
 * uuencoded files, and a block found inside plain text becomes a new part of its own. Changing an
 * option resets the handler, because the lists depend on the options.
 */
#include "ZMessage/mime/ZAttachmentHandler.h"

#include <QFileInfo>

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZInternetConfig.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/codecs/ZUUDecoder.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileMappingExtensions.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPart.h"
#include "ZMessage/mime/ZTextReps.h"

Z_DEFINE_CLASS(ZAttachmentHandler, ZPartHandler, 0) {}

namespace {

bool isNamed(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isUUEncoding(const QString &encoding)
{
    return isNamed(encoding, ZMimeUUEncodeEncoding) || isNamed(encoding, ZMimeXUUEncodeEncoding);
}

// The end of the line that starts at `from` (after its line end), and the
// end of its contents.
qsizetype lineEnd(const QByteArray &data, qsizetype from, qsizetype *contentsEnd)
{
    const qsizetype size = data.size();
    for (qsizetype i = from; i < size; ++i) {
        const char c = data.at(i);
        if (c == '\n' || c == '\r') {
            *contentsEnd = i;
            return c == '\r' && i + 1 < size && data.at(i + 1) == '\n' ? i + 2 : i + 1;
        }
    }
    *contentsEnd = size;
    // A last line without a line end gives the data size for both positions, which ends the
    // caller's loop.
    return size;
}

// A part of its own for a uuencoded block found in text: the block is its
// x-uuencode body, so its data is the decoded file.
std::shared_ptr<ZPart> partForUUEncodedBlock(const QByteArray &block, const QString &fileName,
                                             qint64 nestingLevel)
{
    // The type is judged by the last suffix alone, so "a.tar.gz" is looked up as "gz". A missing
    // name or an unknown suffix falls back to application/octet-stream.
    QString mimeType = fileName.isEmpty()
                           ? QString()
                           : zm::MIMETypeForFileType(*ZInternetConfig::internetConfig(),
                                                     QFileInfo(fileName).suffix());
    if (mimeType.isEmpty()) mimeType = QStringLiteral("application/octet-stream");
    const auto type = ZContentType::contentTypeWithMimeType(mimeType);
    const auto disposition = ZContentDisposition::contentDisposition();
    if (!fileName.isEmpty()) {
        type->setParameter(fileName, ZStrName, ZParameterEncoding::EncodedWords);
        disposition->setParameter(fileName, ZStrFilename);
    }
    // The part is written out as message text and then parsed, so it behaves like a received one.
    // The doubled line end after the last header is the blank line that separates headers from
    // body, and the block must follow it directly.
    QByteArray bytes;
    bytes += ZHeaderPrefix(ZStrContentType) + type->data() + "\r\n";
    bytes += ZHeaderPrefix(ZStrContentDisposition) + disposition->data() + "\r\n";
    bytes +=
        ZHeaderPrefix(ZStrContentTransferEncoding) + ZMimeXUUEncodeEncoding.toLatin1() + "\r\n\r\n";
    bytes += block;
    const auto part = ZPart::partWithMessageData(bytes);
    part->setNestingLevel(nestingLevel);
    return part;
}

} // namespace

ZAttachmentHandler::ZAttachmentHandler(std::shared_ptr<ZPart> part) : ZPartHandler(std::move(part))
{
}

std::shared_ptr<ZAttachmentHandler> ZAttachmentHandler::handlerWithPart(std::shared_ptr<ZPart> part)
{
    return std::make_shared<ZAttachmentHandler>(std::move(part));
}

void ZAttachmentHandler::setIgnoresMessage(bool ignores)
{
    // Setting the same value again keeps the collected parts; only a real change discards them.
    if (ignores == _ignoresMessage) return;
    _ignoresMessage = ignores;
    reset();
}

void ZAttachmentHandler::setIgnoresInline(bool ignores)
{
    if (ignores == _ignoresInline) return;
    _ignoresInline = ignores;
    reset();
}

void ZAttachmentHandler::reset()
{
    ZPartHandler::reset();
    // The three lists are cleared together, since an index must mean the same attachment in each
    // of them.
    _parts.clear();
    _contentTypes.clear();
    _fileNames.clear();
}

qint64 ZAttachmentHandler::numberOfParts()
{
    process();
    return _parts.size();
}

std::shared_ptr<ZPart> ZAttachmentHandler::partAtIndex(qint64 index)
{
    process();
    checkIndex(index, _parts.size(), "partAtIndex:");
    return _parts.at(index);
}

std::shared_ptr<ZContentType> ZAttachmentHandler::contentTypeAtIndex(qint64 index)
{
    process();
    checkIndex(index, _parts.size(), "contentTypeAtIndex:");
    return _contentTypes.at(index);
}

QString ZAttachmentHandler::fileNameAtIndex(qint64 index)
{
    process();
    checkIndex(index, _parts.size(), "fileNameAtIndex:");
    // A name stored while collecting wins. AppleDouble parts are stored with a null name, so
    // theirs is looked up here: first the data fork's name, then the header part's when the data
    // fork is missing or unnamed.
    if (!_fileNames.at(index).isNull()) return _fileNames.at(index);
    const auto type = _contentTypes.at(index);
    if (!type || !type->isAppleDouble()) return QString();
    const auto multipart = zObject<ZMultipart>(_parts.at(index)->contentObject());
    if (!multipart) return QString();
    if (const auto dataFork = multipart->AppleDoubleDataForkPart()) {
        const QString name = dataFork->fileName();
        if (!name.isNull()) return name;
    }
    const auto header = multipart->AppleDoubleHeaderPart();
    return header ? header->fileName() : QString();
}

qint64 ZAttachmentHandler::sizeAtIndex(qint64 index)
{
    // Goes through partAtIndex, which does the processing and the index check.
    return partAtIndex(index)->size();
}

void ZAttachmentHandler::collect(const std::shared_ptr<ZPart> &part,
                                 const std::shared_ptr<ZContentType> &type, const QString &fileName)
{
    _parts.append(part);
    _contentTypes.append(type);
    _fileNames.append(fileName);
}

// The order of the tests decides: messages first, then the two multipart kinds kept whole, then
// unnamed parts, then named ones. The result is false only for a null part; parts that are left
// out still give true.
bool ZAttachmentHandler::processPart(const std::shared_ptr<ZPart> &part,
                                     const std::shared_ptr<ZContentType> &enclosingType)
{
    Q_UNUSED(enclosingType);
    if (!part) return false;
    const auto type = part->contentType();
    if (type && type->isMediaType(ZMediaTypeMessage)) {
        // An ignored message still returns here, so it is not judged again by its file name below.
        if (!_ignoresMessage) collect(part, type, QString());
        return true;
    }
    if (type && type->isMediaType(ZMediaTypeMultipart) &&
        (type->isSubType(QStringLiteral("appledouble")) ||
         type->isSubType(QStringLiteral("x-folder")))) {
        // A null name for AppleDouble leaves the choice to fileNameAtIndex, which looks inside the
        // multipart.
        collect(part, type, type->isAppleDouble() ? QString() : part->fileName());
        return true;
    }
    const QString fileName = part->fileName();
    // Comes before the inline test, so _ignoresInline has no effect on uuencoded files found in
    // unnamed parts. A name that is empty but not null counts as named.
    if (fileName.isNull()) {
        collectUUEncodedFiles(part, type);
        return true;
    }
    if (_ignoresInline && isNamed(part->disposition(), ZDispositionTypeInline)) return true;
    collect(part, type, fileName);
    return true;
}

void ZAttachmentHandler::collectUUEncodedFiles(const std::shared_ptr<ZPart> &part,
                                               const std::shared_ptr<ZContentType> &type)
{
    const QString charset =
        ZTextRep::mimeCharsetForContentType(part->contentHandler()->contentType());
    // A uuencoded body names its file only in its "begin" line.
    if (isUUEncoding(part->encoding())) {
        ZUUDecoder decoder(part->content(), charset);
        // Here the part itself is the attachment, so no new part is made. Null decoded data means
        // there was nothing to decode or a line was damaged, and the part is left out. An empty
        // name is stored as null, the mark for "no name".
        if (!decoder.decodedData().isNull())
            collect(part, type, decoder.fileName().isEmpty() ? QString() : decoder.fileName());
        return;
    }
    // A part without a content type is searched like text/plain; other types, including other text
    // subtypes, are not.
    if (type && !(type->isMediaType(ZMediaTypeText) && type->isSubType(ZSubTypePlain))) return;
    const QByteArray text = part->contentData();
    // Spares most texts the line by line scan. The word may stand anywhere here, while the loop
    // accepts it only at the start of a line.
    if (!text.contains("begin ")) return;
    // Start of the open block, or -1 outside one. In "hi\nbegin 644 a\n" it becomes 3. A further
    // "begin " line inside an open block does not move it, and a block with no "end" line collects
    // nothing.
    qsizetype blockStart = -1;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype contentsEnd = 0;
        const qsizetype next = lineEnd(text, at, &contentsEnd);
        const QByteArrayView line(text.constData() + at, contentsEnd - at);
        if (blockStart < 0 && line.startsWith("begin ")) {
            blockStart = at;
        } else if (blockStart >= 0 && line.startsWith("end")) {
            // The block runs from the "begin" line through the "end" line with its line end, so it
            // is complete as a body by itself.
            const QByteArray block = text.mid(blockStart, next - blockStart);
            ZUUDecoder decoder(block, charset);
            if (!decoder.decodedData().isNull()) {
                const QString name = decoder.fileName().isEmpty() ? QString() : decoder.fileName();
                // One level deeper than the text, because the file is contained in that part.
                const auto file = partForUUEncodedBlock(block, name, part->nestingLevel() + 1);
                collect(file, file->contentType(), name);
            }
            // Closed whether or not the block decoded, so the scan goes on and one text can give
            // several files.
            blockStart = -1;
        }
        at = next;
    }
}
