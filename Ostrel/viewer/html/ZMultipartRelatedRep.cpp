/*
 * Builds the HTML of a multipart/related body so that it can be shown from local files. The base
 * class parses the body, htmlRoot() picks the HTML part, and the Content-IDs that its bytes
 * mention decide which direct sibling parts are written to disk. Each written file adds an entry
 * from lower-case ID to file URL, and one final pass puts these URLs in place of the references. A
 * part that cannot be written is skipped, and its reference stays as it was.
 */
#include "Ostrel/viewer/html/ZMultipartRelatedRep.h"

#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/viewer/html/ZOContentIDReferences.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QUrl>

Z_DEFINE_CLASS(ZMultipartRelatedRep, ZMultipartMixedRep, 0) {}

namespace {

// Bounds the recursion, as the nesting depth is set by the message.
constexpr int maxRootSearchDepth = 32;

bool isHTMLType(const std::shared_ptr<ZContentType> &type)
{
    return type && type->isMediaType(ZMediaTypeText) &&
           (type->isSubType(ZSubTypeHTML) || type->isSubType(QStringLiteral("htm")));
}

// The first HTML part of a depth-first walk.
std::shared_ptr<ZPart> htmlRoot(const std::shared_ptr<ZMultipart> &multipart, int depth)
{
    if (!multipart || depth > maxRootSearchDepth)
        return nullptr;
    for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i) {
        const std::shared_ptr<ZPart> part = multipart->bodyPartAtIndex(i);
        const auto type = part->contentType();
        if (isHTMLType(type))
            return part;
        // A nested multipart is searched before the parts after it, so HTML inside a leading
        // multipart/alternative wins over a later HTML sibling.
        if (type && type->isMediaType(ZMediaTypeMultipart))
            if (auto root = htmlRoot(zObject<ZMultipart>(part->contentObject()), depth + 1))
                return root;
    }
    return nullptr;
}

} // namespace

bool ZMultipartRelatedRep::canInitWithContentType(const ZContentType &type) const
{
    if (!type.isMediaType(ZMediaTypeMultipart) || !type.isSubType(subType()))
        return false;
    // Without a type parameter the comparison fails and the body is not accepted.
    const QString root = type.parameterForName(QStringLiteral("type"));
    return root.compare(u"text/html", Qt::CaseInsensitive) == 0 ||
           root.compare(u"text/htm", Qt::CaseInsensitive) == 0;
}

QString ZMultipartRelatedRep::subType() const
{
    return QStringLiteral("related");
}

QVariant ZMultipartRelatedRep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    const auto multipart = zObject<ZMultipart>(ZMultipartMixedRep::objectWithContent(content));
    const std::shared_ptr<ZPart> root = htmlRoot(multipart, 0);
    // A body that is not a multipart also ends here, as htmlRoot() returns null for it; below this
    // point multipart is not null.
    if (!root) {
        ZLog("%@ can interpret only type=text/html", QStringLiteral("-[ZMultipartRelatedRep objectWithContent:]"));
        return QVariant();
    }
    const auto rootContent = ZPartContent::contentWithPart(root);
    QByteArray html = rootContent->content();
    const QSet<QString> referenced = ostrel::ZOReferencedContentIDs(html);
    QHash<QString, QByteArray> urls;
    for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i) {
        const std::shared_ptr<ZPart> part = multipart->bodyPartAtIndex(i);
        if (part == root)
            continue;
        // The header form "<logo@x>" has brackets that a "cid:logo@x" reference lacks, so they and
        // blanks are stripped before comparing.
        QString id = part->contentID();
        while (!id.isEmpty() && (id.front() == u' ' || id.front() == u'\t' || id.front() == u'<'))
            id.remove(0, 1);
        while (!id.isEmpty() && (id.back() == u' ' || id.back() == u'\t' || id.back() == u'>'))
            id.chop(1);
        if (id.isEmpty())
            continue;
        // Both sides are lower case, so IDs differing only in case count as the same. The first
        // part written for an ID wins; one that failed has no entry, and a later duplicate gets
        // its turn.
        if (!referenced.contains(id.toLower()) || urls.contains(id.toLower()))
            continue;
        const std::shared_ptr<ZFileWrapper> wrapper = ostrel::fileWrapper(part);
        if (!wrapper || !wrapper->isRegularFile())
            continue;
        // Made only when a referenced part is about to be written, and kept for later calls.
        // Nothing in this class removes it. If it cannot be made, no URL exists yet and the HTML
        // keeps its references.
        if (m_directory.isEmpty()) {
            m_directory = ostrel::makePrivateDirectory(QStringLiteral("related"));
            if (m_directory.isEmpty())
                break;
        }
        // The ID names a folder of its own when the file's name is not its last
        // component; either way each becomes one safe name in the directory.
        const QString name = part->fileName();
        QString folder = m_directory;
        // Two parts with IDs "a@x" and "b@x" may both be named "image.png"; a folder for each ID
        // keeps them apart.
        if (!name.isEmpty() && zb::lastPathComponent(id) != name) {
            folder = zb::stringByAppendingPathComponent(m_directory, zb::ZSanitizeFileName(id));
            // The folder may be there already from an earlier call with the same directory.
            if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
                ZLog("%@: %@", QStringLiteral("-[ZMultipartRelatedRep objectWithContent:]"),
                     QStringLiteral("cannot make the folder %1").arg(folder));
            wrapper->setPreferredFilename(name);
        } else {
            wrapper->setPreferredFilename(id);
        }
        QString reason;
        const QString path = wrapper->writeIntoFolder(folder, &reason);
        if (path.isEmpty()) {
            ZLog("Could not write file '%@'", zb::stringByAppendingPathComponent(folder, wrapper->preferredFilename()));
            continue;
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The encoded form turns blanks and double quotes into percent escapes, so the URL does
        // not end early inside the HTML attribute.
        urls.insert(id.toLower(), QUrl::fromLocalFile(path).toEncoded());
    }
    html = ostrel::ZOHTMLWithContentIDsReplaced(html, urls);
    return zVariant(ostrel::htmlContentWithBytes(html, rootContent->contentType()));
}

void ZMultipartRelatedRep::writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                                       const std::shared_ptr<ZContentType> &type)
{
    Q_UNUSED(type);
    if (!object.isValid() || !stream)
        return;
    // The type is checked before the log line, so a wrong object is reported as such even though
    // nothing would be written.
    if (!zObject<ZAttributedString>(object))
        raiseWrongObject(object);
    ZLog("Data output of multipart/related (text/html) not supported");
}
