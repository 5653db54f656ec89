/*
 * Converts between file wrappers and MIME parts with two recursive walks that mirror each other:
 * initPartWithWrapper fills a part from a wrapper, and fileWrapperAtDepth builds a wrapper from a
 * part. Each picks a helper by the kind of its input and is reached again for the entries of a
 * folder. The public entry points start a walk at depth 0 with a new ZFolderBudget, passed by
 * reference so that one count covers the whole tree. Mac codes travel as content type parameters
 * on one side and as file attributes on the other. The enriched text renderer is shared between
 * threads behind a mutex.
 */
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"

#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZBinHexDecoder.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileContent.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <mutex>
#include <optional>

namespace ostrel {

// Both directions use these keys: the part side reads them from a wrapper, and
// regularFileWrapperOfPart writes them, so a change must suit both.
const QString ZFileHFSTypeCodeAttribute = QStringLiteral("NSFileHFSTypeCode");
const QString ZFileHFSCreatorCodeAttribute = QStringLiteral("NSFileHFSCreatorCode");
const QString ZFileExtensionHiddenAttribute = QStringLiteral("NSFileExtensionHidden");

namespace {

std::mutex s_enrichedMutex;
EnrichedTextToHTML s_enrichedTextToHTML; // guarded by s_enrichedMutex

// The caller gets a copy and runs it after the lock is released, so a slow renderer holds up no
// other thread, and one that calls setEnrichedTextToHTML does not deadlock.
EnrichedTextToHTML installedEnrichedTextToHTML()
{
    const std::lock_guard lock(s_enrichedMutex);
    return s_enrichedTextToHTML;
}

} // namespace

void setEnrichedTextToHTML(EnrichedTextToHTML render)
{
    // Declared before the lock and so destroyed after it is released: whatever the old renderer
    // captured is torn down outside the mutex and may call back into these functions.
    EnrichedTextToHTML previous;
    const std::lock_guard lock(s_enrichedMutex);
    previous = std::exchange(s_enrichedTextToHTML, std::move(render));
}

namespace {

// Must stay lower case, because fileWrapperAtDepth compares it with a lowercased subtype.
const QString s_folderSubType = QStringLiteral("x-folder");

// How much of a folder is left to take.
struct ZFolderBudget {
    // Counts down over the whole tree, not per folder. If the first of 600 entries is a folder of
    // 500, then 1 + 500 are taken, 499 remain for the outer folder, and its last 100 are left out.
    int entries = maxFolderPartEntries;
    // Each enclosing folder asks once more after the budget is spent; this keeps the log to one
    // line per conversion.
    bool cutLogged = false;

    // Charges one entry before it is converted. False means the caller must end its loop.
    bool take(const QString &folder)
    {
        if (entries > 0) {
            --entries;
            return true;
        }
        if (!cutLogged)
            ZLog("Folder %@ has more than %d entries; the rest are left out", folder, maxFolderPartEntries);
        cutLogged = true;
        return false;
    }
};

// Declared ahead because folders and symbolic links lead back to it.
bool initPartWithWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper, int depth,
                         ZFolderBudget &budget);

bool hasExtensionCaseInsensitive(const QString &name, const char *extension)
{
    return zb::isEqualToStringCaseInsensitive(zb::pathExtension(name), QLatin1StringView(extension));
}

// A code of 0 stands for no code, so it is never passed on as a parameter or an attribute.
std::optional<quint32> nonZeroCode(quint32 code)
{
    return code == 0 ? std::nullopt : std::optional<quint32>(code);
}

// The Mac codes of a wrapper: its HFS attributes, else the sidecar's Finder
// information (big-endian type and creator).
void macCodesOfWrapper(const ZFileWrapper &wrapper, std::optional<quint32> *type,
                       std::optional<quint32> *creator)
{
    // An HFS attribute that is present decides even when it is 0, which gives no code; Finder
    // information is consulted only when the attribute is absent.
    const QVariantMap &attributes = wrapper.fileAttributes();
    const QByteArray info = attributes.value(ZFinderInfoAttribute).toByteArray();
    // Type and creator take 4 bytes each, so fewer than 8 bytes are ignored. Leading bytes 01 02
    // 03 04 give the type 0x01020304 on any host.
    const bool hasInfo = info.size() >= 8;
    *type = attributes.contains(ZFileHFSTypeCodeAttribute)
                ? nonZeroCode(attributes.value(ZFileHFSTypeCodeAttribute).toUInt())
                : hasInfo ? nonZeroCode(qFromBigEndian<quint32>(info.constData())) : std::nullopt;
    *creator = attributes.contains(ZFileHFSCreatorCodeAttribute)
                   ? nonZeroCode(attributes.value(ZFileHFSCreatorCodeAttribute).toUInt())
                   : hasInfo ? nonZeroCode(qFromBigEndian<quint32>(info.constData() + 4)) : std::nullopt;
}

void initWithMessageFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper)
{
    // Raises for a wrapper that is no message file, so the caller must have tested isMessageFile
    // first.
    const std::shared_ptr<ZMessage> wrapped = message(wrapper);
    const auto type = wrapped->contentType();
    // A message whose own type is text/rfc822-headers lends that type to the part, so that
    // fileWrapperAtDepth rebuilds it from its headers.
    const bool headersOnly = type && zb::isEqualToStringCaseInsensitive(type->mediaType(), ZMediaTypeText) &&
                             zb::isEqualToStringCaseInsensitive(type->subType(), QStringLiteral("rfc822-headers"));
    part->setContentObject(zVariant(wrapped), headersOnly ? ZMediaTypeText : ZMediaTypeMessage,
                           headersOnly ? QStringLiteral("rfc822-headers") : ZSubTypeRFC822, {});
    part->updateHeaders();
}

void initWithRegularFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper)
{
    // Absent contents become an empty, non-null byte array, so an empty file still gives a part.
    const QString name = wrapper.preferredFilename();
    const auto content =
        ZFileContent::contentWithFileName(name, wrapper.regularFileContents().value_or(QByteArray("")));
    // Has to come before the type is read below, so that the Mac parameters land on the calendar
    // type and are not lost with the replaced one.
    if (hasExtensionCaseInsensitive(name, "ics"))
        content->setContentType(ZContentType::contentTypeWithMediaType(ZMediaTypeText, QStringLiteral("calendar")));
    if (const auto type = content->contentType()) {
        std::optional<quint32> typeCode;
        std::optional<quint32> creatorCode;
        macCodesOfWrapper(wrapper, &typeCode, &creatorCode);
        if (creatorCode)
            type->setXMacCreator(creatorCode);
        if (typeCode)
            type->setXMacType(typeCode);
        if (wrapper.fileAttributes().value(ZFileExtensionHiddenAttribute).toBool())
            type->setXMacHideExtension(true);
    }
    part->setContentHandler(std::make_shared<ZContentHandler>(content));
    part->setFileName(name);
    part->updateHeaders();
}

void initWithDirectoryFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper, int depth,
                                  ZFolderBudget &budget)
{
    const auto multipart = ZMultipart::multipartWithSubType(s_folderSubType, {});
    // The outermost folder has depth 0: folders at depths 0 to 15 give their entries, and one at
    // depth 16 becomes an empty multipart.
    if (depth >= maxFolderPartDepth) {
        if (!wrapper.fileWrappers().empty())
            ZLog("Folder %@ is more than %d levels deep; its entries are left out", wrapper.preferredFilename(),
                 maxFolderPartDepth);
    } else {
        for (const auto &child : wrapper.fileWrappers()) {
            // An entry is charged even if it then gives no part, which also bounds the work spent
            // on entries that are dropped.
            if (!budget.take(wrapper.preferredFilename()))
                break;
            auto bodyPart = std::make_shared<ZBodyPart>();
            // An entry that gives no part is skipped without failing the folder.
            if (initPartWithWrapper(bodyPart, *child, depth + 1, budget))
                multipart->addBodyPart(bodyPart);
        }
    }
    part->setMultipart(multipart);
    part->setFileName(wrapper.preferredFilename());
    part->setDisposition(ZDispositionTypeInline);
    part->updateHeaders();
}

bool initWithSymbolicLinkFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper,
                                     int depth, ZFolderBudget &budget)
{
    // A relative destination counts from the folder that holds the link: "../c" in "/a/b/link"
    // becomes "/a/b/../c". Without a path for the link it stays as it is.
    QString destination = wrapper.symbolicLinkDestination();
    if (!destination.isEmpty() && QFileInfo(destination).isRelative() && !wrapper.path().isEmpty())
        destination = QFileInfo(wrapper.path()).dir().filePath(destination);
    // The part takes its name and kind from the target. A link that leads nowhere becomes an empty
    // regular file under the link's own name.
    std::shared_ptr<ZFileWrapper> target = ZFileWrapper::fileWrapperWithPath(destination);
    if (!target)
        target = ZFileWrapper::regularFileWrapperWithContents(QByteArray(""), wrapper.preferredFilename());
    // A link to a link goes one level deeper each time, so a loop ends.
    return initPartWithWrapper(part, *target, depth + 1, budget);
}

