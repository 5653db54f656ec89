/*
 * Chooses the small icon for a content type in two stages. A type with an image of its own is
 * settled by name; for the others a query is built and given to the icon theme, with the generic
 * document image as the last resort. Both stages share one test for types that show no icon.
 */
#include "Ostrel/mainwindow/rows/ZContentTypeIcons.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/mime/ZContentType.h"

const QString ZImageMultipart = QStringLiteral("Multipart");
const QString ZImageMessageSmall = QStringLiteral("MessageSmall");
const QString ZImageDocumentSmall = QStringLiteral("DocumentSmall");

namespace ostrel {

namespace {

// A text type without a subtype is treated like plain text.
bool showsNoIcon(const ZContentType &type)
{
    if (type.mediaType().isEmpty()) return true;
    return type.isMediaType(ZMediaTypeText) &&
           (type.subType().isEmpty() || type.isSubType(QStringLiteral("plain")));
}

QPixmap namedImage(const QString &name)
{
    return zak::imageNamed(name, ZBundle::mainBundle()).pixmap(ZSmallIconSize);
}

} // namespace

QString smallImageName(const ZContentType *contentType)
{
    if (!contentType || showsNoIcon(*contentType)) return QString();
    if (contentType->isMediaType(ZMediaTypeMultipart)) return ZImageMultipart;
    if (contentType->isMediaType(ZMediaTypeMessage)) return ZImageMessageSmall;
    return QString();
}

std::optional<ZSmallIconQuery> smallIconQuery(const ZContentType *contentType)
{
    // The query and the image name exclude each other: a type that has a name gets no query.
    if (!contentType || showsNoIcon(*contentType) || !smallImageName(contentType).isNull())
        return std::nullopt;
    ZSmallIconQuery query;
    query.creatorCode = contentType->xMacCreator().value_or(0);
    query.typeCode = contentType->xMacType().value_or(0);
    const QString name = contentType->parameterForName(QStringLiteral("name"));
    if (!name.isEmpty()) query.extension = zb::pathExtension(name);
    // The subtype is a last hint, used only when codes and file name gave nothing. HTML without a
    // name gets "html", but HTML named "a.txt" keeps the extension of its name.
    if (query.creatorCode == 0 && query.typeCode == 0 && query.extension.isEmpty() &&
        contentType->isMediaType(ZMediaTypeText)) {
        if (contentType->isSubType(QStringLiteral("richtext")) ||
            contentType->isSubType(QStringLiteral("enriched")) ||
            contentType->isSubType(QStringLiteral("html")))
            query.extension = QStringLiteral("html");
        else if (contentType->isSubType(QStringLiteral("rtf")))
            query.extension = QStringLiteral("rtf");
    }
    // Comes after the subtype step, so an extension set there also keeps the MIME type null.
    if (query.extension.isEmpty()) query.MIMEType = contentType->mimeType();
    return query;
}

QPixmap smallImage(const ZContentType *contentType)
{
    const QString name = smallImageName(contentType);
    if (!name.isNull()) return namedImage(name);
    const auto query = smallIconQuery(contentType);
    if (!query) return QPixmap();
    const QPixmap icon = zak::iconWithSize(ZSmallIconSize, query->creatorCode, query->typeCode,
                                           query->extension, query->MIMEType);
    return icon.isNull() ? namedImage(ZImageDocumentSmall) : icon;
}

} // namespace ostrel
