/*
 * Turns an HTML text body into an attributed string. The bytes get LF line ends and go, with the
 * charset from the content type, to an import function shared by all instances; if none is
 * installed or it returns null, plain text drawn from the HTML takes its place.
 */
#include "ZMessage/mime/ZTextHTMLRep.h"

#include <mutex>

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHTMLText.h"

Z_DEFINE_CLASS(ZTextHTMLRep, ZTextRep, 0) {}

namespace {

std::mutex s_importMutex;
ZHTMLImport s_import; // guarded by s_importMutex

ZHTMLImport installedImport()
{
    // The caller gets a copy and runs it after the lock is gone, so an import may itself call
    // setHTMLImport() without deadlock.
    const std::lock_guard lock(s_importMutex);
    return s_import;
}

} // namespace

void ZTextHTMLRep::setHTMLImport(ZHTMLImport import)
{
    // Declared before the lock and so destroyed after it: the old import's captured objects are
    // freed with the mutex released and may call back in here.
    ZHTMLImport previous;
    const std::lock_guard lock(s_importMutex);
    previous = std::exchange(s_import, std::move(import));
}

bool ZTextHTMLRep::canInitWithContentType(const ZContentType &type) const
{
    return type.isMediaType(ZMediaTypeText) &&
           (type.isSubType(ZSubTypeHTML) || type.isSubType(QStringLiteral("htm")));
}

QString ZTextHTMLRep::subType() const
{
    return ZSubTypeHTML;
}

QVariant ZTextHTMLRep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    if (!content) return QVariant();
    const QByteArray raw = content->content();
    if (raw.isNull()) return QVariant();
    const QByteArray bytes = dataWithLineEnds(raw, zb::ZNewlineTypeLF);
    const QString charset = mimeCharsetForContentType(content->contentType());
    std::shared_ptr<ZAttributedString> text;
    if (const ZHTMLImport import = installedImport()) text = import(bytes, charset);
    if (!text) text = std::make_shared<ZAttributedString>(zm::plainTextFromHTML(bytes, charset));
    return zVariant(text);
}

void ZTextHTMLRep::writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                               const std::shared_ptr<ZContentType> &type)
{
    Q_UNUSED(type);
    if (!object.isValid() || !stream) return;
    if (!zObject<ZAttributedString>(object)) raiseWrongObject(object);
    ZLog("Data output of HTML format not supported");
}