bool initPartWithWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper, int depth,
                         ZFolderBudget &budget)
{
    // Folders stop at depth 16 by themselves, so only a symbolic link can arrive here with 17. For
    // a link that points at itself, this false travels back through all the levels to the first
    // caller.
    if (depth > maxFolderPartDepth) {
        ZLog("%@ is more than %d levels deep; left out", wrapper.preferredFilename(), maxFolderPartDepth);
        return false;
    }
    // Tested first because a message file is also a regular file and would otherwise become a
    // plain attachment.
    if (isMessageFile(wrapper))
        initWithMessageFileWrapper(part, wrapper);
    else if (wrapper.isRegularFile())
        initWithRegularFileWrapper(part, wrapper);
    else if (wrapper.isDirectory())
        initWithDirectoryFileWrapper(part, wrapper, depth, budget);
    else if (wrapper.isSymbolicLink())
        return initWithSymbolicLinkFileWrapper(part, wrapper, depth, budget);
    else
        return false;
    return true;
}

// Finder information of an applefile body or a BinHex header (host byte
// order, fields of 4, 4, 2, 2, 2, 2 bytes, then 2, 2, 2, 2, 1, 1, 2, 4) as
// the sidecar keeps it: big-endian, 16 bytes each.
void storeFinderInfo(QVariantMap &attributes, const QByteArray &hostOrder)
{
    if (hostOrder.isEmpty())
        return;
    // The first six sizes add up to 16 bytes and the other eight to 16 more, matching the two
    // halves cut out below.
    static const int fieldSizes[] = {4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 4};
    // Longer input is cut and shorter input padded with zeros to exactly 32 bytes, so the loop
    // below stays inside the buffer.
    QByteArray bytes = hostOrder.left(32);
    bytes.append(32 - bytes.size(), '\0');
    int offset = 0;
    // Swaps each field in place. On a little-endian host the number 0x01020304 lies as 04 03 02 01
    // and becomes 01 02 03 04; on a big-endian host nothing changes. Single bytes have no order
    // and only move the offset.
    for (const int size : fieldSizes) {
        char *at = bytes.data() + offset;
        if (size == 4)
            qToBigEndian(qFromUnaligned<quint32>(at), at);
        else if (size == 2)
            qToBigEndian(qFromUnaligned<quint16>(at), at);
        offset += size;
    }
    const QByteArray info = bytes.left(16);
    const QByteArray extended = bytes.mid(16, 16);
    // A half that is all zeros says nothing, so it gets no attribute.
    if (info.count('\0') != info.size())
        attributes.insert(ZFinderInfoAttribute, info);
    if (extended.count('\0') != extended.size())
        attributes.insert(ZExtendedFinderInfoAttribute, extended);
}

QString withExtension(const QString &name, const QString &extension)
{
    return name + u'.' + extension;
}

// What the different encodings yield, gathered here so that the wrapper and its attributes are
// built in one place at the end.
struct ZRegularFileParts {
    QByteArray data;
    QString name;
    std::optional<quint32> typeCode;
    std::optional<quint32> creatorCode;
    bool hiddenExtension = false;
    QByteArray resourceFork;
    // Still in host byte order; storeFinderInfo turns it into big-endian.
    QByteArray finderInfo;
};

// Replaces all three values at once; a null type leaves them as they were.
void takeMacCodes(ZRegularFileParts &file, const std::shared_ptr<ZContentType> &type)
{
    if (!type)
        return;
    file.typeCode = type->xMacType();
    file.creatorCode = type->xMacCreator();
    file.hiddenExtension = type->xMacHideExtension();
}

std::shared_ptr<ZFileWrapper> regularFileWrapperOfPart(const std::shared_ptr<ZPart> &part,
                                                       const std::shared_ptr<ZContentType> &type)
{
    ZRegularFileParts file;
    // Stays false when an AppleDouble part holds no multipart or a BinHex body does not decode;
    // the body is then saved as it is, like that of an ordinary part.
    bool done = false;
    if (type && type->isAppleDouble()) {
        if (const auto multipart = zObject<ZMultipart>(part->contentObject())) {
            const auto dataPart = multipart->AppleDoubleDataForkPart();
            const auto headerPart = multipart->AppleDoubleHeaderPart();
            if (dataPart) {
                file.data = dataPart->contentData();
                file.name = dataPart->fileName();
                takeMacCodes(file, dataPart->contentType());
            }
            // The data fork's name wins; the header part's name is only a substitute.
            if (file.name.isEmpty() && headerPart)
                file.name = headerPart->fileName();
            if (headerPart) {
                // A header cut short is no header: the data fork goes out alone.
                const QByteArray header = headerPart->contentData();
                if (ZPart::isValidASData(header)) {
                    file.resourceFork = ZPart::resourceForkWithASData(header);
                    file.finderInfo = ZPart::finderInfoWithASData(header);
                }
            }
            // Set even if one of the two parts is absent: what was found is saved, and the rest
            // stays empty.
            done = true;
        }
    } else if (type && type->isApplefile()) {
        const QByteArray contents = part->contentData();
        // A body that is not valid is kept whole as the data, so nothing the sender sent is lost.
        if (ZPart::isValidASData(contents)) {
            file.data = ZPart::dataForkWithASData(contents);
            file.resourceFork = ZPart::resourceForkWithASData(contents);
            file.finderInfo = ZPart::finderInfoWithASData(contents);
        } else {
            file.data = contents;
        }
        file.name = part->fileName();
        takeMacCodes(file, type);
        done = true;
    } else if (type && type->isBinhex()) {
        ZBinHexDecoder decoder(part->contentData());
        const QByteArray dataFork = decoder.dataFork();
        const QByteArray resourceFork = decoder.resourceFork();
        // An empty fork is a valid result, for instance for a file without resources; only a null
        // one counts as a failed decoding.
        if (!dataFork.isNull() && !resourceFork.isNull()) {
            file.data = dataFork;
            file.name = decoder.fileName();
            if (file.name.isEmpty()) {
                file.name = part->fileName();
                // The part's name describes the encoded file: "photo.jpg.hqx" holds "photo.jpg",
                // so the outer extension goes.
                if (hasExtensionCaseInsensitive(file.name, "hqx"))
                    file.name = zb::stringByDeletingPathExtension(file.name);
            }
            file.resourceFork = resourceFork;
            const QByteArray info = decoder.finderInfo();
            // Read in host order, unlike the big-endian sidecar bytes in macCodesOfWrapper. The
            // codes come from here and not from the content type, which describes the encoded
            // body.
            if (info.size() >= 8) {
                file.finderInfo = info;
                file.typeCode = nonZeroCode(qFromUnaligned<quint32>(info.constData()));
                file.creatorCode = nonZeroCode(qFromUnaligned<quint32>(info.constData() + 4));
            }
            done = true;
        }
    }
    if (!done) {
        file.data = part->contentData();
        file.name = part->fileName();
        takeMacCodes(file, type);
        // Lowercased for the comparisons below, and because the subtype also serves as the
        // extension: "page" of type text/HTM becomes "page.htm".
        const QString media = type ? type->mediaType().toLower() : QString();
        const QString sub = type ? type->subType().toLower() : QString();
        if (media == ZMediaTypeText && (sub == ZSubTypeHTML || sub == QStringLiteral("htm"))) {
            if (file.name.isEmpty())
                file.name = QCoreApplication::translate("MessageEditor", "HTML Message");
            if (!hasExtensionCaseInsensitive(file.name, "html") && !hasExtensionCaseInsensitive(file.name, "htm"))
                file.name = withExtension(file.name, sub);
        } else if (media == ZMediaTypeText && (sub == ZSubTypeRichtext || sub == ZSubTypeEnriched)) {
            // Without a name it is saved as an HTML page, once the viewer
            // has installed its renderer; until then raw.
            if (file.name.isEmpty()) {
                // Set before the renderer is tried, so without a usable page the raw text is saved
                // under this name with no extension.
                file.name = QCoreApplication::translate("MessageEditor", "Rich Text Message");
                if (const EnrichedTextToHTML render = installedEnrichedTextToHTML()) {
                    const QVariant text = part->contentObject();
                    // Only text that was decoded to a string can be rendered; other content stays
                    // raw.
                    if (text.metaType() == QMetaType::fromType<QString>()) {
                        const QByteArray page = render(text.toString());
                        // Data and extension change together, so that raw text is never labelled
                        // html. A null page means the renderer gave none.
                        if (!page.isNull()) {
                            file.data = page;
                            file.name = withExtension(file.name, QStringLiteral("html"));
                        }
                    }
                }
            }
        } else if (media == ZMediaTypeText && sub == QStringLiteral("calendar")) {
            if (file.name.isEmpty()) {
                // A calendar that is the whole message can borrow its subject: "Lunch" gives
                // "Lunch.ics". A body part has no subject and goes on to "Untitled".
                if (auto *message = dynamic_cast<ZMessage *>(part.get()))
                    file.name = message->subject();
                if (file.name.isEmpty())
                    file.name = untitledFileName();
            }
            if (!hasExtensionCaseInsensitive(file.name, "ics"))
                file.name = withExtension(file.name, QStringLiteral("ics"));
        } else if (type && type->isBinhex()) {
            // Reached only by a BinHex body that did not decode. The data is still encoded, so
            // here the extension is kept or added. The name is filled in first, or the result
            // would be just ".hqx".
            if (file.name.isEmpty())
                file.name = untitledFileName();
            if (!hasExtensionCaseInsensitive(file.name, "hqx"))
                file.name = withExtension(file.name, QStringLiteral("hqx"));
        }
    }
    // From here on a missing body and an empty one are the same: an empty file.
    if (file.data.isNull())
        file.data = QByteArray("");
    auto wrapper = ZFileWrapper::regularFileWrapperWithContents(file.data, preferredFileNameWithName(file.name));
    QVariantMap attributes;
    // Keys are added only for values that exist, because macCodesOfWrapper takes a present key as
    // final, even one that holds 0.
    if (file.typeCode)
        attributes.insert(ZFileHFSTypeCodeAttribute, *file.typeCode);
    if (file.creatorCode)
        attributes.insert(ZFileHFSCreatorCodeAttribute, *file.creatorCode);
    if (file.hiddenExtension)
        attributes.insert(ZFileExtensionHiddenAttribute, true);
    if (!file.resourceFork.isEmpty())
        attributes.insert(ZResourceForkAttribute, file.resourceFork);
    storeFinderInfo(attributes, file.finderInfo);
    wrapper->setFileAttributes(attributes);
    return wrapper;
}

std::shared_ptr<ZFileWrapper> fileWrapperAtDepth(const std::shared_ptr<ZPart> &part, int depth,
                                                 ZFolderBudget &budget)
{
    const auto type = part->contentType();
    const QString media = type ? type->mediaType().toLower() : QString();
    const QString sub = type ? type->subType().toLower() : QString();
    // A part without a message passes null on, and null comes back.
    if (media == ZMediaTypeMessage && sub == ZSubTypeRFC822)
        return initMessageFileWithMessage(zObject<ZMessage>(part->contentObject()));
    if (media == ZMediaTypeText && sub == QStringLiteral("rfc822-headers")) {
        // The body is itself a block of headers, so it is parsed as a message of its own, outside
        // any account.
        const QByteArray data = part->contentData();
        return data.isNull() ? nullptr : initMessageFileWithMessage(std::make_shared<ZMessage>(nullptr, data));
    }
    if (media == ZMediaTypeMultipart && sub == s_folderSubType) {
        const auto multipart = zObject<ZMultipart>(part->contentObject());
        if (!multipart)
            return nullptr;
        const QString name = preferredFileNameWithName(part->fileName());
        std::vector<std::shared_ptr<ZFileWrapper>> children;
        // The same limit as in initWithDirectoryFileWrapper: a folder at depth 16 is still made,
        // but empty.
        if (depth >= maxFolderPartDepth) {
            if (multipart->numberOfBodyParts() > 0)
                ZLog("Folder %@ is more than %d levels deep; its entries are left out", name, maxFolderPartDepth);
        } else {
            for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i) {
                if (!budget.take(name))
                    break;
                const auto child = fileWrapperAtDepth(multipart->bodyPartAtIndex(i), depth + 1, budget);
                // Children without a wrapper or a name are left out, since an entry of a directory
                // needs a name.
                if (child && !child->preferredFilename().isEmpty())
                    children.push_back(child);
            }
        }
        return ZFileWrapper::directoryWrapperWithFileWrappers(std::move(children), name);
    }
    // Other multiparts also end here and are saved as one regular file.
    return regularFileWrapperOfPart(part, type);
}

} // namespace

std::shared_ptr<ZBodyPart> bodyPartWithFileWrapper(const ZFileWrapper &wrapper)
{
    auto part = std::make_shared<ZBodyPart>();
    // A part that could not be filled is dropped here and never reaches the caller.
    return initWithFileWrapper(part, wrapper) ? part : nullptr;
}

bool initWithFileWrapper(const std::shared_ptr<ZPart> &part, const ZFileWrapper &wrapper)
{
    // New for each call, so one large folder does not use up the allowance of the next.
    ZFolderBudget budget;
    return initPartWithWrapper(part, wrapper, 0, budget);
}

std::shared_ptr<ZFileWrapper> fileWrapper(const std::shared_ptr<ZPart> &part)
{
    if (!part)
        return nullptr;
    ZFolderBudget budget;
    return fileWrapperAtDepth(part, 0, budget);
}

} // namespace ostrel
